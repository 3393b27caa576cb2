// Service catalog, the user's connections, project integrations and
// scenarios. Records are stored as the client sent them, plus the members
// the server owns (id, owner, activity and usage figures).
#include "standin/route_table.h"

namespace standin {

namespace {

// Describes one text input of a connection wizard; the placeholder defaults to empty.
Json field(const char* key, const char* label, bool required, const char* placeholder = "")
{
    return Json{{"key", key}, {"label", label}, {"type", "text"}, {"required", required}, {"placeholder", placeholder}};
}

Json service(const char* key, const char* name, const char* category, const char* mode, Json authModes,
             Json actions, const char* summary, const char* prompt, Json connectionFields = Json::array(),
             const char* placeholder = "")
{
    // kind repeats connection_mode. Every entry gets the desktop transport, no setup hint, one
    // example prompt and no project default fields.
    return {{"integration_key", key},
            {"name", name},
            {"category", category},
            {"connection_mode", mode},
            {"kind", mode},
            {"auth_modes", std::move(authModes)},
            {"default_transport", "desktop"},
            {"supported_actions", std::move(actions)},
            {"summary", summary},
            {"setup_hint", nullptr},
            {"example_prompts", Json::array({prompt})},
            {"endpoint_placeholder", placeholder},
            {"wizard", {{"connection_fields", std::move(connectionFields)}, {"project_default_fields", Json::array()}}}};
}

Json catalog()
{
    // This auth list is shared by the entries that accept a bearer token or nothing.
    const Json bearer = Json::array({"bearer", "none"});
    // The catalog is rebuilt on every call and never stored. The database entries ask for host and
    // database and offer a port placeholder.
    return Json::array({
        service("github", "GitHub", "service", "standard_http", bearer,
                Json::array({"read", "comment", "create_issue", "update_pull_request", "request"}),
                "Issues and pull requests of your repositories.", "List my open GitHub issues",
                Json::array({field("owner", "Owner", false)}), "https://github.com"),
        service("gitlab", "GitLab", "service", "standard_http", bearer,
                Json::array({"read", "comment", "create_issue", "update_merge_request", "request"}),
                "Issues and merge requests of your projects.", "Show the open merge requests",
                Json::array(), "https://gitlab.com"),
        service("jira", "Jira", "service", "standard_http", Json::array({"basic", "bearer"}),
                Json::array({"search_issues", "create_issue", "request"}), "Issues, boards and sprints.",
                "Create a Jira issue for this bug", Json::array({field("project_key", "Project key", true)}),
                "https://your-team.atlassian.net"),
        service("confluence", "Confluence", "service", "standard_http", Json::array({"basic", "bearer"}),
                Json::array({"create_page", "update_page", "comment", "request"}), "Pages of your spaces.",
                "Write the release notes page", Json::array(), "https://your-team.atlassian.net/wiki"),
        service("figma", "Figma", "service", "standard_http", Json::array({"bearer"}),
                Json::array({"read_layout", "request"}), "Layouts and components of your design files.",
                "Describe the layout of this Figma frame", Json::array(), "https://api.figma.com"),
        service("custom_http", "HTTP service", "custom", "custom_http", Json::array({"none", "bearer", "basic"}),
                Json::array({"request"}), "Any REST service.", "Call my service's status endpoint"),
        service("custom_mcp", "MCP server", "custom", "custom_mcp", bearer, Json::array({"call_tool"}),
                "Any server that speaks the Model Context Protocol over HTTP.", "List the tools of my MCP server"),
        service("postgresql", "PostgreSQL", "database", "database", Json::array({"basic"}),
                Json::array({"read_query", "list_tables"}), "Read-only queries on a PostgreSQL database.",
                "How many rows does the users table have?",
                Json::array({field("host", "Host", true, "localhost"), field("port", "Port", false, "5432"),
                             field("database", "Database", true)})),
        service("mysql", "MySQL", "database", "database", Json::array({"basic"}),
                Json::array({"read_query", "list_tables"}), "Read-only queries on a MySQL database.",
                "Which tables are there?",
                Json::array({field("host", "Host", true, "localhost"), field("port", "Port", false, "3306"),
                             field("database", "Database", true)})),
    });
}

Json& connections(Call& call)
{
    // The connections of every user share this one list; the owner member tells them apart.
    return call.state.doc()["connections"];
}

// The user's connection with that id; else 404.
Json& ownConnection(Call& call, const std::string& id)
{
    for (Json& connection : connections(call)) {
        // Another user's connection is answered like a missing one, with 404.
        if (connection["id"] == id && connection["owner"] == call.email) {
            return connection;
        }
    }
    throw notFound("connection");
}

Json withoutOwner(Json record)
{
    // The record is taken by value, so the stored one keeps its owner.
    record.erase("owner");
    return record;
}

Json connectionView(Call& call, const Json& connection)
{
    Json view = withoutOwner(connection);
    Json names = Json::array();
    // This counts links, not distinct projects; since refuseSecondLink allows one link per
    // connection and project, the two agree. A link whose project id matches no project adds no
    // name.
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
    // Both objects are checked before anything is written, so a bad config leaves the stored
    // record unchanged.
    for (const char* object : {"connection_config", "connection_metadata"}) {
        if (call.has(object)) {
            call.requireObject(object);
        }
    }
    if (call.has("id")) {
        Json& stored = ownConnection(call, call.requireId("id"));
        // An update copies every request member except id and owner over the stored record, so
        // members the client leaves out keep their old values.
        for (auto it = call.body.begin(); it != call.body.end(); ++it) {
            if (it.key() != "id" && it.key() != "owner") {
                stored[it.key()] = it.value();
            }
        }
        stored["updated_at"] = call.state.nowIso();
        return connectionView(call, stored);
    }
    // A new record keeps every member the client sent. The owner is replaced by the caller's email
    // and the id comes from the server counter.
    Json record = call.body;
    record.erase("owner");
    record["id"] = "conn-" + std::to_string(call.state.nextId("connection"));
    record["owner"] = call.email;
    if (!record.contains("display_name")) {
        // display_name falls back to the integration key, such as custom_mcp.
        record["display_name"] = key;
    }
    // A fresh connection has no success time and an empty error.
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
    // error must be present even on success, either as null or as a string.
    const Json& error = call.require("error");
    if (!error.is_null() && !error.is_string()) {
        throw validationError("Field 'error' must be a string or null");
    }
    if (succeeded) {
        // Success clears the last error, while failure keeps the last success time.
        connection["last_success_at"] = call.state.nowIso();
        connection["last_error"] = "";
        connection["connection_status"] = "connected";
    } else {
        // A null error is stored as "Unknown error".
        connection["last_error"] = error.is_string() ? error : Json("Unknown error");
        connection["connection_status"] = "error";
    }
    return connectionView(call, connection);
}

Json deleteConnection(Call& call)
{
    const std::string id = call.requireId("id");
    // Ownership is checked first, so a foreign or missing id gives 404 before anything is removed.
    ownConnection(call, id);
    Json& list = connections(call);
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Json& c) { return c["id"] == id; }),
               list.end());
    Json& links = call.state.doc()["project_integrations"];
    // Every project link to the connection is removed too, whoever added it.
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
    // Only the member who added the link may edit or delete it; everyone else sees it read-only.
    const bool mine = link["owner"] == call.email;
    view["connection"] = summary;
    view["can_edit"] = mine;
    view["can_delete"] = mine;
    // A stored execution_available wins. Otherwise it is true when the connection still exists and
    // its enabled flag does not turn it off.
    if (!view.contains("execution_available")) {
        view["execution_available"] = !summary.is_null() && flagOf(summary, "enabled", true);
    }
    return view;
}

