/*
 * Tests an external connection before it is used. mcp_connection_test reads the payload into a
 * TestContext holding the URL, key, mode, timeout, auth headers and progress callback, then hands
 * it to one of three probes. The database probe opens a connection on a worker pool, the MCP probe
 * POSTs a JSON-RPC initialize request, and any other mode GETs a service-specific probe URL. HTTP
 * probes that succeed then fetch service metadata. Bad input throws std::invalid_argument.
 * Otherwise the result is a Json verdict with ok, status and message, and logged URLs leave out
 * user info and query.
 */
#include "core/integrations/connection_test.h"

#include "core/integrations/database_connection.h"
#include "core/integrations/database_session.h"
#include "core/integrations/database_statements.h"
#include "core/integrations/mcp_tools.h"
#include "core/integrations/service_metadata.h"
#include "models/integration_records.h"
#include "utils/async/run_on_pool.h"
#include "utils/json_text.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QDeadlineTimer>

#include <cmath>

namespace {

// Timeout bounds in seconds, applied by connection_test_timeout_seconds. A missing value or 0
// means the default.
constexpr int kDefaultTimeoutSeconds = 15;
constexpr int kMinTimeoutSeconds = 5;
constexpr int kMaxTimeoutSeconds = 30;
// Limits for logging and messages: the characters of a body preview, the metadata keys listed, and
// the tool names in the success message.
constexpr int kLoggedBodyChars = 300;
constexpr int kLoggedMetadataKeys = 8;
constexpr int kNamedTools = 12;
// MCP servers may answer with plain JSON or with an event stream, so both are accepted.
const QByteArray kMcpAccept = QByteArrayLiteral("application/json, text/event-stream");

using integration_records::_canonical_integration_key;
using integration_records::_connection_mode;
using integration_records::object_of;

// Reads a member as text. A missing or null member, or an input that is not an object, gives an
// empty string; a string gives its value; any other value gives its JSON text, so a port of 5432
// gives "5432".
QString text_member(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || object[key].is_null()) {
        return {};
    }
    const Json& value = object[key];
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// The callback is optional. When none is set, phases are dropped.
void report(const ConnectionTestProgress& progress, const char* phase, std::optional<Json> details = std::nullopt)
{
    if (progress) {
        progress(QString::fromLatin1(phase), details);
    }
}

QString json_line(const Json& value)
{
    // ensure_ascii is off so non-ASCII text stays readable in the log line.
    JsonTextOptions options;
    options.ensure_ascii = false;
    return jsonText(value, options);
}

// The first characters of an answer for the log, on one line.
QString body_preview(const QByteArray& body)
{
    // Line breaks become spaces so the log entry stays on one line. A 500-character body keeps its
    // first 300 characters followed by "...".
    QString text = QString::fromUtf8(body);
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    text = text.trimmed();
    if (text.size() > kLoggedBodyChars) {
        text = text.left(kLoggedBodyChars) + QStringLiteral("...");
    }
    return text;
}

// Maps a status to its user text. Any status not listed, such as invalid_response, falls back to
// the HTTP message, with `detail` holding the status code.
QString message_for(const QString& status, const QString& detail = {})
{
    if (status == QLatin1String("connected")) return _("Connection verified");
    if (status == QLatin1String("auth_failed")) return _("Authentication failed");
    if (status == QLatin1String("unreachable")) return format_named(_("Service unreachable: {error}"), {{"error", detail}});
    return format_named(_("Unexpected response: HTTP {status}"), {{"status", detail}});
}

// A passing MCP test names the tools the server offers: whether it has the
// one the user wants is what they test it for.
QString mcp_verified_message(const Json& metadata, const QString& failure)
{
    // A failed metadata fetch still counts as connected; the message says the tool list could not
    // be read.
    if (!failure.isEmpty()) {
        return format_named(_("Connection verified, but the list of tools could not be read: {error}"),
                            {{"error", failure}});
    }
    QStringList names;
    for (const QString& name : mcp_tool_names(metadata)) {
        if (!name.isEmpty()) {
            names << name;
        }
    }
    // Empty names are dropped before counting, so a server that lists only unnamed tools gets this
    // message.
    if (names.isEmpty()) {
        return _("Connection verified, but the server offers no tools.");
    }
    // With 15 tools, the first 12 are listed followed by "and 3 more".
    QString listed = names.mid(0, kNamedTools).join(QStringLiteral(", "));
    if (names.size() > kNamedTools) {
        listed = format_named(_("{tools} and {count} more"),
                              {{"tools", listed}, {"count", QString::number(names.size() - kNamedTools)}});
    }
    return format_named(_("Connection verified. Tools found: {tools}."), {{"tools", listed}});
}

// Builds every verdict in this file. ok is true only for the status "connected".
Json outcome(const QString& status, const QString& message)
{
    return Json{{"ok", status == QLatin1String("connected")}, {"status", status.toStdString()},
                {"message", message.toStdString()}};
}

// Lists at most the first eight keys, in the object's iteration order, for the log.
QString metadata_keys(const Json& metadata)
{
    QStringList keys;
    if (metadata.is_object()) {
        for (auto it = metadata.begin(); it != metadata.end() && keys.size() < kLoggedMetadataKeys; ++it) {
            keys << QString::fromStdString(it.key());
        }
    }
    return keys.join(QStringLiteral(", "));
}

// Everything a probe needs, built once by mcp_connection_test and moved into the chosen probe
// coroutine, which then owns it for its whole run.
struct TestContext {
    QString integration_key;
    QString mode;
    QString server_url;
    Json config;
    int timeout_seconds = kDefaultTimeoutSeconds;
    HttpHeaders headers;
    ConnectionTestProgress progress;
    IntegrationEnvironment environment;
};

// Every request gets the same timeout. Redirects are followed, so the probes judge the final
// answer.
ServiceHttpClient::Options client_options(const TestContext& context)
{
    ServiceHttpClient::Options options;
    options.timeout_ms = context.timeout_seconds * 1000;
    options.follow_redirects = true;
    return options;
}

// Fetches the metadata and reports how it went; an empty object when there
// is none or the fetch failed, with the failure's text in `failure_out`
// when given.
QCoro::Task<Json> sync_metadata(const TestContext& context, const QUrl& logged_url, HttpHeaders headers, bool mcp,
                                QString* failure_out = nullptr)
{
    // The metadata fetch gets its own client and a deadline as long as the request timeout,
    // counted from this point.
    report(context.progress, "syncing_metadata");
    ServiceHttpClient client(client_options(context));
    MetadataFetch fetch{client, context.server_url, std::move(headers), context.environment,
                        QDeadlineTimer(qint64(context.timeout_seconds) * 1000)};
    std::optional<Json> metadata;
    QString failure;
    QString failure_type;
    try {
        // mcp selects the MCP metadata fetch; otherwise the service-specific fetch keyed by
        // integration_key is used.
        if (mcp) {
            metadata = co_await _fetch_mcp_service_metadata(fetch);
        } else {
            metadata = co_await _fetch_service_metadata(context.integration_key, fetch);
        }
    } catch (const ServiceHttpError& error) {
        failure = error.message;
        failure_type = error.kind_name();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        failure_type = QStringLiteral("Error");
    }
    // failure_type decides, not failure, so an error with an empty message still counts as failed.
    if (!failure_type.isEmpty()) {
        log_warning(QStringLiteral("MCP connection metadata sync failed"),
                    {{QStringLiteral("integration_key"), context.integration_key},
                     {QStringLiteral("url"), logged_url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)},
                     {QStringLiteral("error_type"), failure_type},
                     {QStringLiteral("error"), failure}});
        report(context.progress, "metadata_sync_failed", Json{{"error", failure.toStdString()}});
        if (failure_out) {
            *failure_out = failure;
        }
        co_return Json::object();
    }
    // A fetch that returns nothing, or a value that is not an object, yields an empty object that
    // is still logged and reported as synced.
    const Json stored = metadata && metadata->is_object() ? *metadata : Json::object();
    log_info(QStringLiteral("MCP connection metadata synced"),
             {{QStringLiteral("integration_key"), context.integration_key},
              {QStringLiteral("url"), logged_url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)},
              {QStringLiteral("keys"), metadata_keys(stored)}});
    report(context.progress, "metadata_synced", stored);
    co_return stored;
}

