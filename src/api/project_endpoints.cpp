/*
 * Wrappers for project records, structure syncs, file uploads, index sources and members. Each
 * builds a JSON body, posts it with an optional timeout set and turns a non-200 reply into an
 * ApiError or an ApiConnectionError with a message. The body is then read either strictly, as an
 * object or a list that must be there, or leniently as an empty one. The create and update bodies
 * share putRepositoryFields, and typed results are built record by record with each model's
 * from_json.
 */
#include "api/project_endpoints.h"

#include "api/endpoint_support.h"
#include "utils/translation.h"

using namespace endpoint;

namespace {

// Walks ProjectRepositoryFields::kMembers, pairs of a wire key and a member pointer, so a member
// added there reaches both the create and the update bodies.
void putRepositoryFields(Json& body, const ProjectRepositoryFields& fields)
{
    for (const auto& [key, member] : ProjectRepositoryFields::kMembers) {
        // A member that is set is sent even when it holds JSON null, unlike the update members
        // below.
        if (const std::optional<Json>& value = fields.*member) {
            body[key] = *value;
        }
    }
}

QCoro::Task<Json> plainCall(const char* path, Json body)
{
    const ApiReply reply = co_await post(path, std::move(body));
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Unknown error"));
    }
    co_return json(reply);
}

} // namespace

Json project_create_body(const ProjectCreateRequest& request)
{
    Json body = Json::object();
    // The six core members are always sent as given, with no checks.
    body["name"] = request.name;
    body["description"] = request.description;
    body["valid_extensions"] = request.valid_extensions;
    body["ignore_dirs"] = request.ignore_dirs;
    body["description_ignore_patterns"] = request.description_ignore_patterns;
    body["rules"] = request.rules;
    putRepositoryFields(body, request.repository);
    // code_execution_enabled is sent only when set, here and in the update body.
    if (request.code_execution_enabled) {
        body["code_execution_enabled"] = *request.code_execution_enabled;
    }
    return body;
}

Json project_update_body(const ProjectUpdateRequest& request)
{
    // The project id goes under "id" here, while most other bodies use "project_id".
    Json body = member("id", toStd(request.project_id));
    // Pointers to the optional members, so that one loop can send each member that is set and not
    // null.
    const std::pair<const char*, const std::optional<Json>*> members[] = {
        {"name", &request.name},
        {"description", &request.description},
        {"valid_extensions", &request.valid_extensions},
        {"ignore_dirs", &request.ignore_dirs},
        {"description_ignore_patterns", &request.description_ignore_patterns},
        {"rules", &request.rules},
    };
    for (const auto& [key, value] : members) {
        // A member set to JSON null is treated as unset, so this body cannot clear a field to
        // null.
        if (*value && !(*value)->is_null()) {
            body[key] = **value;
        }
    }
    // archived is sent only when the caller set it, either way.
    if (request.archived) {
        body["archived"] = *request.archived;
    }
    putRepositoryFields(body, request.repository);
    if (request.code_execution_enabled) {
        body["code_execution_enabled"] = *request.code_execution_enabled;
    }
    return body;
}

QCoro::Task<Json> send_project_structure(Json project_structure, QString project_id)
{
    Json body = member("project_id", toStd(project_id));
    body["project_structure"] = std::move(project_structure);
    // The source is always marked as local.
    body["source_type"] = "local";
    const ApiReply reply
        = co_await post("/api/app/project/structure/send/", std::move(body), PROJECT_STRUCTURE_TIMEOUT);
    if (reply.status_code != 200) {
        fail_connection(reply, _(QStringLiteral("Failed to sync project structure.")));
    }
    // A successful reply that is not an object gives an empty object.
    co_return object_or_empty(reply);
}

QCoro::Task<Json> report_project_file_spike(QString project_id, qint64 current_file_count,
                                            std::optional<qint64> previous_file_count, Json threshold,
                                            Json report)
{
    Json body = member("project_id", toStd(project_id));
    body["current_file_count"] = current_file_count;
    // A missing previous count is sent as JSON null, so the key stays present.
    body["previous_file_count"] = previous_file_count ? Json(*previous_file_count) : Json(nullptr);
    body["threshold"] = std::move(threshold);
    body["report"] = std::move(report);
    const ApiReply reply = co_await post("/api/app/project/file-spike/report/", std::move(body));
    if (reply.status_code != 200) {
        fail_connection(reply, _(QStringLiteral("Failed to check project file spike.")));
    }
    co_return object_or_empty(reply);
}

QCoro::Task<Json> add_files_to_project(QList<ProjectFileUpload> files, QString project_id,
                                       bool record_focus_changes, bool skip_description_indexing)
{
    Json list = Json::array();
    for (const ProjectFileUpload& file : files) {
        // Each file becomes an object of its path and its content as text.
        Json item = member("path", toStd(file.path));
        item["body"] = toStd(file.body);
        list.push_back(std::move(item));
    }
    Json body = member("project_id", toStd(project_id));
    body["files"] = std::move(list);
    body["record_focus_changes"] = record_focus_changes;
    body["skip_description_indexing"] = skip_description_indexing;
    body["source_type"] = "local";
    const ApiReply reply
        = co_await post("/api/app/project/file/add-batch/", std::move(body), PROJECT_FILE_UPLOAD_TIMEOUT);
    if (reply.status_code != 200) {
        fail_connection(reply, _(QStringLiteral("Failed to upload project files.")));
    }
    // Unlike most project calls, an upload reply must be an object, and anything else throws.
    co_return object_or_fail(reply, QStringLiteral("Invalid batch file upload response"));
}

