/*
 * Serves a small MCP endpoint from a loopback HTTP server and sends every request through one
 * handler. The handler answers initialize, tools/list, tools/call and notifications according to
 * the chosen Mode. It shares state with the test: the mode, the tool list, pagination, the session
 * count and the forgotten sessions, all of which a test may change between requests. answer wraps
 * each JSON-RPC message as plain JSON or inside an event stream. methods reads the recorded
 * requests back, so a test can check the order of calls.
 */
#pragma once
// A stand-in MCP server on loopback (JSON-RPC over HTTP) for the tests of
// the MCP action and the MCP metadata: it lists and calls two tools and can
// answer as servers do in the wild.
#include "support/loopback_http_server.h"
#include "utils/json.h"

#include <QUuid>

class McpStandin
{
public:
    enum class Mode {
        Json,             // plain JSON answers, no session
        EventStream,      // every answer as a text/event-stream
        SessionRequired,  // a session from `initialize`, required afterwards
        AuthRequired,     // 401 without "Authorization: Bearer secret"
        RpcError,         // tools/call answers a JSON-RPC error
        Slow,             // tools/call never answers
        Dropped,          // tools/call hangs up halfway through its answer
        Redirect,         // every request answered 307 to another address
    };

    // The server's handler captures this, so every request sees the current mode and fields.
    explicit McpStandin(Mode mode = Mode::Json)
        : mode(mode), server([this](const LoopbackHttpServer::Request& request) { return handle(request); })
    {
    }

    QString url() const { return server.baseUrl() + QStringLiteral("/mcp"); }
    // The JSON-RPC methods received, in order ("DELETE" for a session end).
    QStringList methods() const
    {
        // Requests other than POST are listed by their HTTP method. A POST whose body is not a
        // JSON object, or that has no method, adds an empty string, so the positions still line up
        // with the requests.
        QStringList list;
        for (const auto& request : server.requests()) {
            if (request.method != "POST") {
                list << QString::fromLatin1(request.method);
                continue;
            }
            // Parsing with exceptions turned off turns a malformed body into a discarded value,
            // which is not an object.
            const Json body = Json::parse(request.body.toStdString(), nullptr, false);
            list << QString::fromStdString(body.is_object() ? body.value("method", std::string()) : std::string());
        }
        return list;
    }

    Mode mode;
    // Sessions the server forgets: a request with such an id gets 404.
    QStringList forgotten_sessions;
    // The next session handed out is forgotten at once.
    bool forget_next_session = false;
    int sessions_started = 0;
    Json tools = Json::array({
        {{"name", "search"}, {"description", "Finds things"}, {"inputSchema", {{"type", "object"}}}},
        {{"name", "fail"}, {"description", "Always fails"}},
    });
    // tools/list serves `tools` one tool a page, with cursors.
    bool paginate = false;
    LoopbackHttpServer server;

private:
    LoopbackHttpServer::Response answer(const Json& message) const
    {
        LoopbackHttpServer::Response response;
        if (mode == Mode::EventStream) {
            response.headers.append(QPair<QByteArray, QByteArray>("Content-Type", "text/event-stream"));
            // The stream first carries a progress notification with no id, so a client must skip
            // it and take the second event as the reply.
            response.body = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n"
                            "event: message\ndata: " +
                            QByteArray::fromStdString(message.dump()) + "\n\n";
        } else {
            response.body = QByteArray::fromStdString(message.dump());
        }
        return response;
    }

