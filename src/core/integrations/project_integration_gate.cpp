#include "core/integrations/project_integration_gate.h"

#include "core/integrations/scenario_risk.h"
#include "models/integration_records.h"
#include "utils/translation.h"

namespace ir = integration_records;

namespace {

const QString kNotAdded = QStringLiteral("Integration action refused: the connection is not added to this project.");

}  // namespace

QString ProjectIntegrationGate::action_of(const QString& tool_name, const Json& arguments)
{
    const QString action = ir::text_of(arguments, "action_name").trimmed();
    if (tool_name == QLatin1String("run_desktop_mcp_action")) {
        const QString tool = ir::text_of(arguments, "tool_name").trimmed();
        return tool.isEmpty() ? action : tool;
    }
    if (!action.isEmpty()) return action;
    return tool_name == QLatin1String("run_desktop_db_action") ? QStringLiteral("read_query") : QStringLiteral("request");
}

bool ProjectIntegrationGate::needs_confirmation(const QString& approval_mode, const QString& tool_name,
                                                const QString& action)
{
    const QString mode = approval_mode.trimmed().toLower();
    if (mode == QLatin1String("auto")) return false;
    if (mode == QLatin1String("always_confirm")) return true;
    if (tool_name == QLatin1String("run_desktop_db_action")) return false;
    return _scenario_risk(action) != QLatin1String("read");
}

QCoro::Task<std::optional<QString>> ProjectIntegrationGate::check(IntegrationApprovalRequest request) const
{
    const QString connection_id = ir::text_of(request.arguments, "connection_id").trimmed();
    if (connection_id.isEmpty()) {
        // A call with its own address and credentials has no link in the
        // project, so no approval mode the user chose covers it, and where it
        // goes is the assistant's choice alone: it counts as not added.
        co_return QStringLiteral("Integration action refused: the call names no saved connection of this project. "
                                 "Add the connection to the project and name it by its connection_id.");
    }
    if (request.project_id.isEmpty()) {
        co_return kNotAdded;
    }
    Json links;
    try {
        links = co_await list_links(request.project_id);
    } catch (const std::exception& error) {
        co_return QStringLiteral("Integration action refused: the project's integrations could not be checked (%1).")
            .arg(QString::fromUtf8(error.what()));
    }
    Json link;
    for (const Json& candidate : links) {
        if (ir::text_of(candidate, "connection_id") == connection_id) {
            link = candidate;
            break;
        }
    }
    if (link.is_null()) {
        co_return kNotAdded;
    }
    if (!ir::is_enabled(link) || !ir::flag_of(link, "available_in_chat", true)) {
        co_return QStringLiteral("Integration action refused: the connection is disabled in this project.");
    }
    const QString action = action_of(request.tool_name, request.arguments);
    const QStringList allowed = ir::text_list_of(link, "allowed_actions");
    const bool mcp_call = request.tool_name == QLatin1String("run_desktop_mcp_action");
    if (!allowed.isEmpty() && !allowed.contains(action) &&
        !(mcp_call && allowed.contains(QStringLiteral("call_tool")))) {
        co_return QStringLiteral("Integration action refused: '%1' is not among the actions allowed in this project.")
            .arg(action);
    }
    if (needs_confirmation(ir::text_of(link, "approval_mode", QStringLiteral("confirm_writes")), request.tool_name,
                           action)) {
        const QString name = ir::text_of(request.arguments, "display_name",
                                         ir::text_of(request.arguments, "integration_key", _("the connected service")));
        const QString question =
            format_named(_("Run \"{action}\" on {service}?"), {{QStringLiteral("action"), action}, {QStringLiteral("service"), name}});
        const Json parameters = request.arguments.value("parameters", Json::object());
        const QString details = QString::fromStdString(parameters.dump(2));
        bool allowed_now = false;
        if (confirm) {
            QCoro::Task<bool> asked = confirm(question, details);
            allowed_now = co_await std::move(asked);
        }
        if (!allowed_now) {
            co_return QStringLiteral("Integration action cancelled: the user did not allow '%1'.").arg(action);
        }
    }
    co_return std::nullopt;
}
