#pragma once
// Before the HTTP action acts on a Confluence space, a GitHub repository or
// a GitLab project, the target is checked against the metadata the last
// connection test stored; a target it does not list is refused with a
// diagnostic asking for the connection to be tested again. No request is
// sent here. Keys, names and paths compare case-insensitively after trimming.
#include "utils/json.h"

#include <QString>

#include <optional>
#include <utility>

// `create_page` only: the rendered body's `space.key` must be a stored space.
std::optional<QString> _prepare_confluence_request(const Json& connection_config, const QString& display_name,
                                                   const QString& action_name, const Json& resolved_body);
// read, comment, create_issue, update_pull_request: owner and repository
// (parameters, else the rendered path repos/<owner>/<repo>) must be stored.
std::optional<QString> _prepare_github_request(const Json& connection_config, const QString& display_name,
                                               const QString& action_name, const QString& resolved_path,
                                               const Json& parameters);
// read, comment, create_issue, update_merge_request: `project_path` or
// `project_id` must be a stored project; the copy returned gets both filled.
std::pair<Json, std::optional<QString>> _prepare_gitlab_request(const Json& connection_config,
                                                                const QString& display_name,
                                                                const QString& action_name, const Json& parameters);

Json _resolve_confluence_space_from_metadata(const Json& service_metadata, const QString& space_key);
Json _resolve_github_repo_from_metadata(const Json& service_metadata, const QString& owner, const QString& repo);
Json _resolve_gitlab_repo_from_metadata(const Json& service_metadata, const QString& project_id,
                                        const QString& project_path);
