/*
 * Builds the request bodies for focus plan operations and sends each one through the shared POST
 * helper. Most operations go through call, which turns any non-200 reply into an ApiError and
 * parses the body strictly. focus_active_summary instead maps the server's not-found code, an
 * empty body or a falsy body to none. focus_increment_file_changes reports only whether the server
 * said it updated. Optional members reach the body only when set.
 */
#include "api/focus_endpoints.h"

#include "api/endpoint_support.h"
#include "utils/translation.h"

using namespace endpoint;

namespace {

// The error code meaning the project has no active plan; it is checked both on a thrown
// InfoAPIException and on a 404 reply.
const QString kActiveFocusNotFound = QStringLiteral("ACTIVE_FOCUS_NOT_FOUND");

QCoro::Task<Json> call(const char* path, Json body)
{
    const ApiReply reply = co_await post(path, std::move(body));
    // Any status other than 200, other 2xx codes included, counts as a failure.
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Unknown error"));
    }
    co_return json(reply);
}

Json focusWithAssignee(Json focus_id, const QString& assigned_user_id)
{
    Json body = member("focus_id", std::move(focus_id));
    // An empty assignee is left out of the body rather than being sent as an empty string.
    if (!assigned_user_id.isEmpty()) {
        body["assigned_user_id"] = toStd(assigned_user_id);
    }
    return body;
}

qint64 countOrZero(const std::optional<qint64>& count)
{
    // Missing counts become 0 and negative ones are clamped: -5 is sent as 0, while 7 is sent as
    // 7.
    return std::max<qint64>(0, count.value_or(0));
}

} // namespace

Json focus_create_body(const FocusCreateRequest& request)
{
    Json body = Json::object();
    body["project_id"] = toStd(request.project_id);
    body["title"] = toStd(request.title);
    body["plan_text"] = toStd(request.plan_text);
    // set_active and priority are always sent, carrying the struct defaults true and 3 when the
    // caller leaves them unchanged.
    body["set_active"] = request.set_active;
    body["priority"] = request.priority;
    // description is sent whenever it is set, even when empty, while assignee and status are sent
    // only when non-empty.
    if (request.description) {
        body["description"] = toStd(*request.description);
    }
    if (!request.assigned_user_id.isEmpty()) {
        body["assigned_user_id"] = toStd(request.assigned_user_id);
    }
    if (!request.status.isEmpty()) {
        body["status"] = toStd(request.status);
    }
    // A plan_structure that holds JSON null is left out, exactly like an unset one.
    if (request.plan_structure && !request.plan_structure->is_null()) {
        body["plan_structure"] = *request.plan_structure;
    }
    return body;
}

Json focus_update_body(const FocusUpdateRequest& request)
{
    Json body = member("focus_id", request.focus_id);
    // Each text that is set is sent, an empty one included, which lets a caller clear a field;
    // unset ones are omitted.
    auto put = [&body](const char* key, const std::optional<QString>& value) {
        if (value) {
            body[key] = toStd(*value);
        }
    };
    put("title", request.title);
    put("plan_text", request.plan_text);
    put("description", request.description);
    put("status", request.status);
    put("assigned_user_id", request.assigned_user_id);
    if (request.priority) {
        body["priority"] = *request.priority;
    }
    if (request.plan_structure && !request.plan_structure->is_null()) {
        body["plan_structure"] = *request.plan_structure;
    }
    if (request.is_active) {
        body["is_active"] = *request.is_active;
    }
    return body;
}

QCoro::Task<Json> focus_list(QString project_id, QString scope, QString state, QString search, int offset,
                             int limit)
{
    Json body = member("project_id", toStd(project_id));
    body["scope"] = toStd(scope);
    body["state"] = toStd(state);
    body["search"] = toStd(search);
    // offset and limit are sent without checks; the header's defaults are 0 and 50.
    body["offset"] = offset;
    body["limit"] = limit;
    return call("/api/app/focus/list", std::move(body));
}

QCoro::Task<Json> focus_create(FocusCreateRequest request)
{
    return call("/api/app/focus/create", focus_create_body(request));
}

QCoro::Task<Json> focus_update(FocusUpdateRequest request)
{
    return call("/api/app/focus/update", focus_update_body(request));
}

QCoro::Task<Json> focus_set_active(Json focus_id, QString assigned_user_id)
{
    return call("/api/app/focus/select", focusWithAssignee(std::move(focus_id), assigned_user_id));
}

QCoro::Task<Json> focus_deactivate(Json focus_id)
{
    return call("/api/app/focus/deactivate", member("focus_id", std::move(focus_id)));
}

QCoro::Task<Json> focus_reopen(Json focus_id, QString assigned_user_id)
{
    return call("/api/app/focus/reopen", focusWithAssignee(std::move(focus_id), assigned_user_id));
}

QCoro::Task<Json> focus_archive(Json focus_id)
{
    return call("/api/app/focus/archive", member("focus_id", std::move(focus_id)));
}

QCoro::Task<std::optional<Json>> focus_active_summary(QString project_id)
{
    ApiReply reply;
    // The client may report a missing plan either by throwing or by returning a 404 reply; both
    // are read as no active plan, and any other thrown error propagates.
    try {
        reply = co_await post("/api/app/focus/active", member("project_id", toStd(project_id)));
    } catch (const InfoAPIException& error) {
        if (error.code == kActiveFocusNotFound) {
            co_return std::nullopt;
        }
        throw;
    }
    if (reply.status_code == 404 && extract_error_code(reply) == kActiveFocusNotFound) {
        co_return std::nullopt;
    }
    if (reply.status_code != 200) {
        // Other failures raise ApiResponseError, which carries the server's code and status.
        fail_response(reply, QStringLiteral("Unknown error"));
    }
    // An empty or whitespace-only body would make the strict parser throw, so it is checked first.
    if (reply.body.trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    Json summary = json(reply);
    // A reply of null, false or an empty object also means no active plan.
    if (!truthy(summary)) {
        co_return std::nullopt;
    }
    co_return summary;
}

QCoro::Task<bool> focus_increment_file_changes(QString project_id, std::optional<qint64> changed_files_count,
                                               std::optional<qint64> added_rows_count,
                                               std::optional<qint64> deleted_rows_count,
                                               std::optional<QStringList> affected_file_paths)
{
    Json paths = Json::array();
    // Absent paths send an empty list, so the key is always present in the body.
    for (const QString& path : affected_file_paths.value_or(QStringList())) {
        paths.push_back(toStd(path));
    }
    Json body = member("project_id", toStd(project_id));
    body["changed_files_count"] = countOrZero(changed_files_count);
    body["added_rows_count"] = countOrZero(added_rows_count);
    body["deleted_rows_count"] = countOrZero(deleted_rows_count);
    body["affected_file_paths"] = std::move(paths);
    const ApiReply reply = co_await post("/api/app/focus/file-changes/increment", std::move(body));
    if (reply.status_code != 200) {
        // Failure here is reported as a connection error with a translated message.
        fail_connection(reply, _(QStringLiteral("Failed to update focus file changes.")));
    }
    const auto result = reply.json();
    // Only a literal true under "updated" counts; a missing key, a non-object body or a truthy
    // non-boolean value all give false.
    co_return result && result->is_object() && result->value("updated", Json()) == Json(true);
}
