/*
 * Plugs sign-in into start-up: the login window as the window manager's login scene, the session
 * service's two scenes routed through the window manager, and the application service's two
 * sign-in hooks. The server client's forced logout ends the session as one the server rejected.
 */
#include "services/ui/authentication_setup.h"

#include "api/api_client.h"
#include "core/formLogin/form_main.h"
#include "services/auth_service.h"
#include "services/ui/agreement_dialog.h"
#include "services/ui/application_service.h"
#include "services/ui/window_manager.h"

void install_authentication()
{
    install_agreement_dialog();
    WindowManager::set_login_window_factory([] { return new FormMain; });
    AuthService::set_scenes({
        .open_login_window = [] { WindowManager::open_login_window(); },
        .open_chat_window = [] { WindowManager::open_chat_window(); },
    });

    // Starts from the hooks in force, so the version guard, process replacement and tray desktop
    // set before stay as they were.
    ApplicationService::Hooks hooks = ApplicationService::hooks();
    hooks.start_authentication = [] { AuthService::auth(); };
    hooks.open_login_after_logout = [] { AuthService::force_logout_and_show_login(); };
    ApplicationService::set_hooks(std::move(hooks));

    // The client object lives as long as the application; connect it once.
    static bool forced_logout_connected = false;
    // Each Qt connection runs its lambda, so a second call would otherwise log out twice per
    // request.
    if (!forced_logout_connected) {
        forced_logout_connected = true;
        QObject::connect(&ApiClient::instance(), &ApiClient::forcedLogoutRequested, &ApiClient::instance(),
                         [] { ApplicationService::logout(/*session_rejected=*/true); });
    }
}
