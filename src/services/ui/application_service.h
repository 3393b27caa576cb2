#pragma once
// The start-up sequence after the Qt application exists (user files, theme,
// cursor rules, language, the update check, the tray, sign-in) and the
// process-wide logout, restart, close and quit.
#include "services/ui/tray_service.h"

#include <QString>
#include <QStringList>

#include <functional>

class QApplication;
class QCoreApplication;

class ApplicationService {
public:
    // The outside world start-up reaches; tests and later subsystems replace
    // parts.
    struct Hooks {
        // The version guard's start-up check: false ends start-up (a declined
        // mandatory update, or an update handed to the installer).
        std::function<bool()> ensure_compatible_or_exit;
        // Starts authentication: restores a saved session or opens the login
        // window.
        std::function<void()> start_authentication;
        // Signs out to the login window (the session service's forced logout).
        std::function<void()> open_login_after_logout;
        // Replaces the running process with `program` `arguments`; does not
        // return in a real run.
        std::function<void(const QString& program, const QStringList& arguments)> replace_process;
        TrayService::Desktop tray_desktop;
    };
    static Hooks default_hooks();
    static void set_hooks(Hooks hooks);
    static const Hooks& hooks();

    ApplicationService() = delete;

    // True: run the event loop; false: end without running it.
    static bool startup(QApplication* application);

    // Ends everything of the signed-in session and opens the login window.
    // `session_rejected`: the server ended the session, not the user.
    static void logout(bool session_rejected = false);
    // Releases the tray and the single-instance lock, then starts the program
    // again with the arguments it was started with (less the update ones).
    static void restart();
    static void close();
    static void quit();

    // The entry's two quit handlers, in order: save every window's geometry,
    // then release the single-instance lock. The tray connected its own
    // shutdown during startup, so it runs first.
    static void connect_quit_handlers(QCoreApplication* application);
};
