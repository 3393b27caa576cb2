/*
 * Routes start-up to the chat window or the login window. With a saved session, auth schedules the
 * restore: session on the client, profile, agreement gate, feature flags, then the chat window.
 * Every failure path of the restore ends at the login window. Windows are opened through the
 * installed Scenes functions, and a missing one is only logged.
 */
#include "services/auth_service.h"

#include "api/account_endpoints.h"
#include "api/api_client.h"
#include "api/api_errors.h"
#include "core/projects/project_manager.h"
#include "models/config/app_config_model.h"
#include "services/agreement_service.h"
#include "utils/async/spawn.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Empty until set_scenes is called; before that, every scene request only logs a warning.
AuthService::Scenes& installed_scenes()
{
    static AuthService::Scenes scenes;
    return scenes;
}

void open_scene(const std::function<void()>& open, const char* which)
{
    if (open) {
        open();
    } else {
        log_warning(QStringLiteral("No window is installed for the %1 scene.").arg(QLatin1String(which)));
    }
}

void show_login()
{
    open_scene(installed_scenes().open_login_window, "login");
}

void report_restore_failure(std::exception_ptr failure)
{
    const QString text = describe_exception(failure);
    // Dev mode adds the exception's trace to the log.
    if (is_dev_mode()) {
        log_warning(QStringLiteral("Profile check failed during startup: ") + text);
        log_warning(exception_trace(failure));
    } else {
        log_warning(QStringLiteral("Profile check failed: ") + text);
    }
}

} // namespace

AuthService::Scenes AuthService::set_scenes(Scenes scenes)
{
    return std::exchange(installed_scenes(), std::move(scenes));
}

void AuthService::auth()
{
    const std::shared_ptr<AppConfigModel> config = AppConfigModel::load();
    if (!config->session_id.isEmpty()) {
        log_info(QStringLiteral("Auth check started | restoring session"));
        // The task loop turns only once start-up has returned.
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [] { spawn(check_profile_and_open_chat(), QStringLiteral("Restoring the session")); });
        return;
    }
    log_info(QStringLiteral("Auth check started | login required"));
    force_logout_and_show_login();
}

QCoro::Task<> AuthService::check_profile_and_open_chat()
{
    // The outcome is recorded in the handlers and acted on after the try, so both failure kinds
    // reach the single login call at the end.
    bool rejected = false;
    std::exception_ptr failure;
    try {
        // The session is set on the client before the profile request, so the request carries it.
        ApiClient::instance().set_session_id(AppConfigModel::load()->session_id);
        const Json profile_data = co_await profile();
        const std::optional<Json> accepted = co_await AgreementService::ensure_current(profile_data);
        if (!accepted) {
            // Declined: the session stays, so the next start asks again.
            force_logout_and_show_login();
            co_return;
        }
        co_await ProjectManager::instance()->refresh_app_features();
        open_chat_window();
        co_return;
    } catch (const AuthenticationRequiredError&) {
        rejected = true;
    } catch (...) {
        failure = std::current_exception();
    }

    if (rejected) {
        log_warning(QStringLiteral("Profile check requires authentication; clearing saved session."));
        clear_saved_session();
    } else {
        report_restore_failure(failure);
    }
    force_logout_and_show_login();
}

void AuthService::clear_saved_session()
{
    forget_saved_session();
    // Unlike forget_saved_session, this also clears the client's copy.
    ApiClient::instance().clear_session_id();
}

void AuthService::forget_saved_session()
{
    const std::shared_ptr<AppConfigModel> config = AppConfigModel::load();
    // The config is saved only when there was an id to clear, so an empty config is not rewritten.
    if (!config->session_id.isEmpty()) {
        config->session_id.clear();
        config->save();
    }
}

void AuthService::force_logout_and_show_login()
{
    show_login();
}

void AuthService::open_chat_window()
{
    open_scene(installed_scenes().open_chat_window, "chat");
}
