/*
 * Thin wrappers over the integrations endpoints, each posting one body to a fixed path through
 * call. call rejects any non-200 reply with the server's detail. It then requires the body to be a
 * list or an object, as the caller expects, and throws the caller's message otherwise. Save
 * payloads are sent unchanged, while the activity, delete and list calls wrap their identifier in
 * an object.
 */
#include "api/mcp_endpoints.h"

#include "api/endpoint_support.h"

using namespace endpoint;

namespace {

// The shape a successful reply must have: list endpoints return arrays, and the others return
// objects.
enum class Expect { Object, List };

QCoro::Task<Json> call(const char* path, Json body, Expect expect, const char* invalid)
{
    const ApiReply reply = co_await post(path, std::move(body));
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Unknown error"));
    }
    // The message arrives as a plain C string, so it is converted with Latin-1.
    const QString message = QString::fromLatin1(invalid);
    // Nothing is read leniently here: a body of the wrong shape, or one that is not JSON, always
    // throws the message.
    co_return expect == Expect::List ? list_or_fail(reply, message) : object_or_fail(reply, message);
}

} // namespace

QCoro::Task<Json> mcp_catalog()
{
    // The catalogue and the connection list take no filter, so they send an empty object rather
    // than no body.
    return call("/api/app/mcp/catalog/", Json::object(), Expect::List, "Invalid MCP catalog response");
}

QCoro::Task<Json> mcp_connection_list()
{
    return call("/api/app/mcp/connection/list/", Json::object(), Expect::List,
                "Invalid MCP connection list response");
}

QCoro::Task<Json> mcp_connection_save(Json payload)
{
    return call("/api/app/mcp/connection/save/", std::move(payload), Expect::Object,
                "Invalid MCP connection save response");
}

QCoro::Task<Json> mcp_connection_activity(Json connection_id, bool succeeded, Json error)
{
    // The connection id is sent under "id", the same key the delete call uses.
    Json body = member("id", std::move(connection_id));
    body["succeeded"] = succeeded;
    // error is passed through as given; the header expects null when the action succeeded.
    body["error"] = std::move(error);
    return call("/api/app/mcp/connection/activity/", std::move(body), Expect::Object,
                "Invalid MCP connection activity response");
}

QCoro::Task<Json> mcp_connection_delete(Json connection_id)
{
    return call("/api/app/mcp/connection/delete/", member("id", std::move(connection_id)), Expect::Object,
                "Invalid MCP connection delete response");
}

QCoro::Task<Json> mcp_project_integration_list(QString project_id)
{
    return call("/api/app/mcp/project-integration/list/", member("project_id", toStd(project_id)), Expect::List,
                "Invalid MCP integration list response");
}

QCoro::Task<Json> mcp_project_integration_save(Json payload)
{
    return call("/api/app/mcp/project-integration/save/", std::move(payload), Expect::Object,
                "Invalid MCP integration save response");
}

QCoro::Task<Json> mcp_project_integration_delete(Json project_integration_id)
{
    return call("/api/app/mcp/project-integration/delete/", member("id", std::move(project_integration_id)),
                Expect::Object, "Invalid MCP integration delete response");
}

QCoro::Task<Json> mcp_scenario_list(Json connection_id)
{
    // Scenarios are filtered by their connection, under the key "connection_id" rather than "id".
    return call("/api/app/mcp/scenario/list/", member("connection_id", std::move(connection_id)), Expect::List,
                "Invalid MCP scenario list response");
}

QCoro::Task<Json> mcp_scenario_save(Json payload)
{
    return call("/api/app/mcp/scenario/save/", std::move(payload), Expect::Object,
                "Invalid MCP scenario save response");
}

QCoro::Task<Json> mcp_scenario_delete(Json scenario_id)
{
    return call("/api/app/mcp/scenario/delete/", member("id", std::move(scenario_id)), Expect::Object,
                "Invalid MCP scenario delete response");
}
