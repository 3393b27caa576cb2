/*
 * Checks for a newer desktop release and takes the user through installing it. At start-up,
 * ensure_compatible_or_exit waits for the check; check_manually awaits it as a coroutine and
 * reports the outcome to the user. Both pass any release found to present_release, which asks the
 * user and may call download_and_install. The check, download, launch, quit and platform name all
 * come from the replaceable Hooks held in one static. Each path returns true to let the program
 * continue and false once it has asked the application to quit.
 */
#include "services/ui/version_guard_service.h"

#include "api/api_environment.h"
#include "services/ui/application_service.h"
#include "services/ui/dialog_service.h"
#include "services/ui/window_manager.h"
#include "ui/components/standard_dialog.h"
#include "ui/components/update_progress_dialog.h"
#include "ui/ka_draggable/drag_filter.h"
#include "utils/async/blocking_wait.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

// Built from default_hooks on first use. set_hooks replaces it as a whole, so members left empty
// in a replacement are not filled from the defaults.
VersionGuardService::Hooks& hooks_storage()
{
    static VersionGuardService::Hooks hooks = VersionGuardService::default_hooks();
    return hooks;
}

QString error_text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// What the user reads: an update step's own failures in the interface
// language, any other failure as it was raised.
QString shown_error_text(const std::exception& error)
{
    // DesktopUpdateError supplies its own user-facing text through shown(); the log lines still
    // use what().
    if (const auto* update_error = dynamic_cast<const DesktopUpdateError*>(&error)) {
        return update_error->shown();
    }
    return error_text(error);
}

// Closes the progress dialog whichever way the installation ends.
struct ProgressDialogCloser
{
    // The pointer goes null if the dialog is destroyed elsewhere, so the destructor never touches
    // a deleted dialog.
    QPointer<UpdateProgressDialog> dialog;
    // Runs on every return and on any exception that leaves download_and_install. deleteLater
    // defers deletion to the event loop.
    ~ProgressDialogCloser()
    {
        if (dialog) {
            dialog->finish();
            dialog->deleteLater();
        }
    }
};

// Downloads, verifies and launches; false when the program must end.
bool download_and_install(QWidget* parent, const UpdateRelease& release)
{
    const VersionGuardService::Hooks& guard = VersionGuardService::hooks();
    UpdateProgressDialog::Options options;
    options.version = release.version;
    options.title = _("Zentrova update");
    options.initial_status = _("Downloading update...");
    options.cancel_text = _("Cancel");
    options.mandatory = release.mandatory;
    // The dialog is shown before the download starts, so progress and Cancel are visible from the
    // first byte.
    ProgressDialogCloser closer{new UpdateProgressDialog(options, parent)};
    closer.dialog->show();

    const QString during = _("Downloading Zentrova {version}: {percent}%");
    const QString ready = guard.platform == QStringLiteral("windows")
                              ? _("The update is ready. Confirm the Windows permission prompt to continue.")
                              : _("The update is verified. Zentrova is preparing to restart.");
    QPointer<UpdateProgressDialog> dialog = closer.dialog;
    const UpdateProgress progress = [dialog, during, version = release.version](qint64 done, qint64 total) {
        // For example, 512 of 2048 bytes gives 51200 / 2048 = 25. With a total of 0 or less the
        // divisor becomes 1 and the clamp caps the percentage at 100, so 300 bytes of an unknown
        // total shows 100.
        const qint64 percent = std::clamp<qint64>(done * 100 / std::max<qint64>(total, 1), 0, 100);
        if (dialog) {
            dialog->set_progress(double(percent),
                                 format_named(during, {{QStringLiteral("version"), version},
                                                       {QStringLiteral("percent"), QString::number(percent)}}));
        }
        // guard.download runs on this thread, so processing events here lets the dialog repaint
        // and register a Cancel click between progress reports.
        QCoreApplication::processEvents();
    };
    // A dialog that no longer exists also counts as cancelled.
    const UpdateCancelled cancelled = [dialog] { return !dialog || dialog->wasCanceled(); };

    try {
        const QString path = guard.download(release, progress, cancelled);
        if (dialog) {
            dialog->set_verifying(ready);
        }
        QCoreApplication::processEvents();
        // Geometries are saved before launching because every successful launch is followed by
        // guard.quit().
        save_all_window_geometries();
        guard.launch(path, release);
    } catch (const DesktopUpdateCancelled&) {
        log_info(QStringLiteral("Desktop update download cancelled"));
        return true;
    } catch (const std::exception& error) {
        // The progress dialog is finished before the warning appears; the closer still deletes it
        // on return.
        if (closer.dialog) {
            closer.dialog->finish();
        }
        log_warning(QStringLiteral("Desktop update installation failed: ") + error_text(error));
        StandardDialog::warn(parent, _("Failed to install the update"), shown_error_text(error), true);
        // A failed mandatory update ends the program. A failed optional one lets the program
        // continue with the installed version.
        if (release.mandatory) {
            guard.quit();
            return false;
        }
        return true;
    }
    log_info(QStringLiteral("Desktop update ") + release.version + QStringLiteral(" is ready; closing current application"));
    guard.quit();
    return false;
}