// Refused on this desktop before anything was sent: the connection's own
// settings cannot be sent as they are. That says nothing about the service,
// so the result is marked `refused` and the caller keeps the status the
// connection had.
Json refused_locally(const TestContext& context, const QString& reason)
{
    log_warning(QStringLiteral("MCP connection test refused locally"),
                {{QStringLiteral("integration_key"), context.integration_key},
                 {QStringLiteral("mode"), context.mode},
                 {QStringLiteral("error"), reason}});
    Json result = outcome(QStringLiteral("unverified"),
                          format_named(_("The connection's own settings are invalid: {error}. Nothing was sent."),
                                       {{"error", reason}}));
    result["refused"] = true;
    return result;
}

Json unreachable(const TestContext& context, const QUrl& url, const ServiceHttpError& error)
{
    // LocalProtocol and InvalidUrl errors are treated as local refusals, not as an unreachable
    // service.
    if (error.kind == ServiceHttpError::Kind::LocalProtocol || error.kind == ServiceHttpError::Kind::InvalidUrl) {
        return refused_locally(context, error.message);
    }
    log_warning(QStringLiteral("MCP connection test unreachable"),
                {{QStringLiteral("integration_key"), context.integration_key},
                 {QStringLiteral("mode"), context.mode},
                 {QStringLiteral("url"), url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)},
                 {QStringLiteral("error_type"), error.kind_name()},
                 {QStringLiteral("error"), error.message}});
    return outcome(QStringLiteral("unreachable"), message_for(QStringLiteral("unreachable"), error.message));
}

