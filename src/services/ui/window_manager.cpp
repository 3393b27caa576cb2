/*
 * Keeps one process-wide State that every static WindowManager method reads and writes: the
 * current scene, the splash and its fade, the pending post-update version and the two scene
 * factories. Opening a scene builds it with its factory, or with a PlaceholderWindow when none is
 * set. set_scene then closes the previous scene, shows the new one and binds it to the tray,
 * schedules two activations and, once only, the update snackbar, and drops the splash without a
 * fade. The window, splash and fade fields are QPointers, so an object deleted elsewhere reads as
 * null.
 */
#include "services/ui/window_manager.h"

#include "services/ui/tray_service.h"
#include "ui/common/base_window.h"
#include "ui/common/placeholder_window.h"
#include "ui/components/snackbar.h"
#include "ui/ka_draggable/drag_filter.h"
#include "utils/logger.h"
#include "utils/paths.h"
#include "utils/translation.h"

#include <QApplication>
#include <QEasingCurve>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QSplashScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

// Resolved through resource_path when the splash is shown; an empty path or an image that fails to
// load skips the splash with a warning.
const QString kSplashImage = QStringLiteral("assets/splash/splash_v7.png");

struct State {
    QPointer<BaseWindow> current;
    QPointer<QSplashScreen> splash;
    QPointer<QPropertyAnimation> fade;
    std::optional<QString> post_update_version;
    WindowManager::WindowFactory login_factory;
    WindowManager::WindowFactory chat_factory;
};

// A function-local static, created on first use and shared by every WindowManager method;
// reset_for_tests replaces it wholesale.
State& state()
{
    static State instance;
    return instance;
}

// Restores a minimized window with the active flag set, then raises and activates it through the
// widget and, when one exists, through its native window. A null pointer does nothing, so delayed
// calls are harmless after the window is gone.
void activate(QPointer<QWidget> window)
{
    if (!window) {
        return;
    }
    if (window->windowState() & Qt::WindowMinimized) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    window->raise();
    window->activateWindow();
    if (QWindow* native = window->windowHandle()) {
        native->requestActivate();
    }
}

// Shows the post-update snackbar on the window, then activates it; does nothing when the window
// was deleted before the delay ran out.
void show_update_message(QPointer<QWidget> window, const QString& version)
{
    if (!window) {
        return;
    }
    new Snackbar(window, format_named(_("Zentrova {version} was updated successfully."),
                                      {{QStringLiteral("version"), version}}),
                 SnackbarStyle::Success, WindowManager::kUpdateMessageDuration);
    activate(window);
}

// Stops and deletes the fade, then closes and deletes the splash; either may already be gone, so
// each is checked. Called for an immediate hide and from the end of the fade.
void clean_up_splash()
{
    State& s = state();
    if (s.fade) {
        s.fade->stop();
        delete s.fade.data();
    }
    if (s.splash) {
        s.splash->close();
        delete s.splash.data();
    }
}

} // namespace

void WindowManager::set_login_window_factory(WindowFactory factory)
{
    state().login_factory = std::move(factory);
}

void WindowManager::set_chat_window_factory(WindowFactory factory)
{
    state().chat_factory = std::move(factory);
}

void WindowManager::show_splash(QApplication* application)
{
    const QString path = resource_path(kSplashImage);
    if (path.isEmpty()) {
        log_warning(QStringLiteral("Splash image path is empty. Splash will be skipped."));
        return;
    }
    const QPixmap image(path);
    if (image.isNull()) {
        log_warning(QStringLiteral("Failed to load splash pixmap from ") + path);
        return;
    }
    // Shown at half the image's size, never below one pixel: an 800×600 image becomes 400×300, and
    // a 1×1 image stays 1×1.
    const QPixmap scaled = image.scaled(std::max(1, image.width() / 2), std::max(1, image.height() / 2),
                                        Qt::KeepAspectRatio, Qt::SmoothTransformation);
    auto* splash = new QSplashScreen(scaled, Qt::WindowStaysOnTopHint);
    // Disabled so a click cannot dismiss the splash early; the opacity starts at 1.0, the fade's
    // start value.
    splash->setEnabled(false);
    splash->setWindowOpacity(1.0);
    splash->show();
    state().splash = splash;
    // The event loop is not running yet, so pending events are processed once here to get the
    // splash on screen; a null application skips that.
    if (application) {
        application->processEvents();
    }
    log_debug(QStringLiteral("Splash screen displayed via WindowManager."));
}

