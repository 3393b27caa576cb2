#include "core/integrations/desktop_integration_actions.h"
#include "core/integrations/integration_action_support.h"
#include "core/integrations/mcp_http_session.h"
#include "core/integrations/mcp_tools.h"
#include "utils/logger.h"

#include <QUuid>

namespace {

constexpr int kListedTools = 20;
// Pages of the server's tool list read to find what it says of a tool.
constexpr int kListedPages = 20;
// JSON-RPC's "Invalid params": the server turned the call's arguments (or
// its tool name) down before the tool ran.
constexpr int kInvalidParams = -32602;

QString error_text(const Json& error)
{
    if (error.is_object()) {
        const Json message = error.value("message", Json());
        if (message.is_string()) {
            return QString::fromStdString(message.get<std::string>());
        }
        return action_json_text(error);
    }
    return error.is_string() ? QString::fromStdString(error.get<std::string>()) : action_json_text(error);
}

bool is_set(const Json& value)
{
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
    return true;
}

// A tool result that only says the server turned the arguments down: servers
// that report every tool failure as a result write their invalid-params
// error into the first text, as "MCP error -32602: ..." or "Input
// validation error: ...".
bool rejected_arguments(const Json& result)
{
    const Json content = result.value("content", Json());
    if (!content.is_array() || content.empty() || !content[0].is_object()) return false;
    const Json text = content[0].value("text", Json());
    if (!text.is_string()) return false;
    const QString first = QString::fromStdString(text.get<std::string>()).trimmed();
    return first.startsWith(QStringLiteral("MCP error %1:").arg(kInvalidParams)) ||
           first.startsWith(QLatin1String("Input validation error"), Qt::CaseInsensitive);
}

// What the server's own tool list says of the tool (`mcp_tool_reported_risk`),
// read in the session the call then uses; "unknown" when the list cannot be
// read or does not hold the tool.
QCoro::Task<QString> reported_tool_risk(McpHttpSession& session, QString tool_name)
{
    Json cursor;
    for (int page = 0; page < kListedPages; ++page) {
        Json params = Json::object();
        if (!cursor.is_null()) params["cursor"] = cursor;
        Json message;
        try {
            QCoro::Task<Json> listed =
                session.request(QStringLiteral("tools-list-%1").arg(page), QStringLiteral("tools/list"), params);
            message = co_await std::move(listed);
        } catch (const std::exception&) {
            co_return QStringLiteral("unknown");
        }
        const Json result = message.is_object() ? message.value("result", Json()) : Json();
        const Json tools = result.is_object() ? result.value("tools", Json()) : Json();
        if (!tools.is_array()) co_return QStringLiteral("unknown");
        for (const Json& tool : tools) {
            if (!tool.is_object() || tool.value("name", Json()) != Json(tool_name.toStdString())) continue;
            co_return mcp_tool_reported_risk(tool);
        }
        cursor = result.value("nextCursor", Json());
        if (!cursor.is_string() || cursor.get<std::string>().empty()) break;
    }
    co_return QStringLiteral("unknown");
}

}  // namespace

