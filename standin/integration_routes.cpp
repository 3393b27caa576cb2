// Service catalog, the user's connections, project integrations and
// scenarios. Records are stored as the client sent them, plus the members
// the server owns (id, owner, activity and usage figures).
#include "standin/route_table.h"

namespace standin {

namespace {

Json catalog()
{
    const auto field = [](const char* key, const char* label, bool required) {
        return Json{{"key", key}, {"label", label}, {"type", "text"}, {"required", required}};
    };
    return Json::array({
        {{"integration_key", "github"}, {"name", "GitHub"}, {"category", "service"},
         {"connection_mode", "standard_http"}, {"kind", "standard_http"},
         {"auth_modes", Json::array({"bearer_token", "none"})}, {"default_transport", "desktop"},
         {"supported_actions", Json::array({"list_issues", "create_issue", "request"})},
         {"summary", "Issues and pull requests of your repositories."},
         {"setup_hint", "Create a fine-grained personal access token."},
         {"example_prompts", Json::array({"List my open GitHub issues"})},
         {"endpoint_label", "API URL"}, {"endpoint_placeholder", "https://api.github.com"},
         {"wizard", {{"connection_fields", Json::array({field("owner", "Owner", false)})},
                     {"project_default_fields", Json::array({field("repository", "Repository", false)})}}}},
        {{"integration_key", "jira"}, {"name", "Jira"}, {"category", "service"},
         {"connection_mode", "standard_http"}, {"kind", "standard_http"},
         {"auth_modes", Json::array({"basic", "bearer_token"})}, {"default_transport", "desktop"},
         {"supported_actions", Json::array({"search_issues", "create_issue", "request"})},
         {"summary", "Issues, boards and sprints."},
         {"example_prompts", Json::array({"Create a Jira issue for this bug"})},
         {"wizard", {{"connection_fields", Json::array({field("project_key", "Project key", true)})},
                     {"project_default_fields", Json::array()}}}},
        {{"integration_key", "postgresql"}, {"name", "PostgreSQL"}, {"category", "database"},
         {"connection_mode", "database"}, {"kind", "database"},
         {"auth_modes", Json::array({"basic"})}, {"default_transport", "desktop"},
         {"supported_actions", Json::array({"read_query", "list_tables"})},
         {"summary", "Read-only queries on a PostgreSQL database."},
         {"example_prompts", Json::array({"How many rows does the users table have?"})},
         {"wizard", {{"connection_fields", Json::array()}, {"project_default_fields", Json::array()}}}},
        {{"integration_key", "mcp_custom"}, {"name", "MCP server"}, {"category", "custom"},
         {"connection_mode", "mcp"}, {"kind", "mcp"},
         {"auth_modes", Json::array({"none", "bearer_token"})}, {"default_transport", "desktop"},
         {"supported_actions", Json::array({"call_tool"})},
         {"summary", "Any server that speaks the Model Context Protocol over HTTP."},
         {"example_prompts", Json::array({"List the tools of my MCP server"})},
         {"wizard", {{"connection_fields", Json::array()}, {"project_default_fields", Json::array()}}}},
    });
}

Json& connections(Call& call)
{
    return call.state.doc()["connections"];
}

// The user's connection with that id; else 404.
Json& ownConnection(Call& call, const std::string& id)
{
    for (Json& connection : connections(call)) {
        if (connection["id"] == id && connection["owner"] == call.email) {
            return connection;
        }
    }
    throw notFound("connection");
}

Json withoutOwner(Json record)
{
    record.erase("owner");
    return record;
}

Json connectionView(Call& call, const Json& connection)
{
    Json view = withoutOwner(connection);
    Json names = Json::array();
    for (const Json& link : call.state.doc()["project_integrations"]) {
        if (link["connection_id"] != connection["id"]) {
            continue;
        }
        for (Json& project : call.state.projects()) {
            if (project["record"]["id"] == link["project_id"]) {
                names.push_back(project["record"]["name"]);
            }
        }
    }
    view["project_count"] = names.size();
    view["project_names"] = names;
    return view;
}

Json listCatalog(Call&)
{
    return catalog();
}

Json listConnections(Call& call)
{
    Json list = Json::array();
    for (const Json& connection : connections(call)) {
        if (connection["owner"] == call.email) {
            list.push_back(connectionView(call, connection));
        }
    }
    return list;
}

Json saveConnection(Call& call)
{
    const std::string key = call.requireString("integration_key");
    for (const char* object : {"connection_config", "connection_metadata"}) {
        if (call.has(object)) {
            call.requireObject(object);
        }
    }
    if (call.has("id")) {
        Json& stored = ownConnection(call, call.requireId("id"));
        for (auto it = call.body.begin(); it != call.body.end(); ++it) {
            if (it.key() != "id" && it.key() != "owner") {
                stored[it.key()] = it.value();
            }
        }
        stored["updated_at"] = call.state.nowIso();
        return connectionView(call, stored);
    }
    Json record = call.body;
    record.erase("owner");
    record["id"] = "conn-" + std::to_string(call.state.nextId("connection"));
    record["owner"] = call.email;
    if (!record.contains("display_name")) {
        record["display_name"] = key;
    }
    record["last_success_at"] = nullptr;
    record["last_error"] = "";
    record["created_at"] = call.state.nowIso();
    connections(call).push_back(record);
    return connectionView(call, connections(call).back());
}

Json connectionActivity(Call& call)
{
    Json& connection = ownConnection(call, call.requireId("id"));
    const bool succeeded = call.requireBool("succeeded");
    const Json& error = call.require("error");
    if (!error.is_null() && !error.is_string()) {
        throw validationError("Field 'error' must be a string or null");
    }
    if (succeeded) {
        connection["last_success_at"] = call.state.nowIso();
        connection["last_error"] = "";
        connection["connection_status"] = "connected";
    } else {
        connection["last_error"] = error.is_string() ? error : Json("Unknown error");
        connection["connection_status"] = "error";
    }
    return connectionView(call, connection);
}

Json deleteConnection(Call& call)
{
    const std::string id = call.requireId("id");
    ownConnection(call, id);
    Json& list = connections(call);
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Json& c) { return c["id"] == id; }),
               list.end());
    Json& links = call.state.doc()["project_integrations"];
    links.erase(std::remove_if(links.begin(), links.end(),
                               [&](const Json& l) { return l["connection_id"] == id; }),
                links.end());
    return {{"success", true}, {"id", id}};
}