void log_response(const TestContext& context, const QUrl& url, const ServiceHttpResponse& response)
{
    log_info(QStringLiteral("MCP connection test response"),
             {{QStringLiteral("integration_key"), context.integration_key},
              {QStringLiteral("mode"), context.mode},
              {QStringLiteral("url"), url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)},
              {QStringLiteral("status"), QString::number(response.status)},
              {QStringLiteral("body"), body_preview(response.body)}});
}

// The verdict on an answer that is not a success.
Json rejected(const TestContext& context, const QUrl& url, int status)
{
    // 401 or 403 gives auth_failed with "Authentication failed". Any other status, such as 500,
    // gives invalid_response with "Unexpected response: HTTP 500".
    const QString verdict = status == 401 || status == 403 ? QStringLiteral("auth_failed")
                                                           : QStringLiteral("invalid_response");
    Json result = outcome(verdict, message_for(verdict, QString::number(status)));
    result["http_status"] = status;
    log_warning(QStringLiteral("MCP connection test completed"),
                {{QStringLiteral("integration_key"), context.integration_key},
                 {QStringLiteral("url"), url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)},
                 {QStringLiteral("result"), json_line(result)}});
    return result;
}

QCoro::Task<Json> test_mcp(TestContext context)
{
    // Accept and Content-Type are set first, and the connection's own headers, including auth, are
    // applied on top of them.
    HttpHeaders headers{{QByteArrayLiteral("Accept"), kMcpAccept},
                        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    for (const auto& [name, value] : context.headers) {
        set_http_header(headers, name, value);
    }
    const QUrl url(context.server_url);
    // Whatever response->ok() accepts counts as connected. The answer's body is only logged, not
    // parsed.
    const Json initialize = {
        {"jsonrpc", "2.0"},
        {"id", "test"},
        {"method", "initialize"},
        {"params",
         {{"protocolVersion", "2024-11-05"},
          {"capabilities", Json::object()},
          {"clientInfo", {{"name", "Zentrova Desktop"}, {"version", "1.0"}}}}}};
    ServiceHttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = url;
    request.headers = headers;
    request.body = QByteArray::fromStdString(initialize.dump());
    std::optional<ServiceHttpResponse> response;
    {
        ServiceHttpClient client(client_options(context));
        try {
            response = co_await client.send(std::move(request));
        } catch (const ServiceHttpError& error) {
            co_return unreachable(context, url, error);
        }
    }
    log_response(context, url, *response);
    if (!response->ok()) {
        co_return rejected(context, url, response->status);
    }
    report(context.progress, "connected");
    QString metadata_failure;
    // The metadata fetch sends the same headers as the initialize request, so it is authenticated
    // the same way.
    const Json metadata = co_await sync_metadata(context, url, headers, true, &metadata_failure);
    Json result = outcome(QStringLiteral("connected"), mcp_verified_message(metadata, metadata_failure));
    result["http_status"] = response->status;
    result["service_metadata"] = metadata;
    log_info(QStringLiteral("MCP connection test completed"),
             {{QStringLiteral("integration_key"), context.integration_key},
              {QStringLiteral("url"), url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)},
              {QStringLiteral("ok"), QStringLiteral("true")}});
    co_return result;
}

