/*
 * Rewrites the issue type of a Jira create-issue body so that it names a type the target project
 * has. _prepare_jira_create_issue_request_with_live_metadata takes the project key and the
 * requested name from the body, fetches the project's issue types over REST, and passes those rows
 * to _prepare_jira_create_issue_request. That function first matches the request against the live
 * rows, using case-folded synonym candidates and allowing a fallback. It then tries the stored
 * service_metadata without a fallback, and if both fail it only normalizes the type name. Both
 * prepare functions return std::nullopt as the second element on every path.
 */
#include "core/integrations/jira_issue_types.h"

#include "pytext/casefold.h"
#include "models/integration_records.h"
#include "utils/logger.h"

#include <QUrl>

namespace {

using integration_records::text_of;

// Comparison key for every name match in this file: the text goes to pytext::casefold as a UTF-8
// std::string (QString::toStdString encodes UTF-8) and comes back as a QString.
QString folded(const QString& text)
{
    return QString::fromStdString(pytext::casefold(text.toStdString()));
}

// The project key is never empty once built. The request may still be empty when neither the body
// nor the issue_type_alias parameter names a type.
struct Context {
    QString project_key;
    QString request;
};

// The project key and requested name of a create-issue body, when it has both objects.
std::optional<Context> create_issue_context(const Json& body, const Json& parameters)
{
    if (!body.is_object()) return std::nullopt;
    const Json fields = body.value("fields", Json());
    if (!fields.is_object()) return std::nullopt;
    const Json project = fields.value("project", Json());
    const Json issue_type = fields.value("issuetype", Json());
    if (!project.is_object() || !issue_type.is_object()) return std::nullopt;
    Context context{text_of(project, "key").trimmed(), text_of(issue_type, "name").trimmed()};
    // A name that is empty or begins with '{' is not used as given. The issue_type_alias parameter
    // replaces it, and that alias may itself be empty.
    if (context.request.isEmpty() || context.request.startsWith(u'{')) {
        context.request = text_of(parameters, "issue_type_alias").trimmed();
    }
    // This check comes after the alias lookup, so an empty request is still accepted; only a
    // missing project key aborts.
    if (context.project_key.isEmpty()) return std::nullopt;
    return context;
}

// Keeps only the object entries, each normalized; a non-array value gives an empty array.
Json object_rows(const Json& value)
{
    Json rows = Json::array();
    if (value.is_array()) {
        for (const Json& row : value) {
            if (row.is_object()) rows.push_back(_normalize_jira_issue_type_row(row));
        }
    }
    return rows;
}

// One GET answered with a JSON object, else nothing.
QCoro::Task<std::optional<Json>> fetch_object(ServiceHttpClient& client, QString address, HttpHeaders headers)
{
    try {
        const ServiceHttpResponse response = co_await client.get(QUrl(address), headers);
        if (!response.ok()) co_return std::nullopt;
        // With allow_exceptions set to false, bad JSON yields a discarded value instead of
        // throwing.
        Json body = Json::parse(response.body.constData(), response.body.constData() + response.body.size(), nullptr,
                                false);
        if (body.is_discarded() || !body.is_object()) co_return std::nullopt;
        co_return body;
    } catch (const ServiceHttpError&) {
        co_return std::nullopt;
    }
}

}  // namespace

// The trimmed request always comes first, followed by the canonical names of any group whose
// lowercase words contain the folded request. For example, " BUG " gives ["BUG", "Bug", "Ошибка",
// "Баг"]. "Bug" is still added because QStringList::contains is case-sensitive here. An empty or
// blank request gives an empty list.
QStringList _jira_issue_type_candidates(const QString& request)
{
    const QString trimmed = request.trimmed();
    if (trimmed.isEmpty()) return {};
    static const QList<QPair<QStringList, QStringList>> groups = {
        {{QStringLiteral("task"), QStringLiteral("задача")}, {QStringLiteral("Task"), QStringLiteral("Задача")}},
        {{QStringLiteral("bug"), QStringLiteral("ошибка"), QStringLiteral("баг")},
         {QStringLiteral("Bug"), QStringLiteral("Ошибка"), QStringLiteral("Баг")}},
        {{QStringLiteral("story"), QStringLiteral("история")}, {QStringLiteral("Story"), QStringLiteral("История")}},
    };
    QStringList candidates{trimmed};
    const QString key = folded(trimmed);
    for (const auto& [words, names] : groups) {
        if (!words.contains(key)) continue;
        for (const QString& name : names) {
            if (!candidates.contains(name)) candidates << name;
        }
    }
    return candidates;
}