void WindowManager::hide_splash_screen(bool animated)
{
    State& s = state();
    if (!s.splash) {
        return;
    }
    if (!animated) {
        clean_up_splash();
        return;
    }
    // A fade already running is left to finish; a second animated call does not start another.
    if (s.fade) {
        return;
    }
    auto* fade = new QPropertyAnimation(s.splash.data(), "windowOpacity");
    fade->setDuration(int(kSplashFade.count()));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // When the opacity reaches 0.0, the fade's end deletes both the animation and the splash.
    QObject::connect(fade, &QPropertyAnimation::finished, [] { clean_up_splash(); });
    s.fade = fade;
    fade->start();
}

QSplashScreen* WindowManager::splash()
{
    return state().splash;
}

void WindowManager::set_post_update_version(const std::optional<QString>& version)
{
    // For example, " 2.4.1 " is stored as "2.4.1", while nullopt, "" and "   " all store nullopt,
    // so set_scene shows no message for them.
    const QString trimmed = version.value_or(QString()).trimmed();
    state().post_update_version = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QString> WindowManager::post_update_version()
{
    return state().post_update_version;
}

void WindowManager::open_chat_window()
{
    log_info(QStringLiteral("Opening chat window."));
    const WindowFactory& factory = state().chat_factory;
    // Without a factory, the scene is a PlaceholderWindow that carries the explanation.
    set_scene(factory ? factory() : new PlaceholderWindow(_("The chat window is not available in this build.")));
}

void WindowManager::open_login_window()
{
    log_info(QStringLiteral("Opening login window."));
    const WindowFactory& factory = state().login_factory;
    set_scene(factory ? factory() : new PlaceholderWindow(_("Signing in is not available in this build.")));
}

BaseWindow* WindowManager::current_window()
{
    return state().current;
}

bool WindowManager::hide_current_window()
{
    QPointer<BaseWindow> window = state().current;
    if (!window) {
        return false;
    }
    save_all_window_geometries();
    window->hide();
    return true;
}

BaseWindow* WindowManager::show_current_window()
{
    QPointer<BaseWindow> window = state().current;
    if (!window) {
        return nullptr;
    }
    // A minimized scene is brought back with showNormal; any other scene is simply shown.
    if (window->windowState() & Qt::WindowMinimized) {
        window->showNormal();
    } else {
        window->show();
    }
    activate(window.data());
    return window;
}

void WindowManager::set_scene(BaseWindow* window)
{
    State& s = state();
    // Only a different previous scene is closed; passing the current window again just shows and
    // activates it once more.
    if (s.current && s.current != window) {
        s.current->closeScene();
    }
    window->show();
    s.current = window;
    // The tray, when there is one, is bound to the new scene.
    if (TrayService* tray = TrayService::instance()) {
        tray->bind_window(window);
    }
    // The window system may not honour the first request while the splash or
    // another program holds the focus; the second one catches up.
    const QPointer<QWidget> guarded(window);
    // Both activations wait until the current event has been handled; the second follows 500 ms
    // later.
    QTimer::singleShot(0, window, [guarded] { activate(guarded); });
    QTimer::singleShot(kSecondActivation, window, [guarded] { activate(guarded); });
    // The version is cleared before its timer fires, so only the first scene after an update shows
    // the message, 900 ms after the scene appears.
    if (s.post_update_version) {
        const QString version = *s.post_update_version;
        s.post_update_version.reset();
        QTimer::singleShot(kUpdateMessageDelay, window, [guarded, version] { show_update_message(guarded, version); });
    }
    // Opening a scene drops any splash at once, even one that is still fading.
    hide_splash_screen(false);
}

void WindowManager::reset_for_tests()
{
    State& s = state();
    clean_up_splash();
    if (s.current) {
        // The scene is deleted first, and then the whole state, factories included, is replaced by
        // a default one.
        delete s.current.data();
    }
    s = State{};
}
