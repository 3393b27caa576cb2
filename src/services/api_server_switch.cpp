/*
 * Moves the client between API servers. choose_api_server always saves the setting. Only when the
 * resolved base URL actually changes does it forget the previous session and cached server data
 * and replace the HTTP client. api_server_moves predicts that change without saving anything.
 */
#include "services/api_server_switch.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_server_profiles.h"
#include "core/projects/project_manager.h"
#include "services/auth_service.h"
#include "services/settings_manager.h"
#include "utils/logger.h"

#include <QUrl>

bool api_server_moves(const QString& profile)
{
    const Config build = ApiEnvironment::current().build_settings();
    // Resolves the URL the profile would give under the build's environment and compares it with
    // the URL in force.
    return resolve_api_base_url(build.app_env, build.api_base_url, profile) != get_api_base_url();
}

bool choose_api_server(const QString& profile)
{
    const QString before = get_api_base_url();
    SettingsManager& settings = SettingsManager::instance();
    settings.app_settings.set_api_server_profile(profile);
    settings.save_settings();
    // Another profile naming the same server keeps the session and the client, though the setting
    // is saved.
    if (get_api_base_url() == before) {
        return false;
    }
    forget_previous_api_server();
    ApiClient::instance().reset_async_client();
    return true;
}

void forget_previous_api_server()
{
    // User info and query are stripped so that credentials in the URL stay out of the log.
    log_info(QStringLiteral("API server changed | ") +
             QUrl(get_api_base_url()).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    AuthService::forget_saved_session();
    ProjectManager::instance()->reset_remote_cache();
}
