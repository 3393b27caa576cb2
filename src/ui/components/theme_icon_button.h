#pragma once
// A text-less push button whose icon is a themed SVG, rebuilt on every
// theme switch.
#include "services/ui/theme_aware.h"

#include <QPushButton>

class ThemeIconButton : public QPushButton, public ThemeAware {
public:
    explicit ThemeIconButton(const QString& icon_path, QWidget* parent = nullptr);

    QString iconPath() const { return icon_path_; }
    void onApplicationThemeChanged() override;

private:
    QString icon_path_;
};
