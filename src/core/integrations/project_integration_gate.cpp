#include "core/integrations/project_integration_gate.h"

#include "core/integrations/scenario_risk.h"
#include "models/integration_records.h"
#include "utils/translation.h"

namespace ir = integration_records;

namespace {

const QString kNotAdded = QStringLiteral("Integration action refused: the connection is not added to this project.");

// How much a mode asks; a mode this desktop does not know asks before
// changes, like the default.
int strictness(const QString& mode)
{
    if (mode == QLatin1String("auto")) return 0;
    if (mode == QLatin1String("always_confirm")) return 2;
    return 1;
}

bool changes_by_method(const QString& method)
{
    const QString verb = method.trimmed().toUpper();
    return !verb.isEmpty() && verb != QLatin1String("GET") && verb != QLatin1String("HEAD") &&
           verb != QLatin1String("OPTIONS");
}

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
                                                const IntegrationRequestPreview& preview)
{
    if (!preview.saved_connection_used) return true;
    const QString mode = approval_mode.trimmed().toLower();
    if (mode == QLatin1String("auto")) return false;
    if (mode == QLatin1String("always_confirm")) return true;
    if (tool_name == QLatin1String("run_desktop_db_action")) return false;
    return changes_by_method(preview.method) || _scenario_risk(preview.action) != QLatin1String("read");
}

std::pair<QString, QString> ProjectIntegrationGate::question_of(const IntegrationRequestPreview& preview)
{
    const QString service = preview.service.isEmpty() ? _("the connected service") : preview.service;
    QStringList lines{format_named(_("Run \"{action}\" on {service}?"),
                                   {{QStringLiteral("action"), preview.action}, {QStringLiteral("service"), service}})};
    if (!preview.method.isEmpty()) {
        lines << format_named(_("It will send {method} to {address}."),
                              {{QStringLiteral("method"), preview.method}, {QStringLiteral("address"), preview.address}});
    } else {
        lines << format_named(_("It will reach {address}."), {{QStringLiteral("address"), preview.address}});
    }
    if (!preview.saved_connection_used) {
        lines << _("This desktop could not load the saved connection, so the call uses the address and credentials "
                   "it carries itself.");
    }
    const Json parameters = preview.parameters.is_object() ? preview.parameters : Json::object();
    return {lines.join(u'\n'), QString::fromStdString(parameters.dump(2))};
}

QCoro::Task<std::variant<QString, IntegrationAdmission>> ProjectIntegrationGate::admit(
    IntegrationApprovalRequest request) const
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
    // One link per connection and project is the rule, but links made twice
    // before it held may remain: each of them must allow the call, and the
    // strictest approval mode among them applies.
    const QString action = action_of(request.tool_name, request.arguments);
    const bool mcp_call = request.tool_name == QLatin1String("run_desktop_mcp_action");
    std::optional<QString> mode;
    for (const Json& link : links) {
        if (ir::text_of(link, "connection_id") != connection_id) continue;
        if (!ir::is_enabled(link) || !ir::flag_of(link, "available_in_chat", true)) {
            co_return QStringLiteral("Integration action refused: the connection is disabled in this project.");
        }
        const QStringList allowed = ir::text_list_of(link, "allowed_actions");
        if (!allowed.isEmpty() && !allowed.contains(action) &&
            !(mcp_call && allowed.contains(QStringLiteral("call_tool")))) {
            co_return QStringLiteral("Integration action refused: '%1' is not among the actions allowed in this "
                                     "project.")
                .arg(action);
        }
        const QString own = ir::text_of(link, "approval_mode", QStringLiteral("confirm_writes")).trimmed().toLower();
        if (!mode || strictness(own) > strictness(*mode)) mode = own;
    }
    if (!mode) {
        co_return kNotAdded;
    }
    co_return IntegrationAdmission{request.tool_name, *mode};
}

QCoro::Task<std::optional<QString>> ProjectIntegrationGate::approve(IntegrationAdmission admission,
                                                                    IntegrationRequestPreview preview) const
{
    if (!needs_confirmation(admission.approval_mode, admission.tool_name, preview)) {
        co_return std::nullopt;
    }
    const std::pair<QString, QString> text = question_of(preview);
    bool allowed_now = false;
    if (confirm) {
        QCoro::Task<bool> asked = confirm(text.first, text.second);
        allowed_now = co_await std::move(asked);
    }
    if (!allowed_now) {
        co_return QStringLiteral("Integration action cancelled: the user did not allow '%1'.").arg(preview.action);
    }
    co_return std::nullopt;
}
