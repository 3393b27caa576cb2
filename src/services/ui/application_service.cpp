#include "services/ui/application_service.h"

#include "api/api_client.h"
#include "core/focus/focus_manager.h"
#include "core/formChat/form_chat.h"
#include "core/message_handler/message_handler.h"
#include "core/projects/project_manager.h"
#include "core/startup_arguments.h"
#include "models/config/app_config_model.h"
#include "services/language_service.h"
#include "services/qt_catalogue.h"
#include "services/settings_manager.h"
#include "services/single_instance_service.h"
#include "services/ui/interactive_cursor_service.h"
#include "services/ui/wheel_focus_service.h"
#include "services/ui/styles_service.h"
#include "services/ui/version_guard_service.h"
#include "services/ui/window_manager.h"
#include "services/update_health_marker.h"
#include "ui/common/base_window.h"
#include "ui/components/standard_dialog.h"
#include "ui/ka_draggable/drag_filter.h"
#include "utils/i18n.h"
#include "utils/async/spawn.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <vector>

#if !defined(Q_OS_WIN)
#include <unistd.h>
#endif

namespace {

ApplicationService::Hooks& hooks_storage()
{
    static ApplicationService::Hooks hooks = ApplicationService::default_hooks();
    return hooks;
}

[[noreturn]] void replace_running_process(const QString& program, const QStringList& arguments)
{
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(Q_OS_WIN)
    // Windows cannot replace a process image: start the new one, then leave.
    QProcess::startDetached(program, arguments);
    std::_Exit(0);
#else
    std::vector<QByteArray> encoded;
    encoded.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments) {
        encoded.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& item : encoded) {
        argv.push_back(item.data());
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // The image could not be replaced; starting anew beats hanging on.
    log_warning(QStringLiteral("Restart by exec failed; starting a new process instead"));
    QProcess::startDetached(program, arguments);
    std::_Exit(0);
#endif
}

// A restart stops what the chat still runs: the user agrees first, told
// what will be stopped.
bool confirm_ending_running_work(QWidget* parent)
{
    const QList<RunningWork> work = MessageHandler::running_work_of_all_chats();
    if (work.isEmpty()) {
        return true;
    }
    QStringList lines;
    for (const RunningWork& item : work) {
        lines << QStringLiteral("\u2022 ") + item.what + QStringLiteral(" \u2014 ")
                     + (item.started ? _("running") : _("not started yet"));
    }
    AskOptions options;
    options.detailed_text = _("Zentrova restarts to switch the language. What still runs in the chat is stopped "
                              "first, and the assistant is told so:")
                            + QStringLiteral("\n\n") + lines.join(u'\n');
    options.accept_text = _("Stop and switch");
    options.cancel_text = _("Keep running");
    return StandardDialog::ask(parent, _("Stop what is running?"), options);
}

// The language service learns here where the user's choice is kept and how
// the program restarts; it has no widgets or files of its own.
void wire_language_service()
{
    LanguageService::Hooks language = LanguageService::default_hooks();
    language.saved_language = [] { return AppConfigModel::load()->language; };
    language.save_language = [](const QString& code) {
        std::shared_ptr<AppConfigModel> config = AppConfigModel::load();
        config->language = code;
        config->save();
    };
    language.switch_catalogue = [](const QString& code) {
        i18n().set_language(code);
        switch_qt_catalogue(code);
    };
    language.confirm_restart = [](QObject* parent) {
        AskOptions options;
        options.detailed_text = _("The language will be changed after restart.");
        options.accept_text = _("Restart now");
        options.cancel_text = _("Later");
        return StandardDialog::ask(qobject_cast<QWidget*>(parent), _("Notification"), options);
    };
    language.may_restart = [](QObject* parent) { return confirm_ending_running_work(qobject_cast<QWidget*>(parent)); };
    language.restart = [] {
        // The program image is replaced in place, and a process it started
        // would live on unseen: every run of the chat ends first.
        spawn(
            []() -> QCoro::Task<> {
                co_await MessageHandler::end_work_of_all_chats(WorkEnd::LanguageSwitch);
                ApplicationService::restart();
            }(),
            QStringLiteral("Restarting to switch the language"));
    };
    LanguageService::set_hooks(std::move(language));
}

// Tells the update helper that this build started: before the update check,
// since an offer of yet another release may wait on the user longer than
// the helper waits for the marker.
void write_health_marker(const std::optional<QString>& marker)
{
    if (!marker) {
        return;
    }
    if (mark_update_startup_success(*marker)) {
        log_info(QStringLiteral("Desktop update startup health marker written"));
    } else {
        log_warning(QStringLiteral("Desktop update startup health marker was rejected | path=") + *marker);
    }
}

} // namespace

