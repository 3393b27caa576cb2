#pragma once
// A text push button with a trailing drop-down arrow tinted for the theme:
// grey at rest, white under the pointer, none while disabled.
#include "services/ui/theme_aware.h"

#include <QPushButton>

class DropDownButton : public QPushButton, public ThemeAware {
public:
    static constexpr const char* kDefaultArrowColor = "#8F8F8F";
    static constexpr const char* kHoverArrowColor = "#FFFFFF";
    static constexpr const char* kArrowAsset = "assets/icons/arrow.svg";
    static constexpr int kArrowSize = 20;

    explicit DropDownButton(const QString& text = {}, QWidget* parent = nullptr);

    void onApplicationThemeChanged() override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void set_arrow_color(const char* dark_color);
};
