#pragma once
// The desktop's actions on services the user connected, as the assistant
// asks for them through three tool calls: `run_desktop_http_action` (one
// REST request), `run_desktop_db_action` (one read-only SQL statement) and
// `run_desktop_mcp_action` (one MCP tool call).
//
// Each action reads its arguments, fills in the saved connection's settings
// and credentials (hydration), does its one piece of work on a client of its
// own and answers exactly one result text with a success flag. Nothing is
// kept between calls: no cache of connections, clients or results. Expected
// failures are result texts; only faults raise.
//
// Saved credentials only go to the saved service: when a call names another
// scheme, host or port than the saved connection's `server_url`, it is
// refused before anything is sent.
//
// An action given an approval asks it once, with what it will send, after
// hydration and before the service is reached; the chat's calls pass the
// project's, the Telegram bridge none.
#include "core/integrations/desktop_action_arguments.h"
#include "core/integrations/integration_action_result.h"
#include "core/integrations/integration_request_preview.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// What the actions reach outside themselves; tests point it at loopback.
struct IntegrationEnvironment {
    // The user's saved connections (the server's connection list).
    std::function<QCoro::Task<Json>()> list_connections;
    // The public API hosts of services whose web address is not their API's.
    QString figma_api_base = QStringLiteral("https://api.figma.com");
    QString github_api_base = QStringLiteral("https://api.github.com");

    // The server's connection list and the hosts of the build settings.
    static IntegrationEnvironment from_config();
};

// The settings an action works with after hydration.
struct HydratedSettings {
    Json config = Json::object();  // saved settings with the inline ones laid over them
    Json saved_connection;         // the saved record that was used; null when none
};

class DesktopIntegrationActions
{
public:
    // The largest Figma nodes result passed on to the chat.
    static constexpr int MAX_BRIDGE_SAFE_MESSAGE_CHARS = 280000;

    explicit DesktopIntegrationActions(IntegrationEnvironment environment = IntegrationEnvironment::from_config());

    QCoro::Task<IntegrationActionResult> _run_desktop_http_action(QString project_id, Json call,
                                                                  IntegrationApproval approve = {});
    QCoro::Task<IntegrationActionResult> _run_desktop_db_action(QString project_id, Json call,
                                                                IntegrationApproval approve = {});
    QCoro::Task<IntegrationActionResult> _run_desktop_mcp_action(QString project_id, Json call,
                                                                 IntegrationApproval approve = {});

    // The inline settings laid over the saved connection's (a shallow merge,
    // inline keys winning). Without a connection id, or when the list cannot
    // be loaded or lacks the connection, the inline settings alone (with a
    // warning in the log).
    QCoro::Task<HydratedSettings> _hydrate_integration_config(DesktopActionArguments arguments);

    const IntegrationEnvironment& environment() const { return environment_; }

    // The refusal of a call whose address is not the saved connection's
    // service; nothing when no saved connection was used or the addresses
    // agree. `address` is the call's own base or server address.
    std::optional<QString> foreign_service_refusal(const HydratedSettings& settings, const QString& integration_key,
                                                   const QString& address, const QString& action_label,
                                                   const QString& display_name) const;

    // The translated refusal of a `connection_config` that is not an object.
    static QString misconfigured_connection_text();

private:
    IntegrationEnvironment environment_;
};
