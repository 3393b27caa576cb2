/*
 * Builds ThemeIconButton widgets through the single create_icon_button. Each button gets a fixed
 * square size, an icon size, a pointer cursor, an optional object name and a tooltip that doubles
 * as the accessible name. Clicks are connected to the callable passed in. The named helpers only
 * choose the icon path, object name, translated tooltip and 26 px size. create_formchat_buttons
 * returns three such buttons keyed by name.
 */
#include "ui/components/button_factory.h"

#include "ui/components/theme_icon_button.h"
#include "utils/translation.h"

namespace {

constexpr int kTitleButtonSize = 26;

}  // namespace

ThemeIconButton* create_icon_button(const QString& icon_path, const QString& object_name, std::function<void()> slot,
                                    int size, std::optional<int> icon_size, const QString& tooltip, QWidget* parent)
{
    auto* button = new ThemeIconButton(icon_path, parent);
    button->setFixedSize(size, size);
    // For example, size 26 with no icon_size draws a 26x26 icon, and icon_size 16 draws it at
    // 16x16.
    const int drawn = icon_size.value_or(size);
    button->setIconSize(QSize(drawn, drawn));
    button->setCursor(Qt::PointingHandCursor);
    // An empty name leaves the default object name, so style rules written for a name do not
    // match.
    if (!object_name.isEmpty()) {
        button->setObjectName(object_name);
    }
    if (!tooltip.isEmpty()) {
        button->setToolTip(tooltip);
        button->setAccessibleName(tooltip);
    }
    if (slot) {
        // The button is the connection's context, so the connection ends with the button. An empty
        // callable connects nothing, and clicks then do nothing.
        QObject::connect(button, &QPushButton::clicked, button, [slot = std::move(slot)] { slot(); });
    }
    return button;
}

ThemeIconButton* create_fullscreen_button(QWidget* parent, std::function<void()> open_fullscreen_func)
{
    return create_icon_button(QStringLiteral("assets/icons/fullscreen.svg"), QStringLiteral("FullscreenButton"),
                              std::move(open_fullscreen_func), kTitleButtonSize, std::nullopt, _("Fullscreen"),
                              parent);
}

ThemeIconButton* create_minimize_button(QWidget* parent, std::function<void()> minimize_func)
{
    return create_icon_button(QStringLiteral("assets/icons/minimize.svg"), QStringLiteral("MinimizeButton"),
                              std::move(minimize_func), kTitleButtonSize, std::nullopt, _("Minimize"), parent);
}

ThemeIconButton* create_close_button(QWidget* parent, std::function<void()> close_func)
{
    return create_icon_button(QStringLiteral("assets/icons/close.svg"), QStringLiteral("CloseButton"),
                              std::move(close_func), kTitleButtonSize, std::nullopt, _("Close"), parent);
}

QHash<QString, ThemeIconButton*> create_formchat_buttons(QWidget* parent, std::function<void()> left_panel_toggle_func,
                                                         std::function<void()> open_project_info_func,
                                                         std::function<void()> open_settings_func)
{
    // QHash has no defined order, so callers look buttons up by key. The callables go to keys in a
    // different order from the parameters: left_panel_toggle_func goes to the project list button,
    // and open_project_info_func to the add button.
    return {
        {QStringLiteral("add_project_button"),
         create_icon_button(QStringLiteral("assets/icons/add.svg"), QStringLiteral("AddProjectButton"),
                            std::move(open_project_info_func), kTitleButtonSize, std::nullopt, _("Add project"),
                            parent)},
        {QStringLiteral("hide_project_list_button"),
         create_icon_button(QStringLiteral("assets/icons/files.svg"), QStringLiteral("HideProjectListButton"),
                            std::move(left_panel_toggle_func), kTitleButtonSize, std::nullopt,
                            _("Show/hide project list"), parent)},
        {QStringLiteral("settings_button"),
         create_icon_button(QStringLiteral("assets/icons/settings.svg"), QStringLiteral("SettingsButton"),
                            std::move(open_settings_func), kTitleButtonSize, std::nullopt,
                            _("Application settings"), parent)},
    };
}