QCoro::Task<IntegrationActionResult> DesktopIntegrationActions::_run_desktop_mcp_action(QString project_id, Json call,
                                                                                        IntegrationApproval approve)
{
    const DesktopActionArguments args = DesktopActionArguments::from_call(call);
    if (args.connection_config_invalid) {
        log_warning(QStringLiteral("Desktop MCP action rejected: invalid connection_config"),
                    {{QStringLiteral("project_id"), project_id},
                     {QStringLiteral("type"), args.connection_config_type}});
        co_return IntegrationActionResult::failure(misconfigured_connection_text());
    }
    const HydratedSettings settings = co_await _hydrate_integration_config(args);
    const QString display_name = args.display_name_or(QStringLiteral("MCP"));
    const QString tool_name = args.tool_name.isEmpty() ? args.action_name : args.tool_name;
    // Refusals of calls that send nothing say nothing of the connection.
    if (args.server_url.isEmpty()) {
        co_return IntegrationActionResult::refusal(QStringLiteral("Desktop MCP execution failed: missing server_url."));
    }
    if (tool_name.isEmpty()) {
        co_return IntegrationActionResult::refusal(QStringLiteral("Desktop MCP execution failed: missing tool_name."));
    }
    const QString key = args.service_key();
    if (const auto refusal = foreign_service_refusal(settings, key, args.server_url,
                                                     QStringLiteral("Desktop MCP action"), display_name)) {
        log_warning(*refusal, {{QStringLiteral("project_id"), project_id}});
        co_return IntegrationActionResult::refusal(*refusal);
    }

    HttpHeaders headers{{"Accept", "application/json, text/event-stream"}, {"Content-Type", "application/json"}};
    for (const auto& [name, value] : custom_headers(settings.config)) {
        set_http_header(headers, name, value);
    }
    apply_credentials(headers, settings.config,
                      key == QLatin1String("gitlab") ? TokenHeader::PrivateToken : TokenHeader::Authorization);

    if (const auto place = control_character_place(headers, QUrl(args.server_url))) {
        // Refused whatever the approval mode: a line break in a header
        // value starts a header of the caller's choosing on the wire.
        co_return IntegrationActionResult::refusal(
            QStringLiteral("Desktop MCP execution failed: the %1 holds a line break or NUL.").arg(*place));
    }

    const Json metadata = settings.config.value("service_metadata", Json());
    const QStringList known = mcp_tool_names(metadata);
    if (!known.isEmpty() && _resolve_mcp_tool_from_metadata(metadata, tool_name).is_null()) {
        QStringList named;
        for (const QString& name : known) {
            if (!name.isEmpty() && named.size() < kListedTools) named << name;
        }
        const QString text = QStringLiteral("MCP tool '%1' is not available on %2. Available tools: %3.")
                                 .arg(tool_name, display_name,
                                      named.isEmpty() ? QStringLiteral("none") : named.join(QStringLiteral(", ")));
        log_warning(text);
        // Nothing was sent: the server's own health is not in question.
        co_return IntegrationActionResult::refusal(text);
    }

    const QString failed = QStringLiteral("Desktop MCP action failed for %1: ").arg(display_name);
    ServiceHttpClient client({integration_timeout_seconds(settings.config) * 1000, false});
    McpHttpSession session(client, QUrl(args.server_url), headers);
    if (approve) {
        IntegrationRequestPreview preview;
        // Started in a statement of its own: g++ 12 destroys the temporaries
        // of a co_await expression twice.
        QCoro::Task<QString> listing = reported_tool_risk(session, tool_name);
        preview.reported_risk = co_await std::move(listing);
        preview.action = tool_name;
        preview.service = display_name;
        preview.address = loggable_url(QUrl(args.server_url));
        preview.saved_connection_used = settings.saved_connection.is_object();
        preview.parameters = args.parameters;
        QCoro::Task<std::optional<QString>> asking = approve(std::move(preview));
        if (const std::optional<QString> refusal = co_await std::move(asking)) {
            co_await session.close();
            co_return IntegrationActionResult::refusal(*refusal);
        }
    }

    const QString request_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Json params = {{"name", tool_name.toStdString()}, {"arguments", args.parameters}};
    Json message;
    std::optional<QString> failure;
    try {
        message = co_await session.request(request_id, QStringLiteral("tools/call"), params);
    } catch (const std::exception& error) {
        failure = failed + QString::fromUtf8(error.what());
    }
    co_await session.close();
    if (failure) {
        co_return IntegrationActionResult::failure(*failure);
    }
    if (message.is_object() && message.contains("error") && is_set(message["error"])) {
        const Json& error = message["error"];
        const QString text = failed + error_text(error);
        if (error.is_object() && error.value("code", Json()) == Json(kInvalidParams)) {
            co_return IntegrationActionResult::refusal(text);
        }
        co_return IntegrationActionResult::failure(text);
    }
    const Json result = message.is_object() ? message.value("result", Json()) : message;
    const QString text = result.is_string() ? QString::fromStdString(result.get<std::string>())
                                            : action_json_text(result);
    // A tool that ran but failed says so in its own result.
    if (result.is_object() && result.value("isError", Json(false)) == Json(true)) {
        const QString reported =
            QStringLiteral("Desktop MCP tool %1 reported an error on %2: %3").arg(tool_name, display_name, text);
        if (rejected_arguments(result)) {
            co_return IntegrationActionResult::refusal(reported);
        }
        co_return IntegrationActionResult::failure(reported);
    }
    co_return IntegrationActionResult{QStringLiteral("Desktop MCP action completed for %1: %2").arg(display_name, text),
                                      true};
}
