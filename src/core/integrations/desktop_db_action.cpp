#include "core/integrations/desktop_integration_actions.h"

// The database action is built on its own; until then a call says so.
QCoro::Task<IntegrationActionResult> DesktopIntegrationActions::_run_desktop_db_action(QString project_id, Json call)
{
    Q_UNUSED(project_id);
    Q_UNUSED(call);
    co_return IntegrationActionResult::failure(
        QStringLiteral("Database action failed for database: database actions are not available on this desktop."));
}
