#pragma once
// A JSON-RPC 2.0 conversation with an MCP server over HTTP, the way servers
// speak it today: `initialize`, then the `notifications/initialized`
// notification, then requests; the `Mcp-Session-Id` the server hands out is
// kept and sent back, answers may come as a JSON body or as a
// `text/event-stream`, and a 404 for a session the server has dropped starts
// a new session once.
#include "core/integrations/service_http_client.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <stdexcept>

// The server answered, but not with a usable JSON-RPC message.
class McpProtocolError : public std::runtime_error
{
public:
    explicit McpProtocolError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The server answered with a status outside 200..299.
class McpHttpStatusError : public std::runtime_error
{
public:
    McpHttpStatusError(const ServiceHttpResponse& response, const QString& message)
        : std::runtime_error(message.toStdString()), status(response.status)
    {
    }
    int status;
};

class McpHttpSession
{
public:
    static inline const QString PROTOCOL_VERSION = QStringLiteral("2025-03-26");

    // `headers` go with every request (Accept and Content-Type included).
    McpHttpSession(ServiceHttpClient& client, QUrl url, HttpHeaders headers);

    // `initialize` (with `request_id`) and the initialized notification; the
    // server's `initialize` result. Raises for a failed exchange.
    QCoro::Task<Json> initialize(QString request_id = QStringLiteral("init"));

    // One request; its JSON-RPC response object (with `result` or `error`).
    // Initializes first when no session was started.
    QCoro::Task<Json> request(QString request_id, QString method, Json params);

    // Ends the server's session, when it gave one; failures are ignored.
    QCoro::Task<void> close();

    const QString& session_id() const { return session_id_; }

private:
    QCoro::Task<Json> exchange(QString request_id, QString method, Json params);
    QCoro::Task<ServiceHttpResponse> post(Json message);

    ServiceHttpClient& client_;
    QUrl url_;
    HttpHeaders headers_;
    bool initialized_ = false;
    QString session_id_;
    QString protocol_version_;
};

// The JSON-RPC message answering `request_id` in an answer body: the body
// itself for JSON, else the matching `data:` event of an event stream.
// Raises McpProtocolError when there is none.
Json mcp_response_message(const ServiceHttpResponse& response, const QString& request_id);
