#pragma once
// What a successful connection test learns of a service (`service_metadata`):
// Jira projects with their issue types, Confluence spaces, GitHub and GitLab
// repositories, the Figma account, an MCP server's tools. The connection
// stores it, and the desktop actions read it back to resolve or refuse their
// targets.
//
// The fetchers never raise for a failed request: each falls back to an empty
// part of the record. Lists follow the services' pagination, and the whole
// fetch shares one deadline; what was gathered when it passes is kept.
#include "core/integrations/service_http_client.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QString>

#include <optional>

struct IntegrationEnvironment;

struct MetadataFetch {
    ServiceHttpClient& client;
    QString server_url;  // the connection's address
    HttpHeaders headers;  // sent with every request
    // The public API hosts (Figma, GitHub).
    const IntegrationEnvironment& environment;
    // One deadline for the whole fetch.
    QDeadlineTimer deadline;
};

// The metadata of a REST service: jira, confluence, figma, github and gitlab
// have one; every other key gives none.
QCoro::Task<std::optional<Json>> _fetch_service_metadata(QString integration_key, MetadataFetch fetch);
// The tools of an MCP server; none when its `initialize` fails.
QCoro::Task<std::optional<Json>> _fetch_mcp_service_metadata(MetadataFetch fetch);

// Most Jira projects kept.
constexpr int MAX_JIRA_METADATA_PROJECTS = 50;
// Most pages read of one list (100 entries a page for most services).
constexpr int MAX_METADATA_PAGES = 20;

// One issue type as the actions read it: `id`, `name` (texts, trimmed) and
// `subtask` (false when absent).
Json _normalize_issue_type_row(const Json& row);
// The issue types of a project's details (`issueTypes`).
Json _extract_jira_issue_types_from_project(const Json& details);
// The issue types of a createmeta answer (`projects[].issuetypes`), in order.
Json _extract_jira_issue_types_from_createmeta(const Json& answer);
