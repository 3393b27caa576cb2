/*
 * Frames JSON-RPC messages, picks the answer to a given request id out of a plain JSON or
 * event-stream body, and keeps per-session state for McpHttpSession. initialize clears the session
 * id and the protocol version, then refills them from the answer's Mcp-Session-Id header and its
 * result. post attaches both to every later request. request initializes lazily, then calls
 * exchange, which posts the message and extracts the reply through mcp_response_message. close
 * sends a DELETE carrying the session id.
 */
#include "core/integrations/mcp_http_session.h"

#include "core/integrations/integration_action_support.h"

namespace {

const QByteArray kSessionHeader = QByteArrayLiteral("Mcp-Session-Id");
const QByteArray kVersionHeader = QByteArrayLiteral("MCP-Protocol-Version");

// A null QString id omits "id" and so makes a notification. An empty but non-null QString still
// writes "id": "".
Json jsonrpc(const QString& id, const QString& method, Json params)
{
    Json message = {{"jsonrpc", "2.0"}};
    if (!id.isNull()) {
        message["id"] = id.toStdString();
    }
    message["method"] = method.toStdString();
    message["params"] = std::move(params);
    return message;
}

// Only responses count: an object with an id and no method. A request the server sends back
// carries a method and is skipped. A non-string id is compared through its JSON text, so the
// number 7 matches "7".
bool answers(const Json& message, const QString& request_id)
{
    if (!message.is_object() || !message.contains("id") || message.contains("method")) {
        return false;
    }
    const Json& id = message["id"];
    return id.is_string() ? QString::fromStdString(id.get<std::string>()) == request_id
                          : QString::fromStdString(id.dump()) == request_id;
}

// The `data:` payloads of an event stream, one per event.
QList<QByteArray> event_payloads(const QByteArray& body)
{
    QList<QByteArray> payloads;
    QByteArray current;
    bool has_data = false;
    QByteArray normalised = body;
    // CRLF is replaced before bare CR. In the other order, each CRLF would become two newlines and
    // the extra blank line would end events early.
    normalised.replace("\r\n", "\n").replace('\r', '\n');
    for (const QByteArray& line : normalised.split('\n')) {
        // A blank line ends an event, and an event without data lines yields nothing. Fields such
        // as event: and id:, and comment lines, are ignored.
        if (line.isEmpty()) {
            if (has_data) payloads << current;
            current.clear();
            has_data = false;
        } else if (line.startsWith("data:")) {
            // Drops "data:" and at most one following space. Several data lines join with
            // newlines, so "data: {\"a\":" followed by "data:1}" gives "{\"a\":\n1}".
            QByteArray data = line.mid(5);
            if (data.startsWith(' ')) data.remove(0, 1);
            if (has_data) current += '\n';
            current += data;
            has_data = true;
        }
    }
    // A last event without a trailing blank line is still returned.
    if (has_data) payloads << current;
    return payloads;
}

QString status_text(const ServiceHttpResponse& response, const QUrl& url)
{
    QString text = QStringLiteral("HTTP %1").arg(response.status);
    const QString reason = response.reason_phrase();
    if (!reason.isEmpty()) {
        text += u' ' + reason;
    }
    return text + QStringLiteral(" from ") + loggable_url(url);
}

}  // namespace

Json mcp_response_message(const ServiceHttpResponse& response, const QString& request_id)
{
    // Each event is parsed leniently, and unparsable or non-matching events are skipped. The first
    // answering message wins. If none answers, the error text is the same as for a bad JSON body.
    if (response.media_type() == QLatin1String("text/event-stream")) {
        for (const QByteArray& payload : event_payloads(response.body)) {
            const Json message = Json::parse(payload.constData(), payload.constData() + payload.size(), nullptr,
                                             false);
            if (answers(message, request_id)) {
                return message;
            }
        }
        throw McpProtocolError(QStringLiteral("server returned non-JSON response."));
    }
    const Json message = Json::parse(response.body.constData(), response.body.constData() + response.body.size(),
                                     nullptr, false);
    if (message.is_discarded()) {
        throw McpProtocolError(QStringLiteral("server returned non-JSON response."));
    }
    // Within a batch array, the matching entry is returned. Otherwise the parsed body comes back
    // as it is, and for a single object its id is not compared.
    if (message.is_array()) {
        for (const Json& entry : message) {
            if (answers(entry, request_id)) {
                return entry;
            }
        }
    }
    return message;
}