bool present_release(QWidget* parent, const UpdateRelease& release)
{
    // The dialog must not sit under the splash.
    WindowManager::hide_splash_screen(false);
    AskOptions options;
    options.detailed_text = VersionGuardService::release_details(release, VersionGuardService::hooks().platform);
    options.accept_text = _("Update and restart");
    options.cancel_text = release.mandatory ? _("Exit") : _("Later");
    options.branded = true;
    std::unique_ptr<StandardDialog> dialog(
        StandardDialog::ask_dialog(parent, _("A newer version of Zentrova is available."), options));
    // runBlocking returns once the user answers. The dialog is deleted right after, before any
    // progress dialog opens.
    const bool accepted = DialogService::instance().runBlocking(*dialog);
    dialog.reset();
    if (!accepted) {
        if (release.mandatory) {
            log_info(QStringLiteral("Mandatory desktop update declined; closing"));
            VersionGuardService::hooks().quit();
            return false;
        }
        return true;
    }
    return download_and_install(parent, release);
}

} // namespace

VersionGuardService::Hooks VersionGuardService::default_hooks()
{
    Hooks hooks;
    hooks.check = [] { return check_for_update(); };
    hooks.download = [](const UpdateRelease& release, const UpdateProgress& progress, const UpdateCancelled& cancelled) {
        return download_update(release, progress, cancelled);
    };
    hooks.launch = [](const QString& path, const UpdateRelease& release) { launch_installer(path, release); };
    hooks.quit = [] { ApplicationService::quit(); };
    // The platform name is read once, when these hooks are built.
    hooks.platform = desktop_platform();
    return hooks;
}

void VersionGuardService::set_hooks(Hooks hooks)
{
    hooks_storage() = std::move(hooks);
}

const VersionGuardService::Hooks& VersionGuardService::hooks()
{
    return hooks_storage();
}

// For current "1.3.2" and new "1.4.0", the first paragraph holds two lines with both versions.
// Then come the notes if any, the required-update sentence if mandatory, and one platform
// sentence, all separated by blank lines. Any platform other than "macos" or "linux" gets the
// Windows sentence.
QString VersionGuardService::release_details(const UpdateRelease& release, const QString& platform)
{
    QStringList paragraphs;
    const QString current = ApiEnvironment::current().build_settings().app_version;
    paragraphs << format_named(_("Your version: {current}"), {{QStringLiteral("current"), current}}) + u'\n'
                      + format_named(_("New version: {new}"), {{QStringLiteral("new"), release.version}});
    if (!release.release_notes.isEmpty()) {
        paragraphs << release.release_notes;
    }
    if (release.mandatory) {
        paragraphs << _("This update is required to continue.");
    }
    if (platform == QStringLiteral("macos")) {
        paragraphs << _("Zentrova will close, replace the installed application, and restart automatically.");
    } else if (platform == QStringLiteral("linux")) {
        paragraphs << _("Zentrova will close, replace the current AppImage, and restart automatically.");
    } else {
        paragraphs << _("Windows will ask for permission. Zentrova will close, install the update, and restart "
                        "automatically.");
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

// At start-up, a failed check is only logged and returns true, so an unreachable update service
// never blocks the program. No release found also returns true.
bool VersionGuardService::ensure_compatible_or_exit(QWidget* parent)
{
    std::optional<UpdateRelease> release;
    try {
        release = blockingWait(hooks().check());
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Desktop update check failed: ") + error_text(error));
        return true;
    }
    if (!release) {
        return true;
    }
    return present_release(parent, *release);
}

QCoro::Task<bool> VersionGuardService::check_manually(QWidget* parent)
{
    // The parent may close while the check is awaited. The QPointer then gives the dialogs below a
    // null parent rather than a deleted one.
    QPointer<QWidget> guarded(parent);
    std::optional<UpdateRelease> release;
    try {
        auto check = hooks().check();
        release = co_await std::move(check);
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Manual desktop update check failed: ") + error_text(error));
        // Unlike the start-up check, a manual check shows its failure to the user.
        StandardDialog::warn(guarded, _("Failed to check for updates"), shown_error_text(error));
        co_return true;
    }
    if (!release) {
        StandardDialog::info(guarded, _("You already have the latest version of Zentrova."));
        co_return true;
    }
    co_return present_release(guarded, *release);
}