// Maps a request to one fixed capitalization within its own language only: "TASK" becomes "Task"
// and "баг" becomes "Баг". A name outside the table, such as "Epic", comes back trimmed but
// otherwise unchanged.
QString _jira_issue_type_name_for_request(const QString& request)
{
    static const QList<QPair<QString, QString>> preferred = {
        {QStringLiteral("task"), QStringLiteral("Task")},     {QStringLiteral("bug"), QStringLiteral("Bug")},
        {QStringLiteral("story"), QStringLiteral("Story")},   {QStringLiteral("задача"), QStringLiteral("Задача")},
        {QStringLiteral("ошибка"), QStringLiteral("Ошибка")}, {QStringLiteral("баг"), QStringLiteral("Баг")},
        {QStringLiteral("история"), QStringLiteral("История")},
    };
    const QString key = folded(request.trimmed());
    for (const auto& [word, name] : preferred) {
        if (key == word) return name;
    }
    return request.trimmed();
}

// subtask is true only for a JSON boolean true, so the string "true" gives false. Both id and name
// are trimmed.
Json _normalize_jira_issue_type_row(const Json& row)
{
    const Json subtask = row.is_object() ? row.value("subtask", Json()) : Json();
    return {{"id", text_of(row, "id").trimmed().toStdString()},
            {"name", text_of(row, "name").trimmed().toStdString()},
            {"subtask", subtask.is_boolean() && subtask.get<bool>()}};
}

// Row order decides every tie. For rows [Epic id 1, Sub-task id 2 subtask, Bug id 3], the request
// "ошибка" folds to candidates that include "bug" and returns the Bug row. With allow_fallback
// set, "feature" returns Epic, the first non-subtask row with an id. If the only rows with an id
// are subtasks, the first of those is returned.
Json _resolve_jira_issue_type_from_rows(const Json& raw_rows, const QString& request, bool allow_fallback)
{
    const Json rows = object_rows(raw_rows);
    // With no object rows, even a fallback request returns null, so no type is ever invented.
    if (rows.empty()) return nullptr;
    QStringList wanted;
    for (const QString& candidate : _jira_issue_type_candidates(request)) wanted << folded(candidate);
    for (const Json& row : rows) {
        const QString name = text_of(row, "name");
        if (!name.isEmpty() && wanted.contains(folded(name))) return row;
    }
    if (!allow_fallback) return nullptr;
    for (const Json& row : rows) {
        // After normalization subtask is always a boolean, so this default is never used.
        if (!text_of(row, "id").isEmpty() && !row.value("subtask", false)) return row;
    }
    for (const Json& row : rows) {
        if (!text_of(row, "id").isEmpty()) return row;
    }
    return nullptr;
}

Json _resolve_jira_issue_type_from_metadata(const Json& service_metadata, const QString& project_key,
                                            const QString& issue_type_name)
{
    if (!service_metadata.is_object()) return nullptr;
    const Json nested = service_metadata.value("jira", Json());
    // Accepts metadata either nested under "jira" or stored flat.
    const Json& metadata = nested.is_object() ? nested : service_metadata;
    const Json projects = metadata.value("projects", Json());
    if (!projects.is_array()) return nullptr;
    for (const Json& project : projects) {
        if (project.is_object() && folded(text_of(project, "key").trimmed()) == folded(project_key)) {
            // Returns on the first project whose folded key matches, even if no type in it
            // matches, so a later entry with the same key is never consulted.
            return _resolve_jira_issue_type_from_rows(project.value("issue_types", Json()), issue_type_name, false);
        }
    }
    return nullptr;
}

