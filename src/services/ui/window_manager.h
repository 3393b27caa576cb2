#pragma once
// The one top-level window the program shows at a time, the scene (the login
// window or the chat window), and the start-up splash. Switching scenes
// deletes the previous window; the tray and a second launch bring the scene
// forward; after an update the first scene shows "updated successfully" once.
// The two scenes are built by factories the entry installs, so this service
// knows nothing of the windows' own classes.
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class BaseWindow;
class QApplication;
class QSplashScreen;

class WindowManager {
public:
    using WindowFactory = std::function<BaseWindow*()>;

    static constexpr std::chrono::milliseconds kSplashFade{250};
    static constexpr std::chrono::milliseconds kSecondActivation{500};
    static constexpr std::chrono::milliseconds kUpdateMessageDelay{900};
    static constexpr int kUpdateMessageDuration = 5000;

    WindowManager() = delete;

    // Builders of the two scenes. Without one, a scene is a plain window
    // that says the program is starting.
    static void set_login_window_factory(WindowFactory factory);
    static void set_chat_window_factory(WindowFactory factory);

    static void show_splash(QApplication* application);
    static void hide_splash_screen(bool animated = true);
    static QSplashScreen* splash();

    // Stored trimmed; empty or absent stores absent.
    static void set_post_update_version(const std::optional<QString>& version);
    static std::optional<QString> post_update_version();

    static void open_chat_window();
    static void open_login_window();

    static BaseWindow* current_window();
    // Saves every window's geometry, then hides the scene; false without one.
    static bool hide_current_window();
    // Shows, restores and activates the scene; null without one.
    static BaseWindow* show_current_window();

    // Forgets the scene, the splash and the factories (tests).
    static void reset_for_tests();

private:
    static void set_scene(BaseWindow* window);
};