// A link its owner keeps to themselves ("Only me") is nobody else's: the
// other members of the project neither see it nor get to use it.
bool visibleTo(const Json& link, const std::string& email)
{
    // A link without a visibility value counts as shared.
    return link["owner"] == email || textOf(link, "visibility", "shared") != "private";
}

Json listProjectIntegrations(Call& call)
{
    const std::string projectId = call.requireId("project_id");
    call.project(projectId);
    Json list = Json::array();
    for (const Json& link : call.state.doc()["project_integrations"]) {
        // Only this project's links that the caller may see are listed.
        if (link["project_id"] == projectId && visibleTo(link, call.email)) {
            list.push_back(linkView(call, link));
        }
    }
    return list;
}

// One link per connection and project: a second one would carry its own
// approval mode, which nothing would apply.
void refuseSecondLink(const Json& links, const std::string& projectId, const std::string& connectionId,
                      const std::string& exceptId = {})
{
    for (const Json& link : links) {
        // exceptId lets an edited link match itself without counting as a second link.
        if (link["project_id"] == projectId && link["connection_id"] == connectionId && link["id"] != exceptId) {
            throw structuredError(409, "PROJECT_INTEGRATION_EXISTS",
                                  "This connection is already added to this project");
        }
    }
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
            // The link must belong to the project named in the request; a link from another
            // project ends in 404.
            if (link["id"] == id && link["project_id"] == projectId) {
                // Ownership is checked before duplicates, so a non-owner gets 403 even when the
                // edit would also conflict.
                if (link["owner"] != call.email) {
                    throw structuredError(403, "FORBIDDEN", "Only the member who added it can edit it");
                }
                refuseSecondLink(links, projectId, connectionId, id);
                // The request is merged over the record, so project_id and connection_id from the
                // body replace the stored ones.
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
    // A new link needs a connection the caller owns. The body is stored whole, and then the
    // members the server owns are overwritten.
    ownConnection(call, connectionId);
    refuseSecondLink(links, projectId, connectionId);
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
            // Membership is checked before ownership, so a non-member gets the membership 404
            // rather than 403.
            call.project((*it)["project_id"].get<std::string>());
            if ((*it)["owner"] != call.email) {
                throw structuredError(403, "FORBIDDEN", "Only the member who added it can remove it");
            }
            // erase invalidates the iterator, so the function returns straight after.
            links.erase(it);
            return {{"success", true}, {"id", id}};
        }
    }
    throw notFound("project integration");
}

Json listScenarios(Call& call)
{
    const std::string connectionId = call.requireId("connection_id");
    // Listing the scenarios of another user's connection is refused with 404.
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
    // name is required on edits as well as on creation.
    const std::string name = call.requireString("name");
    ownConnection(call, connectionId);
    Json& scenarios = call.state.doc()["scenarios"];
    if (call.has("id")) {
        const std::string id = call.requireId("id");
        for (Json& scenario : scenarios) {
            // Edits match only the caller's scenarios, and the request is merged over them except
            // for id and owner.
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
    // A new scenario stores the request as sent, with the server's id and the caller as owner.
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
        // Another user's scenario is treated as missing.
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
    // Listing routes go through addReadOnly and changing ones through add; every path here ends
    // with a slash.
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