// Tries the project endpoint on API versions 2 and 3 and accepts the first non-empty issueTypes
// array. It then tries createmeta in the same version order. If nothing yields types, it returns
// an empty array, which the caller treats as "no live rows".
QCoro::Task<Json> _fetch_jira_project_issue_types(ServiceHttpClient& client, QString base_url, HttpHeaders headers,
                                                  QString project_key)
{
    QString base = base_url.trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    if (base.isEmpty() || project_key.isEmpty()) co_return Json::array();
    // Percent-encoding keeps reserved characters in a key from breaking the path or the createmeta
    // query string.
    const QString key = QString::fromLatin1(QUrl::toPercentEncoding(project_key));

    for (const char* version : {"2", "3"}) {
        const QString address = base + QStringLiteral("/rest/api/%1/project/").arg(QLatin1String(version)) + key;
        const std::optional<Json> details = co_await fetch_object(client, address, headers);
        if (details && details->value("issueTypes", Json()).is_array() && !(*details)["issueTypes"].empty()) {
            co_return (*details)["issueTypes"];
        }
    }
    for (const char* version : {"2", "3"}) {
        const QString address = base + QStringLiteral("/rest/api/%1/issue/createmeta?projectKeys=").arg(QLatin1String(version)) +
                                key + QStringLiteral("&expand=projects.issuetypes.fields");
        const std::optional<Json> answer = co_await fetch_object(client, address, headers);
        // A failed request moves on to the next version. A successful answer stops the loop even
        // when none of its projects carries types.
        if (!answer) continue;
        const Json projects = answer->value("projects", Json());
        if (projects.is_array()) {
            for (const Json& project : projects) {
                if (project.is_object() && project.value("issuetypes", Json()).is_array() &&
                    !project["issuetypes"].empty()) {
                    co_return project["issuetypes"];
                }
            }
        }
        break;  // the first answer that succeeds decides
    }
    co_return Json::array();
}

// Resolution order is live rows with fallback, then stored metadata without fallback, then the
// name alone. The issuetype object is replaced whole, so any other keys it had are dropped. For
// example, with no live rows, no stored project and the request "story", the body gets {"name":
// "Story"}.
std::pair<Json, std::optional<QString>> _prepare_jira_create_issue_request(const Json& connection_config,
                                                                           const QString& display_name,
                                                                           const Json& resolved_body,
                                                                           const Json& parameters,
                                                                           const Json& live_issue_types)
{
    const std::optional<Context> context = create_issue_context(resolved_body, parameters);
    // Without a project key the body goes back untouched.
    if (!context) return {resolved_body, std::nullopt};
    Json row = _resolve_jira_issue_type_from_rows(live_issue_types, context->request, true);
    if (row.is_null()) {
        const Json metadata = connection_config.is_object() ? connection_config.value("service_metadata", Json()) : Json();
        row = _resolve_jira_issue_type_from_metadata(metadata, context->project_key, context->request);
    }
    Json body = resolved_body;
    if (row.is_null()) {
        const QString name = _jira_issue_type_name_for_request(context->request);
        // Only a name is sent here, so any id the caller had put in issuetype is removed.
        body["fields"]["issuetype"] = {{"name", name.toStdString()}};
        log_info(QStringLiteral("Jira issue type metadata was not resolved; using issue type name"),
                 {{QStringLiteral("service"), display_name},
                  {QStringLiteral("project_key"), context->project_key},
                  {QStringLiteral("requested"), context->request},
                  {QStringLiteral("issue_type"), name}});
        return {body, std::nullopt};
    }
    QString name = text_of(row, "name");
    // A fallback row needs only an id and may have an empty name, so the requested name stands in.
    if (name.isEmpty()) name = context->request;
    body["fields"]["issuetype"] = {{"id", text_of(row, "id").toStdString()}, {"name", name.toStdString()}};
    log_info(QStringLiteral("Jira issue type resolved"),
             {{QStringLiteral("service"), display_name},
              {QStringLiteral("project_key"), context->project_key},
              {QStringLiteral("requested"), context->request},
              {QStringLiteral("resolved_name"), name},
              {QStringLiteral("resolved_id"), text_of(row, "id")}});
    return {body, std::nullopt};
}

// Parameters are taken by value, so the coroutine frame keeps its own copies across the await. The
// context check is repeated here so that a body without a project key triggers no network call.
QCoro::Task<std::pair<Json, std::optional<QString>>> _prepare_jira_create_issue_request_with_live_metadata(
    ServiceHttpClient& client, QString base_url, HttpHeaders headers, Json connection_config, QString display_name,
    Json resolved_body, Json parameters)
{
    const std::optional<Context> context = create_issue_context(resolved_body, parameters);
    if (!context) co_return std::pair{resolved_body, std::optional<QString>()};
    const Json live = co_await _fetch_jira_project_issue_types(client, base_url, headers, context->project_key);
    co_return _prepare_jira_create_issue_request(connection_config, display_name, resolved_body, parameters, live);
}