ApplicationService::Hooks ApplicationService::default_hooks()
{
    Hooks hooks;
    hooks.ensure_compatible_or_exit = [] { return VersionGuardService::ensure_compatible_or_exit(); };
    hooks.start_authentication = [] { WindowManager::open_login_window(); };
    hooks.open_login_after_logout = [] { WindowManager::open_login_window(); };
    hooks.replace_process = [](const QString& program, const QStringList& arguments) {
        replace_running_process(program, arguments);
    };
    hooks.tray_desktop = TrayService::default_desktop();
    return hooks;
}

void ApplicationService::set_hooks(Hooks hooks)
{
    hooks_storage() = std::move(hooks);
}

const ApplicationService::Hooks& ApplicationService::hooks()
{
    return hooks_storage();
}

bool ApplicationService::startup(QApplication* application)
{
    // Windows hide to the tray; quitting is explicit.
    application->setQuitOnLastWindowClosed(false);

    std::shared_ptr<AppConfigModel> config = AppConfigModel::load();
    SettingsManager& settings = SettingsManager::instance();

    StylesService::applySavedTheme(settings.app_settings.theme(), application);
    InteractiveCursorService::install(application);
    WheelFocusService::install(application);

    wire_language_service();
    LanguageService::initService();

    write_health_marker(startup_arguments().update_health_marker);
    if (!hooks().ensure_compatible_or_exit()) {
        return false;
    }

    TrayService::initialize(application, hooks().tray_desktop);
    hooks().start_authentication();
    return true;
}

void ApplicationService::logout(bool session_rejected)
{
    // What the signed-in user's work left running ends here: the project
    // manager with its sync, the focus refresh, and the right of the ended
    // session's late answers to bring the login window back over the one
    // the user is already typing in. The chat window ends with its own
    // pollers and the Telegram bridge when the login window replaces it.
    // The ended window's objects keep their reference to the manager until
    // the window is deleted, which waits for the dialogs open over it.
    if (auto* chat = qobject_cast<FormChat*>(WindowManager::current_window())) {
        chat->keep_draft_for_next_sign_in(session_rejected);
    }
    ProjectManager::clear(WindowManager::current_window());
    FocusManager::instance()->end_session();
    ApiClient::instance().end_session();
    hooks().open_login_after_logout();
}

void ApplicationService::restart()
{
    if (TrayService* tray = TrayService::instance()) {
        tray->shutdown();
    }
    if (SingleInstanceService* instance = SingleInstanceService::instance()) {
        instance->shutdown();
    }
    const QStringList remaining = startup_arguments().remaining;
    const QString program = QCoreApplication::applicationFilePath();
    log_info(QStringLiteral("Restarting the application"));
    hooks().replace_process(program, remaining.mid(1));
}

void ApplicationService::close()
{
    if (BaseWindow* window = WindowManager::current_window()) {
        window->close();
    }
}

void ApplicationService::quit()
{
    if (TrayService* tray = TrayService::instance()) {
        tray->quit_application();
        return;
    }
    QCoreApplication::quit();
}

void ApplicationService::connect_quit_handlers(QCoreApplication* application)
{
    QObject::connect(application, &QCoreApplication::aboutToQuit, [] {
        save_all_window_geometries();
        log_info(QStringLiteral("Window geometries saved"));
    });
    QObject::connect(application, &QCoreApplication::aboutToQuit, [] {
        if (SingleInstanceService* instance = SingleInstanceService::instance()) {
            instance->shutdown();
            log_info(QStringLiteral("Single-instance lock released"));
        }
    });
}
