#include "core/integrations/desktop_integration_actions.h"

#include "core/integrations/database_action.h"
#include "models/integration_records.h"

// The database action's work is in database_action.cpp; this gives it the
// family's hydration, and with it the saved connection whose settings say
// where the server is.
QCoro::Task<IntegrationActionResult> DesktopIntegrationActions::_run_desktop_db_action(QString project_id, Json call,
                                                                                       IntegrationApproval approve)
{
    ConnectionHydrator hydrate = [this](Json call_arguments) -> QCoro::Task<HydratedConnection> {
        Json wrapped = {{"arguments", call_arguments}};
        HydratedSettings settings = co_await _hydrate_integration_config(DesktopActionArguments::from_call(wrapped));
        HydratedConnection hydrated;
        hydrated.config = settings.config;
        if (settings.saved_connection.is_object()) {
            hydrated.saved_config = integration_records::object_of(settings.saved_connection, "connection_config");
        }
        co_return hydrated;
    };
    // Started in a statement of its own: g++ 12 destroys the temporaries of a
    // co_await expression twice.
    QCoro::Task<IntegrationActionResult> job =
        run_desktop_db_action(std::move(project_id), std::move(call), std::move(hydrate), std::move(approve));
    co_return co_await std::move(job);
}
