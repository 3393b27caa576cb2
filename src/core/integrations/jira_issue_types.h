#pragma once
// Jira rejects issue-type names a project does not have, and the assistant
// names types in its own words ("bug", "задача"). Before an issue is
// created, the project's types are looked up live (else taken from the
// stored metadata), the requested name matched through its synonyms, and the
// type's id and name written into the body. This step never refuses.
#include "core/integrations/service_http_client.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

QStringList _jira_issue_type_candidates(const QString& request);
QString _jira_issue_type_name_for_request(const QString& request);
Json _normalize_jira_issue_type_row(const Json& row);

Json _resolve_jira_issue_type_from_rows(const Json& rows, const QString& request, bool allow_fallback);
Json _resolve_jira_issue_type_from_metadata(const Json& service_metadata, const QString& project_key,
                                            const QString& issue_type_name);

QCoro::Task<Json> _fetch_jira_project_issue_types(ServiceHttpClient& client, QString base_url,
                                                  HttpHeaders headers, QString project_key);

// The resolution itself over the live rows (possibly empty).
std::pair<Json, std::optional<QString>> _prepare_jira_create_issue_request(const Json& connection_config,
                                                                           const QString& display_name,
                                                                           const Json& resolved_body,
                                                                           const Json& parameters,
                                                                           const Json& live_issue_types);

QCoro::Task<std::pair<Json, std::optional<QString>>> _prepare_jira_create_issue_request_with_live_metadata(
    ServiceHttpClient& client, QString base_url, HttpHeaders headers, Json connection_config, QString display_name,
    Json resolved_body, Json parameters);