Json linkView(Call& call, const Json& link)
{
    Json view = withoutOwner(link);
    Json summary = nullptr;
    for (const Json& connection : connections(call)) {
        if (connection["id"] == link["connection_id"]) {
            summary = withoutOwner(connection);
            summary.erase("connection_config"); // credentials stay with their owner
        }
    }
    const bool mine = link["owner"] == call.email;
    view["connection"] = summary;
    view["can_edit"] = mine;
    view["can_delete"] = mine;
    if (!view.contains("execution_available")) {
        view["execution_available"] = !summary.is_null() && flagOf(summary, "enabled", true);
    }
    return view;
}

Json listProjectIntegrations(Call& call)
{
    const std::string projectId = call.requireId("project_id");
    call.project(projectId);
    Json list = Json::array();
    for (const Json& link : call.state.doc()["project_integrations"]) {
        if (link["project_id"] == projectId) {
            list.push_back(linkView(call, link));
        }
    }
    return list;
}

Json saveProjectIntegration(Call& call)
{
    const std::string projectId = call.requireId("project_id");
    const std::string connectionId = call.requireId("connection_id");
    call.project(projectId);
    Json& links = call.state.doc()["project_integrations"];
    if (call.has("id")) {
        const std::string id = call.requireId("id");
        for (Json& link : links) {
            if (link["id"] == id && link["project_id"] == projectId) {
                if (link["owner"] != call.email) {
                    throw structuredError(403, "FORBIDDEN", "Only the member who added it can edit it");
                }
                for (auto it = call.body.begin(); it != call.body.end(); ++it) {
                    if (it.key() != "id" && it.key() != "owner") {
                        link[it.key()] = it.value();
                    }
                }
                return linkView(call, link);
            }
        }
        throw notFound("project integration");
    }
    ownConnection(call, connectionId);
    Json link = call.body;
    link["project_id"] = projectId;
    link["connection_id"] = connectionId;
    link["id"] = "link-" + std::to_string(call.state.nextId("project_integration"));
    link["owner"] = call.email;
    links.push_back(link);
    return linkView(call, links.back());
}

