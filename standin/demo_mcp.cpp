/*
 * Turns one parsed JSON-RPC message into an HTTP status and a JSON body for the demo MCP endpoint.
 * answerDemoMcp checks the envelope and lets messages without an id through as notifications. It
 * then dispatches on the method: initialize, tools/list, or tools/call, which runs one of two
 * built-in tools. The helpers in the anonymous namespace only build envelopes: rpcResult and
 * rpcError for the reply, and textContent for a tool's text result. No state is kept between
 * calls.
 */
#include "standin/demo_mcp.h"

namespace standin {

namespace {

std::string textMember(const Json& object, const char* key, const std::string& fallback = {})
{
    const auto found = object.find(key);
    // A missing key and a non-string value both give the fallback. So a numeric method reads as
    // empty and ends in Method not found.
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

Json rpcResult(const Json& id, Json result)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json rpcError(const Json& id, int code, const std::string& message)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

Json textContent(const std::string& text, bool isError = false)
{
    return {{"content", Json::array({{{"type", "text"}, {"text", text}}})}, {"isError", isError}};
}

Json tools()
{
    return Json::array({
        {{"name", "echo"},
         {"description", "Answers the text it was given."},
         {"inputSchema", {{"type", "object"}, {"properties", {{"text", {{"type", "string"}}}}}}}},
        {{"name", "add"},
         {"description", "Adds two numbers."},
         {"inputSchema",
          {{"type", "object"}, {"properties", {{"a", {{"type", "number"}}}, {"b", {{"type", "number"}}}}}}}},
    });
}

} // namespace

DemoMcpAnswer answerDemoMcp(const Json& message)
{
    if (!message.is_object() || textMember(message, "jsonrpc") != "2.0" || !message.contains("method")) {
        // A malformed envelope gets the standard invalid-request code and a null id, because the
        // message may carry no id.
        return {400, rpcError(nullptr, -32600, "Invalid Request")};
    }
    const std::string method = textMember(message, "method");
    if (!message.contains("id")) {
        return {202, nullptr};  // a notification
    }
    const Json& id = message["id"];
    // Params that are absent or not an object act as an empty object, so every lookup below falls
    // back to its default.
    const Json params = message.contains("params") && message["params"].is_object() ? message["params"] : Json::object();
    if (method == "initialize") {
        // The client's protocol version is echoed back. The built-in one is used only when the
        // client sends none as a string.
        return {200, rpcResult(id, {{"protocolVersion", textMember(params, "protocolVersion", "2025-03-26")},
                                    {"capabilities", {{"tools", Json::object()}}},
                                    {"serverInfo", {{"name", "zentrova-standin"}, {"version", "1.0"}}}})};
    }
    if (method == "tools/list") {
        return {200, rpcResult(id, {{"tools", tools()}})};
    }
    if (method == "tools/call") {
        const std::string name = textMember(params, "name");
        const Json arguments = params.contains("arguments") && params["arguments"].is_object() ? params["arguments"]
                                                                                               : Json::object();
        if (name == "echo") {
            return {200, rpcResult(id, textContent(textMember(arguments, "text")))};
        }
        if (name == "add") {
            const Json a = arguments.value("a", Json());
            const Json b = arguments.value("b", Json());
            // Bad arguments count as a tool-level failure: a 200 result with isError set, not a
            // JSON-RPC error.
            if (!a.is_number() || !b.is_number()) {
                return {200, rpcResult(id, textContent("a and b must be numbers", true))};
            }
            // Both values are added as doubles and dumped as JSON text, so a=2 and b=3.5 give the
            // text 5.5.
            return {200, rpcResult(id, textContent(Json(a.get<double>() + b.get<double>()).dump()))};
        }
        // A missing or unknown tool name gets the invalid-params code, with the name appended to
        // the message.
        return {200, rpcError(id, -32602, "Unknown tool: " + name)};
    }
    return {200, rpcError(id, -32601, "Method not found")};
}

} // namespace standin