QCoro::Task<Json> test_rest(TestContext context)
{
    // The probe URL depends on integration_key. Both the server URL and the probe URL are logged
    // without credentials or query.
    const QUrl probe = _resolve_connection_probe_url(context.integration_key, context.server_url, context.environment);
    log_info(QStringLiteral("MCP connection test probe resolved"),
             {{QStringLiteral("integration_key"), context.integration_key},
              {QStringLiteral("mode"), context.mode},
              {QStringLiteral("server_url"), QUrl(context.server_url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)},
              {QStringLiteral("probe_url"), probe.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)}});
    std::optional<ServiceHttpResponse> response;
    {
        ServiceHttpClient client(client_options(context));
        try {
            response = co_await client.get(probe, context.headers);
        } catch (const ServiceHttpError& error) {
            co_return unreachable(context, probe, error);
        }
    }
    log_response(context, probe, *response);
    // A redirect that was not followed further still answered.
    if (response->status < 200 || response->status > 399) {
        Json result = rejected(context, probe, response->status);
        result["probe_url"] = probe.toString().toStdString();
        co_return result;
    }
    report(context.progress, "connected");
    // A metadata failure is only logged and reported here. The verdict stays connected with the
    // standard message.
    const Json metadata = co_await sync_metadata(context, probe, context.headers, false);
    Json result = outcome(QStringLiteral("connected"), message_for(QStringLiteral("connected")));
    result["http_status"] = response->status;
    result["probe_url"] = probe.toString().toStdString();
    result["service_metadata"] = metadata;
    log_info(QStringLiteral("MCP connection test completed"),
             {{QStringLiteral("integration_key"), context.integration_key},
              {QStringLiteral("probe_url"), probe.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)},
              {QStringLiteral("ok"), QStringLiteral("true")},
              {QStringLiteral("status"), QStringLiteral("connected")},
              {QStringLiteral("http_status"), QString::number(response->status)},
              {QStringLiteral("provider"), text_member(metadata, "provider")},
              {QStringLiteral("projects"),
               QString::number(metadata.contains("projects") && metadata["projects"].is_array()
                                   ? metadata["projects"].size()
                                   : 0)}});
    co_return result;
}

