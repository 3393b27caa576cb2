#pragma once
// Turns the release check into the user's decision: at start-up, before
// anyone signs in, and on request from the settings dialog. An accepted
// update is downloaded with a progress dialog, verified, handed to the
// platform's installer or helper, and the program quits. A mandatory update
// cannot be postponed: declining it, or a failed installation of it, ends
// the program.
#include "services/update/desktop_update.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

class VersionGuardService
{
public:
    // What the guard reaches outside itself; tests replace parts.
    struct Hooks
    {
        std::function<QCoro::Task<std::optional<UpdateRelease>>()> check;
        std::function<QString(const UpdateRelease&, const UpdateProgress&, const UpdateCancelled&)> download;
        std::function<void(const QString& path, const UpdateRelease&)> launch;
        // Asks the application to quit.
        std::function<void()> quit;
        // "windows", "macos", "linux" or another name: picks the sentences.
        QString platform;
    };
    static Hooks default_hooks();
    static void set_hooks(Hooks hooks);
    static const Hooks& hooks();

    VersionGuardService() = delete;

    // The start-up check, run to its end before the event loop; true: the
    // start goes on, false: it ends (a declined mandatory update, or an
    // update handed over to the installer).
    static bool ensure_compatible_or_exit(QWidget* parent = nullptr);
    // The same on request; failures and "nothing new" are shown.
    static QCoro::Task<bool> check_manually(QWidget* parent = nullptr);

    // The release dialog's detail text.
    static QString release_details(const UpdateRelease& release, const QString& platform);
};
