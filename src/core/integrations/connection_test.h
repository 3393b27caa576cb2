#pragma once
// The desktop's own test of a service connection before it is saved: a
// database gets "SELECT 1" on a worker thread, an MCP server an
// `initialize` request, a REST service a GET of the endpoint that describes
// the signed-in account. A successful MCP or REST test also fetches the
// service's metadata (tools, projects, repositories, ...), which the
// connection then stores. Nothing goes through the product's backend.
//
// Progress is reported in phases: "connecting", "connected",
// "syncing_metadata", "metadata_synced" (with the metadata) and
// "metadata_sync_failed" (with {"error": text}).
#include "core/integrations/desktop_integration_actions.h"
#include "core/integrations/service_http_client.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

using ConnectionTestProgress = std::function<void(const QString& phase, const std::optional<Json>& details)>;

// The ConnectionTestResult of `payload` (a connection record as the
// connection dialog builds it): {"ok", "status", "message", and for MCP and
// REST tests that got an answer "http_status", for REST tests "probe_url",
// for connected MCP and REST tests "service_metadata"}. Raises for a payload
// without a server address ("Service URL is required"), an address that is
// not a URL, or a time-out that is not a whole number.
QCoro::Task<Json> mcp_connection_test(Json payload, ConnectionTestProgress progress = {},
                                      IntegrationEnvironment environment = IntegrationEnvironment::from_config());

// The headers sent to the service: custom headers, then the auth header
// (Bearer, GitLab's PRIVATE-TOKEN, Figma's X-Figma-Token, or Basic) over a
// custom one of the same name.
HttpHeaders _build_external_connection_headers(const QString& integration_key, const QString& auth_type,
                                               const Json& connection_config);

// Where a REST connection is probed.
QUrl _resolve_connection_probe_url(const QString& integration_key, const QString& server_url,
                                   const IntegrationEnvironment& environment);

// "Name=***" for every header; Authorization keeps its scheme ("Bearer ***").
QString _safe_headers_summary(const HttpHeaders& headers);

// `timeout_seconds` of the settings: 15 s when absent or 0, within 5..30 s.
int connection_test_timeout_seconds(const Json& connection_config);