    LoopbackHttpServer::Response handle(const LoopbackHttpServer::Request& request)
    {
        LoopbackHttpServer::Response response;
        // The redirect and auth checks come first, so in those modes even initialize and DELETE
        // are refused.
        if (mode == Mode::Redirect) {
            response.status = 307;
            response.headers.append(QPair<QByteArray, QByteArray>("Location", "http://127.0.0.1:9/elsewhere"));
            return response;
        }
        if (mode == Mode::AuthRequired && request.header("Authorization") != "Bearer secret") {
            response.status = 401;
            response.body = R"({"error": "unauthorized"})";
            return response;
        }
        const QByteArray session = request.header("Mcp-Session-Id");
        // A session end gets 204 whatever its session header, even in SessionRequired mode,
        // because this check comes before the session checks.
        if (request.method == "DELETE") {
            response.status = 204;
            response.body.clear();
            return response;
        }
        const Json message = Json::parse(request.body.toStdString(), nullptr, false);
        const std::string method = message.is_object() ? message.value("method", std::string()) : std::string();
        const Json id = message.is_object() ? message.value("id", Json()) : Json();
        if (method == "initialize") {
            ++sessions_started;
            LoopbackHttpServer::Response initialized =
                answer({{"jsonrpc", "2.0"},
                        {"id", id},
                        {"result",
                         {{"protocolVersion", "2025-03-26"},
                          {"capabilities", {{"tools", Json::object()}}},
                          {"serverInfo", {{"name", "standin"}, {"version", "1"}}}}}});
            // Each initialize hands out a fresh id. std::exchange clears forget_next_session, so
            // only the session from this one initialize is forgotten.
            if (mode == Mode::SessionRequired) {
                const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                initialized.headers.append(QPair<QByteArray, QByteArray>("Mcp-Session-Id", id.toLatin1()));
                if (std::exchange(forget_next_session, false)) {
                    forgotten_sessions << id;
                }
            }
            return initialized;
        }
        // initialize is answered before these checks, so it never needs a session. Every later
        // request needs the header: it gets 400 when the header is missing and 404 when the id was
        // forgotten.
        if (mode == Mode::SessionRequired) {
            if (session.isEmpty()) {
                response.status = 400;
                response.body = R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"Bad Request: No valid session ID provided"}})";
                return response;
            }
            if (forgotten_sessions.contains(QString::fromLatin1(session))) {
                response.status = 404;
                response.body = R"({"jsonrpc":"2.0","error":{"code":-32001,"message":"Session not found"}})";
                return response;
            }
        }
        if (method == "notifications/initialized") {
            response.status = 202;
            response.body.clear();
            return response;
        }
        if (method == "tools/list") {
            if (!paginate) {
                return answer({{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"tools", tools}}}});
            }
            const Json params = message.value("params", Json::object());
            // The cursor is the decimal index of the next tool. With the two default tools, the
            // first page carries tools[0] and nextCursor "1", and the second carries tools[1] with
            // no cursor.
            const size_t page = params.contains("cursor") ? std::stoul(params["cursor"].get<std::string>()) : 0;
            Json result = {{"tools", Json::array({tools.at(page)})}};
            if (page + 1 < tools.size()) {
                result["nextCursor"] = std::to_string(page + 1);
            }
            return answer({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
        }
        if (method == "tools/call") {
            if (mode == Mode::Slow) {
                // Per the Mode description, a held response never answers, which leaves the client
                // waiting.
                response.hold = true;
                return response;
            }
            if (mode == Mode::Dropped) {
                // The body is cut after 20 bytes, halfway through the JSON, so the client gets
                // neither a complete message nor a matching id.
                response.body = R"({"jsonrpc": "2.0", "id": "x", "result": {"content": [{"type": "text"}]}})";
                response.cut_after = 20;
                return response;
            }
            if (mode == Mode::RpcError) {
                return answer({{"jsonrpc", "2.0"},
                               {"id", id},
                               {"error", {{"code", -32602}, {"message", "Unknown tool: search"}}}});
            }
            const Json params = message.value("params", Json::object());
            const std::string name = params.value("name", std::string());
            const bool failing = name == "fail";
            if (name == "strict") {
                // Arguments the tool's schema turns down, as servers that
                // answer every tool failure with a result report them.
                return answer({{"jsonrpc", "2.0"},
                               {"id", id},
                               {"result",
                                {{"content", Json::array({{{"type", "text"},
                                                           {"text", "MCP error -32602: Input validation error: "
                                                                    "Invalid arguments for tool strict"}}})},
                                 {"isError", true}}}});
            }
            // Any other tool name succeeds and echoes its arguments as compact JSON after "found:
            // ". The tool fail reports isError with the text "it failed".
            return answer({{"jsonrpc", "2.0"},
                           {"id", id},
                           {"result",
                            {{"content", Json::array({{{"type", "text"},
                                                       {"text", failing ? "it failed" : "found: " + params.value(
                                                                                  "arguments", Json::object())
                                                                                                     .dump()}}})},
                             {"isError", failing}}}});
        }
        // Unknown methods get JSON-RPC error -32601 under the request's own id.
        return answer({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32601}, {"message", "Method not found"}}}});
    }
};
