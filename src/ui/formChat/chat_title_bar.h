#pragma once
// The chat window's title bar: the window buttons, the project bar lined up
// with the projects pane, and, outside production builds, a label naming the
// environment and the API server in use. The window uses it as its drag
// handle.
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QSpacerItem;
class MacButtonsContainer;
class MacWindowButton;
class ThemeIconButton;

// "DEV / Local backend | http://127.0.0.1:8000": the environment in capitals,
// the server profile's label and the base URL without any user name or
// password. Empty for production builds.
QString environment_label_text(const QString& app_env, const QString& api_base_url,
                               const std::optional<QString>& settings_profile);

class ChatTitleBar : public QWidget {
    Q_OBJECT
public:
    // Round window buttons on the left on macOS, icon buttons on the right
    // elsewhere; `macos` overrides the platform test.
    explicit ChatTitleBar(QWidget* parent = nullptr, std::optional<bool> macos = std::nullopt);

    // The space before the project bar.
    void set_left_spacer(int width);
    int left_spacer_width() const { return left_spacer_width_; }
    void refresh_environment_label();

    QWidget* project_bar() const { return project_bar_; }
    QHBoxLayout* project_bar_layout() const { return project_bar_layout_; }
    QLabel* env_label() const { return env_label_; }
    // The round buttons (macOS only, else null).
    MacButtonsContainer* buttons_container() const { return buttons_container_; }
    // How often the bar was laid out again for a new spacer width.
    int spacer_relayouts() const { return spacer_relayouts_; }

private:
    void minimize_window();
    void toggle_fullscreen();
    void close_window();
    void add_round_buttons();

    QHBoxLayout* title_layout_ = nullptr;
    QSpacerItem* title_left_spacer_ = nullptr;
    int left_spacer_width_ = 0;
    QWidget* project_bar_ = nullptr;
    QHBoxLayout* project_bar_layout_ = nullptr;
    QLabel* env_label_ = nullptr;
    bool macos_ = false;
    MacButtonsContainer* buttons_container_ = nullptr;
    MacWindowButton* close_btn_ = nullptr;
    MacWindowButton* min_btn_ = nullptr;
    MacWindowButton* max_btn_ = nullptr;
    ThemeIconButton* minimize_button_ = nullptr;
    ThemeIconButton* fullscreen_button_ = nullptr;
    ThemeIconButton* close_button_ = nullptr;
    int spacer_relayouts_ = 0;
};
