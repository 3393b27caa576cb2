/*
 * Wraps the server's Telegram endpoints: link status, starting and removing the link, choosing the
 * project, and the desktop task bridge (next task, progress, completion, photo). Each function
 * builds an optional JSON body and goes through call, which posts it and returns the parsed reply.
 */
#include "api/telegram_endpoints.h"

#include "api/endpoint_support.h"

using namespace endpoint;

namespace {

QCoro::Task<Json> call(const char* path, std::optional<Json> body)
{
    const ApiReply reply = co_await post(path, std::move(body));
    // Any status other than 200, including other 2xx codes, is handed to fail with "Unknown error"
    // as the fallback text.
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Unknown error"));
    }
    co_return json(reply);
}

} // namespace

QCoro::Task<Json> telegram_status()
{
    // std::nullopt means no body at all, not an empty object.
    return call("/api/app/telegram/status/", std::nullopt);
}

QCoro::Task<Json> telegram_start_link()
{
    return call("/api/app/telegram/link/start/", std::nullopt);
}

QCoro::Task<Json> telegram_unlink()
{
    return call("/api/app/telegram/unlink/", std::nullopt);
}

QCoro::Task<Json> telegram_set_project(QString project_id)
{
    return call("/api/app/telegram/project/set/", member("project_id", toStd(project_id)));
}

QCoro::Task<Json> telegram_desktop_next_task()
{
    return call("/api/app/telegram/desktop/next-task/", std::nullopt);
}

QCoro::Task<Json> telegram_desktop_complete_task(Json task_id, QString result_message)
{
    Json body = Json::object();
    // task_id passes through as JSON, so a numeric or string id reaches the server in its own
    // type.
    body["task_id"] = std::move(task_id);
    body["result_message"] = toStd(result_message);
    return call("/api/app/telegram/desktop/complete-task/", std::move(body));
}

QCoro::Task<Json> telegram_desktop_progress(Json task_id, QString message)
{
    Json body = Json::object();
    body["task_id"] = std::move(task_id);
    body["message"] = toStd(message);
    return call("/api/app/telegram/desktop/progress/", std::move(body));
}

QCoro::Task<Json> telegram_desktop_send_photo(QString image_base64, QString caption, Json task_id)
{
    Json body = Json::object();
    body["image_base64"] = toStd(image_base64);
    body["caption"] = toStd(caption);
    // task_id joins the body only when truthy; otherwise the photo is posted without that key.
    if (truthy(task_id)) {
        body["task_id"] = std::move(task_id);
    }
    return call("/api/app/telegram/desktop/send-photo/", std::move(body));
}
