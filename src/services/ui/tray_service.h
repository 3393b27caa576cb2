#pragma once
// Keeps the program running with its window hidden: owns the tray icon and
// its menu, the macOS application menu, the window-wide quit shortcut, the
// hide-on-close decision, the one-time background notice and the quit
// bookkeeping. Created at start-up after the update check.
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <chrono>
#include <functional>

class QAction;
class QApplication;
class QMenu;
class QMenuBar;
class QWidget;

class TrayService : public QObject {
    Q_OBJECT
public:
    static constexpr int kNoticeDuration = 6000;
    static constexpr std::chrono::milliseconds kReactivationCheck{100};

    // What the desktop offers and how the application is asked to quit;
    // tests replace them (the offscreen platform has no tray, and a test
    // process must not end its own event loops).
    struct Desktop {
        std::function<bool()> tray_available;
        std::function<bool()> supports_notices;
        std::function<void()> quit_application;
        bool macos = false;
    };
    static Desktop default_desktop();

    // The process-wide instance, created on the first call.
    static TrayService* initialize(QApplication* application, Desktop desktop = default_desktop());
    // Null before initialize and after shutdown.
    static TrayService* instance();

    TrayService(QApplication* application, Desktop desktop);
    ~TrayService() override;

    bool is_quitting() const { return quit_requested_; }
    QSystemTrayIcon* tray_icon() const { return tray_icon_; }
    QMenu* menu() const { return menu_; }
    QAction* settings_action() const { return settings_action_; }
    QAction* exit_action() const { return exit_action_; }
    // The window-wide "Exit Zentrova" with the standard Quit shortcut; null
    // on macOS, where the application menu carries it.
    QAction* window_exit_action() const { return window_exit_action_; }

    // Whether a system tray is available now.
    bool can_hide_to_tray() const;
    // Adds the quit shortcut to a scene window (not on macOS).
    void bind_window(QWidget* window);
    // True when the close was turned into a hide.
    bool request_window_close(QWidget* window);

public slots:
    void show_main_window();
    void open_settings();
    void quit_application();
    void shutdown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_menu();
    void build_platform_actions();
    void update_menu_state();
    void on_activated(QSystemTrayIcon::ActivationReason reason);
    void show_background_notice();
    void check_reactivation();

    QPointer<QApplication> application_;
    Desktop desktop_;
    bool quit_requested_ = false;
    bool shutdown_complete_ = false;
    QMenu* menu_ = nullptr;
    QAction* open_action_ = nullptr;
    QAction* settings_action_ = nullptr;
    QAction* exit_action_ = nullptr;
    QAction* window_exit_action_ = nullptr;
    QMenuBar* mac_menu_bar_ = nullptr;
    QAction* mac_settings_action_ = nullptr;
    QSystemTrayIcon* tray_icon_ = nullptr;
};
