#pragma once
// The frameless top-level window the login and chat windows are built on.
// The subclass hands its whole surface to setScene(); the window wraps it in
// a transparent host with room for a painted drop shadow (none on Windows,
// where the desktop window manager draws corners and border, and none on an
// X server without a compositing manager, where the window is cut to its
// rounded scene instead) and keeps that
// chrome in step with the window state. Closing hides the window to the tray
// when there is one.
#include <QMainWindow>
#include <QPointer>

#include <chrono>

class QGraphicsDropShadowEffect;
class QScreen;
class QTimer;
class QVBoxLayout;

class BaseWindow : public QMainWindow {
    Q_OBJECT
public:
    // Room left around the scene for the painted shadow (not on Windows).
    static constexpr int kShadowMargin = 12;
    static constexpr int kShadowBlurRadius = 20;
    static constexpr int kShadowAlpha = 90;
    static constexpr std::chrono::milliseconds kShadowRestoreDelay{420};
    static constexpr std::chrono::milliseconds kShadowRestoreAfterLiveResize{180};
    static constexpr std::chrono::milliseconds kShadowRecheckWhileButtonHeld{160};

    BaseWindow();
    // Tests build the chrome of either platform; the default follows the
    // running system.
    explicit BaseWindow(bool native_shadow);

    // Installs the scene; called once by each subclass before it is shown.
    void setScene(QWidget* widget);
    QWidget* scene() const { return scene_; }

    // Prints "Close window <class>", hides the window and schedules its
    // deletion, bypassing the close handling (so it does not go to the
    // tray). Dialogs, questions and menus open over it are closed; the
    // deletion waits until their nested event loops have returned, since
    // code of the window's own objects still runs under them.
    void closeScene();

    // The application's main loop is about to run (true) or has returned
    // (false). A window built before it (the first login window) was built
    // at no loop at all; its own nested loops are the ones over the main
    // loop, so once they have returned it can go.
    static void set_main_loop_running(bool running);

    // Centres the window on the available area of its screen.
    void center();

    // The screen a rectangle belongs to (see window_geometry); the fallback,
    // else the primary screen, when there are no screens at all.
    static QScreen* screen_for_geometry(const QRect& rect, QScreen* fallback_screen = nullptr);
    // `geometry` moved and shrunk into the available area of its screen, at
    // least `minimum_size` (default: the window's own minimum) where it fits.
    QRect normalized_available_geometry(const QRect& geometry, const QSize& minimum_size = {},
                                        QScreen* fallback_screen = nullptr) const;

    // Maximised here means maximised or full screen.
    bool is_maximized_or_full_screen() const;

    // Hooks found by name by the drag and resize filters.
    Q_INVOKABLE void toggle_maximized();
    Q_INVOKABLE void begin_live_resize();
    Q_INVOKABLE void end_live_resize();

    // Windows with a settings dialog (the chat window) override both; the
    // tray's "App Settings" entry is enabled only for them.
    virtual bool has_settings() const { return false; }
    virtual void open_settings() {}

    // Inspection for tests and style code.
    bool native_shadow() const { return native_shadow_; }
    int shadow_margin() const { return painted_shadow_ ? kShadowMargin : 0; }
    QGraphicsDropShadowEffect* window_shadow() const { return shadow_; }
    QVBoxLayout* scene_layout() const { return scene_layout_; }
    QTimer* shadow_restore_timer() const { return restore_timer_; }

    // Left mouse button state as the shadow restore sees it; tests replace it.
    static void set_mouse_buttons_probe(Qt::MouseButtons (*probe)());

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void sync_chrome();
    void schedule_shadow_restore(std::chrono::milliseconds delay);
    void restore_shadow();
    void apply_native_windows_shadow();
    void delete_when_unwound();

    // Event loops running when the window was built (the main loop counted
    // for a window built before it); the ones started since may run code of
    // the window's objects.
    int creation_loop_level_ = 0;
    bool native_shadow_;
    bool painted_shadow_;
    QPointer<QWidget> scene_;
    QVBoxLayout* scene_layout_ = nullptr;
    QGraphicsDropShadowEffect* shadow_ = nullptr;
    QTimer* restore_timer_ = nullptr;
};