QCoro::Task<Json> test_database(TestContext context)
{
    // Host, port and the other target fields come from config.database. Username and password come
    // from the top level of config, where a non-empty username or password is used before
    // basic_username or basic_password.
    const Json database = object_of(context.config, "database");
    const auto first_filled = [&](const char* a, const char* b) {
        const QString first = text_member(context.config, a);
        return first.isEmpty() ? text_member(context.config, b) : first;
    };
    DatabaseTarget target;
    target.provider = _canonical_integration_key(context.integration_key);
    target.host = text_member(database, "host");
    target.port = text_member(database, "port");
    target.database = text_member(database, "database");
    target.driver = text_member(database, "driver");
    // ssl_mode is set only when the key holds a non-null value.
    if (database.contains("ssl_mode") && !database["ssl_mode"].is_null()) {
        target.ssl_mode = text_member(database, "ssl_mode");
    }
    // "True", " yes ", "1" and a JSON true, which is read as the text "true", all turn trust on.
    // Anything else, including a missing key, leaves it off.
    const QString trust = text_member(database, "trust_server_certificate").trimmed().toLower();
    target.trust_server_certificate =
        trust == QLatin1String("true") || trust == QLatin1String("yes") || trust == QLatin1String("1");
    target.username = first_filled("username", "basic_username");
    target.password = first_filled("password", "basic_password");
    // The driver's connect timeout reuses the clamped test timeout.
    target.connect_timeout_seconds = context.timeout_seconds;

    QString failure;
    QString failure_type;
    try {
        // The connection check runs on database_pool. Composing the spec can already throw
        // DatabaseValueError, before anything is started.
        const DatabaseConnectionSpec spec = compose_database_connection(target, DatabaseWording::ConnectionTest);
        // Started in a statement of its own: g++ 12 destroys the temporaries
        // of a co_await expression twice.
        QCoro::Task<void> job = runOnPool(database_pool(), [spec] { check_database_connection(spec); });
        co_await std::move(job);
    } catch (const DatabaseDriverMissing& error) {
        failure = QStringLiteral("the database driver for %1 is missing on this desktop (%2)")
                      .arg(target.provider, QString::fromUtf8(error.what()));
        failure_type = QStringLiteral("DriverMissing");
    } catch (const DatabaseError& error) {
        failure = QString::fromUtf8(error.what());
        failure_type = error.kind();
    } catch (const DatabaseValueError& error) {
        // The connection cannot even be described to the driver.
        co_return refused_locally(context, QString::fromUtf8(error.what()));
    }
    if (!failure_type.isEmpty()) {
        log_warning(QStringLiteral("Database connection test failed"),
                    {{QStringLiteral("integration_key"), context.integration_key},
                     {QStringLiteral("error_type"), failure_type},
                     {QStringLiteral("error"), failure}});
        co_return outcome(QStringLiteral("unreachable"),
                          format_named(_("Database connection failed: {error}"), {{"error", failure}}));
    }
    // There is no metadata step here. The same phases as in the other probes are reported, with
    // empty metadata.
    report(context.progress, "connected");
    report(context.progress, "metadata_synced", Json::object());
    const Json result = outcome(QStringLiteral("connected"), _("Database connection verified"));
    log_info(QStringLiteral("Database connection test completed"),
             {{QStringLiteral("result"), json_line(result)}, {QStringLiteral("integration_key"), context.integration_key}});
    co_return result;
}

}  // namespace

// Accepts an integer, a finite float (truncated) or a whole-number string; a null or missing value
// means the default. Missing, 0 or 0.5 gives 15, 2 gives 5, "20" gives 20, and 90.7 gives 30. Text
// that is not a number, booleans, arrays and non-finite floats throw. A config that is not an
// object uses the default.
int connection_test_timeout_seconds(const Json& connection_config)
{
    const Json value = connection_config.is_object() ? connection_config.value("timeout_seconds", Json()) : Json();
    qint64 seconds = 0;
    if (value.is_null()) {
        seconds = 0;
    } else if (value.is_number_integer() || value.is_number_unsigned()) {
        seconds = value.get<qint64>();
    } else if (value.is_number_float() && std::isfinite(value.get<double>())) {
        seconds = qint64(value.get<double>());
    } else if (value.is_string()) {
        bool ok = false;
        seconds = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (!ok) {
            throw std::invalid_argument("timeout_seconds must be a whole number of seconds");
        }
    } else {
        throw std::invalid_argument("timeout_seconds must be a whole number of seconds");
    }
    if (seconds == 0) {
        return kDefaultTimeoutSeconds;
    }
    return int(std::clamp<qint64>(seconds, kMinTimeoutSeconds, kMaxTimeoutSeconds));
}