Json deleteProjectIntegration(Call& call)
{
    const std::string id = call.requireId("id");
    Json& links = call.state.doc()["project_integrations"];
    for (auto it = links.begin(); it != links.end(); ++it) {
        if ((*it)["id"] == id) {
            call.project((*it)["project_id"].get<std::string>());
            if ((*it)["owner"] != call.email) {
                throw structuredError(403, "FORBIDDEN", "Only the member who added it can remove it");
            }
            links.erase(it);
            return {{"success", true}, {"id", id}};
        }
    }
    throw notFound("project integration");
}

Json listScenarios(Call& call)
{
    const std::string connectionId = call.requireId("connection_id");
    ownConnection(call, connectionId);
    Json list = Json::array();
    for (const Json& scenario : call.state.doc()["scenarios"]) {
        if (scenario["connection_id"] == connectionId) {
            list.push_back(withoutOwner(scenario));
        }
    }
    return list;
}

Json saveScenario(Call& call)
{
    const std::string connectionId = call.requireId("connection_id");
    const std::string name = call.requireString("name");
    ownConnection(call, connectionId);
    Json& scenarios = call.state.doc()["scenarios"];
    if (call.has("id")) {
        const std::string id = call.requireId("id");
        for (Json& scenario : scenarios) {
            if (scenario["id"] == id && scenario["owner"] == call.email) {
                for (auto it = call.body.begin(); it != call.body.end(); ++it) {
                    if (it.key() != "id" && it.key() != "owner") {
                        scenario[it.key()] = it.value();
                    }
                }
                return withoutOwner(scenario);
            }
        }
        throw notFound("scenario");
    }
    Json scenario = call.body;
    scenario["id"] = "scn-" + std::to_string(call.state.nextId("scenario"));
    scenario["owner"] = call.email;
    scenarios.push_back(scenario);
    return withoutOwner(scenarios.back());
}

Json deleteScenario(Call& call)
{
    const std::string id = call.requireId("id");
    Json& scenarios = call.state.doc()["scenarios"];
    for (auto it = scenarios.begin(); it != scenarios.end(); ++it) {
        if ((*it)["id"] == id && (*it)["owner"] == call.email) {
            scenarios.erase(it);
            return {{"success", true}, {"id", id}};
        }
    }
    throw notFound("scenario");
}

} // namespace

void addIntegrationRoutes(RouteTable& table)
{
    table.addReadOnly(QStringLiteral("mcp/catalog/"), listCatalog);
    table.addReadOnly(QStringLiteral("mcp/connection/list/"), listConnections);
    table.add(QStringLiteral("mcp/connection/save/"), saveConnection);
    table.add(QStringLiteral("mcp/connection/activity/"), connectionActivity);
    table.add(QStringLiteral("mcp/connection/delete/"), deleteConnection);
    table.addReadOnly(QStringLiteral("mcp/project-integration/list/"), listProjectIntegrations);
    table.add(QStringLiteral("mcp/project-integration/save/"), saveProjectIntegration);
    table.add(QStringLiteral("mcp/project-integration/delete/"), deleteProjectIntegration);
    table.addReadOnly(QStringLiteral("mcp/scenario/list/"), listScenarios);
    table.add(QStringLiteral("mcp/scenario/save/"), saveScenario);
    table.add(QStringLiteral("mcp/scenario/delete/"), deleteScenario);
}

} // namespace standin
