#pragma once
// Decides at start-up whether the saved session leads straight to the chat
// window or the user signs in, and owns the one way of showing the login
// window that sign-out and the forced logout use.
#include <QCoroTask>
#include <QString>

#include <functional>

class AuthService {
public:
    // The two scenes the service switches between; the application installs
    // the window manager's, tests install recorders.
    struct Scenes {
        std::function<void()> open_login_window;
        std::function<void()> open_chat_window;
    };
    // Returns the scenes in force before.
    static Scenes set_scenes(Scenes scenes);

    // Start-up: with a saved session the restore runs on the next turn of the
    // event loop (the splash stays meanwhile); without one the login window
    // opens at once.
    static void auth();

    // The restore: session cookie, profile, agreement gate, feature flags,
    // chat window. A session the server rejects is forgotten; any other
    // failure keeps it for the next start. Either way the login window opens.
    static QCoro::Task<> check_profile_and_open_chat();

    // Forgets a rejected session: the saved one (when there is one) and the
    // client's cookie.
    static void clear_saved_session();
    // Forgets the saved session only; the client keeps its cookie (a
    // sign-out still tells the server which session ends).
    static void forget_saved_session();

    // The login window replaces whatever window is shown.
    static void force_logout_and_show_login();

    // The chat window replaces whatever window is shown.
    static void open_chat_window();
};
