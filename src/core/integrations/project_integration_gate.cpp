#include "core/integrations/project_integration_gate.h"

#include "core/integrations/scenario_risk.h"
#include "core/message_handler/frontend_tool_runner.h"
#include "models/integration_records.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <algorithm>

namespace ir = integration_records;

namespace {

// Enough of a body to see what it does without filling the screen.
constexpr int kShownBodyChars = 600;

const QString kNotAdded = QStringLiteral("Integration action refused: the connection is not added to this project.");

// How much a mode asks; a mode this desktop does not know asks before
// changes, like the default.
int strictness(const QString& mode)
{
    if (mode == QLatin1String("auto")) return 0;
    if (mode == QLatin1String("always_confirm")) return 2;
    return 1;
}

enum class Risk { Read, Write, Destructive };

Risk risk_from(const QString& risk)
{
    if (risk == QLatin1String("read")) return Risk::Read;
    return risk == QLatin1String("destructive") ? Risk::Destructive : Risk::Write;
}

Risk risk_of_name(const QString& action)
{
    return risk_from(_scenario_risk(action));
}

// What the call itself says it does, whatever it is called: an HTTP
// request is a read only as a GET or HEAD without a body and without an
// override naming another method; an MCP tool is a read only where its
// server's tool list says so (a tool listed without a word on it, or not
// listed, may change anything).
Risk risk_of_request(const QString& tool_name, const IntegrationRequestPreview& preview)
{
    if (tool_name == QLatin1String("run_desktop_mcp_action")) return risk_from(preview.reported_risk);
    Risk risk = risk_from(http_method_risk(preview.method));
    if (risk == Risk::Read && !preview.body.isEmpty()) risk = Risk::Write;
    if (preview.unreadable_override) risk = Risk::Destructive;
    if (!preview.reported_risk.isEmpty()) risk = std::max(risk, risk_from(preview.reported_risk));
    return risk;
}

// What a link that runs allowed actions automatically trusts: a call that
// does no more than its action's name says, and a destructive action only
// when the link selected it.
bool trusted_to_run(const IntegrationAdmission& admission, const IntegrationRequestPreview& preview)
{
    const Risk named = risk_of_name(preview.action);
    if (risk_of_request(admission.tool_name, preview) > named) return false;
    return named != Risk::Destructive || admission.explicitly_allowed;
}

bool asked_before_changes(const QString& tool_name, const IntegrationRequestPreview& preview)
{
    if (tool_name == QLatin1String("run_desktop_db_action")) return false;
    return risk_of_request(tool_name, preview) != Risk::Read || risk_of_name(preview.action) != Risk::Read;
}

// The scenario's own confirmation; a value outside the editor's three is
// "inherit", like the editor shows it.
QString scenario_mode(const Json& scenario)
{
    const QString mode = ir::text_of(scenario, "confirmation_mode").trimmed().toLower();
    return mode == QLatin1String("always_confirm") || mode == QLatin1String("auto") ? mode : QStringLiteral("inherit");
}

QString scenario_action(const Json& scenario)
{
    const QString action = ir::text_of(scenario, "action_name").trimmed();
    return action.isEmpty() ? ir::text_of(scenario, "scenario_key").trimmed() : action;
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

bool ProjectIntegrationGate::needs_confirmation(const IntegrationAdmission& admission,
                                                const IntegrationRequestPreview& preview)
{
    if (!preview.saved_connection_used || !preview.unvouched.isEmpty()) return true;
    const QString mode = admission.approval_mode.trimmed().toLower();
    if (mode == QLatin1String("always_confirm")) return true;
    if (mode == QLatin1String("auto") && trusted_to_run(admission, preview)) return false;
    return asked_before_changes(admission.tool_name, preview);
}

std::pair<QString, QString> ProjectIntegrationGate::question_of(const IntegrationRequestPreview& preview)
{
    const QString service = preview.service.isEmpty() ? _("the connected service") : preview.service;
    QStringList lines{format_named(_("Run \"{action}\" on {service}?"),
                                   {{QStringLiteral("action"), preview.action}, {QStringLiteral("service"), service}})};
    if (!preview.method.isEmpty()) {
        lines << format_named(_("It will send {method} to {address}."),
                              {{QStringLiteral("method"), preview.method}, {QStringLiteral("address"), preview.address}});
        if (!preview.sent_method.isEmpty() && preview.sent_method != preview.method) {
            lines << format_named(_("The request goes out as {sent} and asks the service to treat it as {method}."),
                                  {{QStringLiteral("sent"), preview.sent_method},
                                   {QStringLiteral("method"), preview.method}});
        }
        if (preview.unreadable_override) {
            lines << _("Its body also names a method override that this desktop cannot read, so the service may "
                       "apply any method, deleting included.");
        }
        if (!preview.body.isEmpty()) {
            lines << format_named(_("It sends this body: {body}"),
                                  {{QStringLiteral("body"), FrontendToolRunner::_truncate_text(preview.body,
                                                                                               kShownBodyChars)}});
        }
    } else {
        lines << format_named(_("It will reach {address}."), {{QStringLiteral("address"), preview.address}});
    }
    if (preview.reported_risk == QLatin1String("destructive")) {
        lines << _("The service itself marks this action as destructive.");
    } else if (preview.reported_risk == QLatin1String("write")) {
        lines << _("The service itself marks this action as one that changes data.");
    } else if (preview.reported_risk == QLatin1String("unknown")) {
        lines << _("The service's own list of its tools does not say what this one does.");
    }
    if (!preview.unvouched.isEmpty()) {
        lines << _("The database cannot vouch that this statement only reads. It may call:");
        for (const QString& item : preview.unvouched) lines << QStringLiteral("• ") + item;
        lines << _("Allow it only if you trust what these do; otherwise the statement is not sent.");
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
    bool explicitly_allowed = true;
    for (const Json& link : links) {
        if (ir::text_of(link, "connection_id") != connection_id) continue;
        if (!ir::is_enabled(link) || !ir::flag_of(link, "available_in_chat", true)) {
            co_return QStringLiteral("Integration action refused: the connection is disabled in this project.");
        }
        QStringList allowed;
        for (const QString& name : ir::text_list_of(link, "allowed_actions")) allowed << action_name_key(name);
        const QString key = action_name_key(action);
        if (!allowed.isEmpty() && !allowed.contains(key) &&
            !(mcp_call && allowed.contains(QStringLiteral("call_tool")))) {
            co_return QStringLiteral("Integration action refused: '%1' is not among the actions allowed in this "
                                     "project.")
                .arg(action);
        }
        explicitly_allowed = explicitly_allowed && allowed.contains(key);
        const QString own = ir::text_of(link, "approval_mode", QStringLiteral("confirm_writes")).trimmed().toLower();
        if (!mode || strictness(own) > strictness(*mode)) mode = own;
    }
    if (!mode) {
        co_return kNotAdded;
    }
    if (*mode != QLatin1String("always_confirm") && list_scenarios) {
        // A scenario can only ask for more than its link: "Run
        // automatically" never loosens the link's mode.
        try {
            QCoro::Task<Json> listing = list_scenarios(connection_id);
            const Json scenarios = co_await std::move(listing);
            for (const Json& scenario : scenarios) {
                if (action_name_key(scenario_action(scenario)) == action_name_key(action) &&
                    scenario_mode(scenario) == QLatin1String("always_confirm")) {
                    mode = QStringLiteral("always_confirm");
                }
            }
        } catch (const std::exception& error) {
            // Unchecked, a scenario may want every call asked: ask.
            log_warning(QStringLiteral("Integration scenarios could not be checked"),
                        {{QStringLiteral("connection_id"), connection_id},
                         {QStringLiteral("error"), QString::fromUtf8(error.what())}});
            mode = QStringLiteral("always_confirm");
        }
    }
    co_return IntegrationAdmission{request.tool_name, *mode, explicitly_allowed, request.origin};
}

QCoro::Task<std::optional<QString>> ProjectIntegrationGate::approve(IntegrationAdmission admission,
                                                                    IntegrationRequestPreview preview) const
{
    if (!needs_confirmation(admission, preview)) {
        co_return std::nullopt;
    }
    if (admission.origin == IntegrationCallOrigin::Telegram) {
        co_return QStringLiteral("Integration action not run: '%1' needs the user's approval, which is only given in "
                                 "the desktop chat, and a task from Telegram cannot ask for it. Ask for it in the "
                                 "desktop chat.")
            .arg(preview.action);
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