// Custom headers from config.headers are set first and the auth header after them. Entries with an
// empty name or a null value are skipped, and non-string values are sent as their JSON text.
HttpHeaders _build_external_connection_headers(const QString& integration_key, const QString& auth_type,
                                               const Json& connection_config)
{
    HttpHeaders headers;
    const Json custom = object_of(connection_config, "headers");
    for (auto it = custom.begin(); it != custom.end(); ++it) {
        if (!it.key().empty() && !it.value().is_null()) {
            const QString value = it.value().is_string() ? QString::fromStdString(it.value().get<std::string>())
                                                         : QString::fromStdString(it.value().dump());
            set_http_header(headers, QByteArray::fromStdString(it.key()), value.toUtf8());
        }
    }
    // The token header depends on the key: gitlab uses PRIVATE-TOKEN, figma uses X-Figma-Token,
    // and every other key uses Authorization with "Bearer ". An empty token adds no header.
    if (auth_type == QLatin1String("bearer")) {
        const QString token = text_member(connection_config, "bearer_token").trimmed();
        if (!token.isEmpty()) {
            if (integration_key == QLatin1String("gitlab")) {
                set_http_header(headers, QByteArrayLiteral("PRIVATE-TOKEN"), token.toUtf8());
            } else if (integration_key == QLatin1String("figma")) {
                set_http_header(headers, QByteArrayLiteral("X-Figma-Token"), token.toUtf8());
            } else {
                set_http_header(headers, QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8());
            }
        }
    } else if (auth_type == QLatin1String("basic")) {
        // Tries the basic_ key before the plain one. The first key that is present and not null
        // wins, even if its text is empty. A header is added only when both a user and a password
        // are found, as "Basic " followed by the base64 of user, colon and password.
        const auto pick = [&](const char* first, const char* second) -> std::optional<QString> {
            for (const char* key : {first, second}) {
                if (connection_config.is_object() && connection_config.contains(key) &&
                    !connection_config[key].is_null()) {
                    return text_member(connection_config, key);
                }
            }
            return std::nullopt;
        };
        const std::optional<QString> user = pick("basic_username", "username");
        const std::optional<QString> password = pick("basic_password", "password");
        if (user && password) {
            set_http_header(headers, QByteArrayLiteral("Authorization"),
                            "Basic " + (user->toUtf8() + ':' + password->toUtf8()).toBase64());
        }
    }
    return headers;
}

QUrl _resolve_connection_probe_url(const QString& integration_key, const QString& server_url,
                                   const IntegrationEnvironment& environment)
{
    // Trailing slashes are removed and exactly one is added back, because QUrl::resolved would
    // otherwise replace the last path segment instead of appending to it. A server URL ending in
    // /jira/ yields .../jira/rest/api/2/myself.
    const auto under = [&](const QString& path) {
        QString base = server_url;
        while (base.endsWith(u'/')) {
            base.chop(1);
        }
        return QUrl(base + u'/').resolved(QUrl(path));
    };
    // Removes trailing slashes from a configured API base so that the appended path starts with a
    // single slash.
    const auto api_base = [](QString base) {
        while (base.endsWith(u'/')) {
            base.chop(1);
        }
        return base;
    };
    if (integration_key == QLatin1String("figma")) {
        return QUrl(api_base(environment.figma_api_base) + QStringLiteral("/v1/me"));
    }
    if (integration_key == QLatin1String("jira")) {
        return under(QStringLiteral("rest/api/2/myself"));
    }
    if (integration_key == QLatin1String("confluence")) {
        return under(QStringLiteral("rest/api/user/current"));
    }
    if (integration_key == QLatin1String("github")) {
        const QString host = QUrl(server_url).authority().toLower();
        if (host == QLatin1String("github.com") || host == QLatin1String("www.github.com")) {
            return QUrl(api_base(environment.github_api_base) + QStringLiteral("/user"));
        }
        return under(QStringLiteral("api/v3/user"));
    }
    if (integration_key == QLatin1String("gitlab")) {
        return under(QStringLiteral("api/v4/user"));
    }
    // Any other key probes the server URL itself.
    return QUrl(server_url);
}