McpHttpSession::McpHttpSession(ServiceHttpClient& client, QUrl url, HttpHeaders headers)
    : client_(client), url_(std::move(url)), headers_(std::move(headers))
{
}

// Works on a copy of headers_, adding the session and version headers only once each is known.
QCoro::Task<ServiceHttpResponse> McpHttpSession::post(Json message)
{
    ServiceHttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = url_;
    request.headers = headers_;
    if (!session_id_.isEmpty()) {
        set_http_header(request.headers, kSessionHeader, session_id_.toUtf8());
    }
    if (!protocol_version_.isEmpty()) {
        set_http_header(request.headers, kVersionHeader, protocol_version_.toUtf8());
    }
    request.body = QByteArray::fromStdString(message.dump());
    co_return co_await client_.send(std::move(request));
}

QCoro::Task<Json> McpHttpSession::initialize(QString request_id)
{
    // Cleared before posting, so the initialize request carries neither header from an earlier
    // session.
    session_id_.clear();
    protocol_version_.clear();
    const Json params = {{"protocolVersion", PROTOCOL_VERSION.toStdString()},
                         {"capabilities", Json::object()},
                         {"clientInfo", {{"name", "Zentrova Desktop"}, {"version", "1.0"}}}};
    const ServiceHttpResponse answer = co_await post(jsonrpc(request_id, QStringLiteral("initialize"), params));
    if (!answer.ok()) {
        throw McpHttpStatusError(answer, status_text(answer, url_));
    }
    if (const auto session = answer.header(kSessionHeader)) {
        session_id_ = QString::fromUtf8(session->trimmed());
    }
    Json result = Json::object();
    try {
        const Json message = mcp_response_message(answer, request_id);
        if (message.is_object() && message.contains("result") && message["result"].is_object()) {
            result = message["result"];
            const Json version = result.value("protocolVersion", Json());
            if (version.is_string()) {
                protocol_version_ = QString::fromStdString(version.get<std::string>());
            }
        }
    } catch (const McpProtocolError&) {
        // Some servers answer `initialize` with an empty body; their later
        // answers still count.
    }
    // Set even when the result stayed empty. The notification's status is not checked.
    initialized_ = true;
    // The notification's answer (202 Accepted, normally) carries nothing.
    const Json notification = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
    // session_id_ and protocol_version_ are already set at this point, so the notification carries
    // both.
    co_await post(notification);
    co_return result;
}

// A non-2xx status raises McpHttpStatusError. Extraction may raise McpProtocolError.
QCoro::Task<Json> McpHttpSession::exchange(QString request_id, QString method, Json params)
{
    const ServiceHttpResponse answer = co_await post(jsonrpc(request_id, method, params));
    if (!answer.ok()) {
        throw McpHttpStatusError(answer, status_text(answer, url_));
    }
    co_return mcp_response_message(answer, request_id);
}

QCoro::Task<Json> McpHttpSession::request(QString request_id, QString method, Json params)
{
    // Lazy initialization uses the default request id "init".
    if (!initialized_) {
        co_await initialize();
    }
    // Captured before the exchange, because a 404 is retried only when a session id was actually
    // sent. The second exchange below sits outside the try, so a repeated 404 propagates instead
    // of looping.
    const bool had_session = !session_id_.isEmpty();
    try {
        co_return co_await exchange(request_id, method, params);
    } catch (const McpHttpStatusError& error) {
        // A server that forgot our session answers 404: start a new one, once.
        if (error.status != 404 || !had_session) {
            throw;
        }
    }
    co_await initialize();
    co_return co_await exchange(request_id, method, params);
}

QCoro::Task<void> McpHttpSession::close()
{
    if (session_id_.isEmpty()) {
        co_return;
    }
    ServiceHttpRequest request;
    request.method = QByteArrayLiteral("DELETE");
    request.url = url_;
    request.headers = headers_;
    set_http_header(request.headers, kSessionHeader, session_id_.toUtf8());
    // Cleared before sending, so the local session ends even when the DELETE fails. Only
    // std::exception is caught.
    session_id_.clear();
    try {
        co_await client_.send(std::move(request));
    } catch (const std::exception&) {
        // The session ends on the server's own schedule then.
    }
}
