#pragma once
// A label showing an SVG asset that follows the theme; drawn from a
// double-resolution rendering so it stays sharp on high-density screens.
#include "services/ui/theme_aware.h"

#include <QLabel>

class ThemeSvgIcon : public QLabel, public ThemeAware {
public:
    ThemeSvgIcon(const QString& asset_path, int size, QWidget* parent = nullptr, bool themed = true);

    void onApplicationThemeChanged() override;

private:
    void render();

    QString asset_path_;
    int size_;
    bool themed_;
};