QCoro::Task<QList<ProjectIndexSource>> project_index_sources(QString project_id)
{
    const ApiReply reply
        = co_await post("/api/app/project/index-sources/list/", member("project_id", toStd(project_id)));
    if (reply.status_code != 200) {
        fail_connection(reply, _(QStringLiteral("Failed to load project index sources.")));
    }
    QList<ProjectIndexSource> sources;
    // A reply that is not a list yields no sources rather than an error.
    for (const Json& record : list_or_empty(reply)) {
        sources << ProjectIndexSource::from_json(record);
    }
    co_return sources;
}

QCoro::Task<std::optional<ProjectIndexSource>> project_index_source_select(QString project_id,
                                                                           QString snapshot_id,
                                                                           QString source_type)
{
    Json body = member("project_id", toStd(project_id));
    // An empty snapshot id or source type is left out of the body.
    if (!snapshot_id.isEmpty()) {
        body["snapshot_id"] = toStd(snapshot_id);
    }
    if (!source_type.isEmpty()) {
        body["source_type"] = toStd(source_type);
    }
    const ApiReply reply = co_await post("/api/app/project/index-sources/select/", std::move(body));
    if (reply.status_code != 200) {
        fail_connection(reply, _(QStringLiteral("Failed to select project index source.")));
    }
    const Json selected = object_or_empty(reply);
    // An empty object, or a reply that is not an object at all, means nothing was selected.
    if (selected.empty()) {
        co_return std::nullopt;
    }
    co_return ProjectIndexSource::from_json(selected);
}

QCoro::Task<QList<ProjectModel>> project_list()
{
    // Asks for unarchived projects only, most recently updated first.
    Json body = member("archived", false);
    body["order_by"] = "updated_at";
    body["order"] = "desc";
    const ApiReply reply = co_await post("/api/app/project/list/", std::move(body));
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Failed to load projects list"));
    }
    QList<ProjectModel> projects;
    // Here a reply that is not a list is an error, unlike in project_index_sources.
    for (const Json& record : list_or_fail(reply, QStringLiteral("Invalid projects list response"))) {
        projects << ProjectModel::from_json(record);
    }
    co_return projects;
}

QCoro::Task<Json> project_create(ProjectCreateRequest request)
{
    const ApiReply reply = co_await post("/api/app/project/create/", project_create_body(request));
    if (reply.status_code != 200) {
        fail_connection(reply, _(QStringLiteral("Failed to create project.")));
    }
    co_return object_or_empty(reply);
}

QCoro::Task<Json> project_update(ProjectUpdateRequest request)
{
    const ApiReply reply = co_await post("/api/app/project/update/", project_update_body(request));
    if (reply.status_code != 200) {
        fail_connection(reply, _(QStringLiteral("Failed to update project.")));
    }
    co_return object_or_empty(reply);
}

QCoro::Task<Json> project_repository_sync(QString project_id, bool force)
{
    Json body = member("project_id", toStd(project_id));
    body["force"] = force;
    const ApiReply reply
        = co_await post("/api/app/project/repository/sync/", std::move(body), PROJECT_FILE_UPLOAD_TIMEOUT);
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Failed to sync repository"));
    }
    co_return object_or_empty(reply);
}

QCoro::Task<Json> project_get(QString project_id)
{
    // Like the update body, the project goes under "id".
    const ApiReply reply = co_await post("/api/app/project/get/", member("id", toStd(project_id)));
    if (reply.status_code != 200) {
        fail_connection(reply, _(QStringLiteral("Failed to load project.")));
    }
    co_return object_or_empty(reply);
}

QCoro::Task<Json> project_stats(QString project_id, std::optional<QString> date_from,
                                std::optional<QString> date_to)
{
    Json body = member("project_id", toStd(project_id));
    // The date bounds are sent only when given, as the caller's text.
    if (date_from) {
        body["date_from"] = toStd(*date_from);
    }
    if (date_to) {
        body["date_to"] = toStd(*date_to);
    }
    // plainCall parses strictly, so a 200 reply whose body is not JSON throws the parser's error.
    return plainCall("/api/app/project/stats/", std::move(body));
}

QCoro::Task<Json> project_user_add(QString project_id, QString email)
{
    Json body = member("project_id", toStd(project_id));
    body["email"] = toStd(email);
    return plainCall("/api/app/project/users/add/", std::move(body));
}

QCoro::Task<Json> project_user_remove(QString project_id, QString email)
{
    Json body = member("project_id", toStd(project_id));
    body["email"] = toStd(email);
    return plainCall("/api/app/project/users/remove/", std::move(body));
}

QCoro::Task<QList<ProjectMemberModel>> project_user_list(QString project_id)
{
    // The member list also keys the project under "id".
    const ApiReply reply = co_await post("/api/app/project/users/list/", member("id", toStd(project_id)));
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Unknown error"));
    }
    QList<ProjectMemberModel> members;
    // A reply that is not a list gives an empty member list.
    for (const Json& record : list_or_empty(reply)) {
        members << ProjectMemberModel::from_json(record);
    }
    co_return members;
}