// Produces a header summary for the logs. Every value is masked as ***, and an Authorization
// header keeps only its Bearer or Basic scheme word.
QString _safe_headers_summary(const HttpHeaders& headers)
{
    QStringList parts;
    for (const auto& [name, value] : headers) {
        QString shown = QStringLiteral("***");
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0) {
            if (value.startsWith("Bearer ")) {
                shown = QStringLiteral("Bearer ***");
            } else if (value.startsWith("Basic ")) {
                shown = QStringLiteral("Basic ***");
            }
        }
        parts << QString::fromLatin1(name) + u'=' + shown;
    }
    return parts.join(QStringLiteral(", "));
}

// Throws std::invalid_argument for an empty URL or an unusable timeout, and outside database mode
// for a URL that is not an http or https address with a host. All of these checks run before
// "connecting" is reported.
QCoro::Task<Json> mcp_connection_test(Json payload, ConnectionTestProgress progress, IntegrationEnvironment environment)
{
    TestContext context;
    context.server_url = text_member(payload, "server_url").trimmed();
    if (context.server_url.isEmpty()) {
        throw std::invalid_argument(_("Service URL is required").toStdString());
    }
    // The key is lowercased so that the comparisons in header building and probe resolution match
    // whatever case was typed.
    context.integration_key = text_member(payload, "integration_key").trimmed().toLower();
    context.mode = _connection_mode(payload);
    context.config = object_of(payload, "connection_config");
    const QString auth_type = text_member(payload, "auth_type").trimmed().toLower();
    context.timeout_seconds = connection_test_timeout_seconds(context.config);
    // A missing auth_type is passed as "none", which adds no auth header.
    context.headers = _build_external_connection_headers(context.integration_key,
                                                         auth_type.isEmpty() ? QStringLiteral("none") : auth_type,
                                                         context.config);
    context.progress = std::move(progress);
    context.environment = std::move(environment);
    // Database mode skips the HTTP URL check, because its probe reads the host and port from
    // config.database instead of server_url.
    const bool database = context.mode == QLatin1String("database");
    if (!database) {
        // StrictMode makes malformed URLs invalid instead of letting tolerant parsing fix them up.
        const QUrl url(context.server_url, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
            url.host().isEmpty()) {
            throw std::invalid_argument(
                QStringLiteral("Invalid service URL: %1").arg(url.toString(QUrl::RemoveUserInfo)).toStdString());
        }
    }
    log_info(QStringLiteral("MCP connection test started"),
             {{QStringLiteral("integration_key"), context.integration_key},
              {QStringLiteral("mode"), context.mode},
              {QStringLiteral("server_url"), QUrl(context.server_url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)},
              {QStringLiteral("auth_type"), auth_type.isEmpty() ? QStringLiteral("none") : auth_type},
              {QStringLiteral("timeout"), QString::number(context.timeout_seconds)},
              {QStringLiteral("headers"), _safe_headers_summary(context.headers)}});
    report(context.progress, "connecting");
    if (database) {
        co_return co_await test_database(std::move(context));
    }
    // Modes accepted by is_mcp_mode go to the MCP probe; every other mode is probed as REST.
    if (integration_records::is_mcp_mode(context.mode)) {
        co_return co_await test_mcp(std::move(context));
    }
    co_return co_await test_rest(std::move(context));
}
