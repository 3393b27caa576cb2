#pragma once
// Square themed icon buttons of title bars, the chat window and the panes.
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
class ThemeIconButton;

// A size x size icon button; the icon is drawn at `icon_size` (default
// `size`). Without a tooltip it has neither tool tip nor accessible name.
ThemeIconButton* create_icon_button(const QString& icon_path, const QString& object_name = {},
                                    std::function<void()> slot = {}, int size = 26,
                                    std::optional<int> icon_size = std::nullopt, const QString& tooltip = {},
                                    QWidget* parent = nullptr);

ThemeIconButton* create_fullscreen_button(QWidget* parent, std::function<void()> open_fullscreen_func);
ThemeIconButton* create_minimize_button(QWidget* parent, std::function<void()> minimize_func);
ThemeIconButton* create_close_button(QWidget* parent, std::function<void()> close_func);

// "add_project_button", "hide_project_list_button" and "settings_button".
QHash<QString, ThemeIconButton*> create_formchat_buttons(QWidget* parent, std::function<void()> left_panel_toggle_func,
                                                         std::function<void()> open_project_info_func,
                                                         std::function<void()> open_settings_func);
