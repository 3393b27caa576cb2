/*
 * Builds and sends chat messages, pages through the message list and runs inline completion.
 * send_message_body decides which optional members reach the server, and send_message and
 * get_messages each use a timeout set of their own. autocomplete_message keeps one request in
 * flight through the shared g_autocomplete slot. Each call takes the slot, cancels the previous
 * holder and waits for it to end before sending, so two completion requests never overlap.
 */
#include "api/message_endpoints.h"

#include "api/endpoint_support.h"
#include "utils/translation.h"

#include <QCoroFuture>
#include <QPromise>
#include <QScopeGuard>

using namespace endpoint;

namespace {

// The only llm_mode values that are sent; others are dropped after trimming and lower-casing, so "
// Free " is sent as "free".
const QStringList kLlmModes = {QStringLiteral("auto"), QStringLiteral("free"), QStringLiteral("full"),
                               QStringLiteral("cheap")};

// One autocomplete call: the token the client watches to cancel it, and a future that finishes
// when the call's coroutine ends, however it ends.
struct AutocompleteFlight
{
    std::shared_ptr<RequestCancellation> cancellation = std::make_shared<RequestCancellation>();
    QFuture<void> ended;
};

// The autocomplete request in flight, if any.
std::shared_ptr<AutocompleteFlight> g_autocomplete;

} // namespace

Json send_message_body(const SendMessageRequest& request)
{
    Json body = Json::object();
    body["message"] = toStd(request.message);
    body["project_id"] = toStd(request.project_id);
    body["use_saved_structure"] = request.use_saved_structure;
    // Always identifies the caller as the desktop client.
    body["client_runtime"] = "desktop";
    body["is_internal_bridge"] = request.is_internal_bridge;
    body["end_active_turn"] = request.end_active_turn;
    if (request.project_structure && !request.project_structure->is_null()) {
        body["project_structure"] = *request.project_structure;
    }
    if (request.attachments && !request.attachments->is_null()) {
        body["attachments"] = *request.attachments;
    }
    // tool_results is sent only as a non-empty array; an object or an empty list is dropped.
    if (request.tool_results && request.tool_results->is_array() && !request.tool_results->empty()) {
        body["tool_results"] = *request.tool_results;
    }
    if (!request.index_snapshot_id.isEmpty()) {
        body["index_snapshot_id"] = toStd(request.index_snapshot_id);
    }
    if (request.llm_mode) {
        const QString mode = request.llm_mode->trimmed().toLower();
        if (kLlmModes.contains(mode)) {
            body["llm_mode"] = toStd(mode);
        }
    }
    return body;
}

QCoro::Task<Json> send_message(SendMessageRequest request)
{
    // Uses the message-send timeouts: up to ten minutes of reading and 740 seconds in total.
    const ApiReply reply = co_await post("/api/app/message/send/", send_message_body(request),
                                         MESSAGE_SEND_TIMEOUT);
    if (reply.status_code != 200) {
        fail_response(reply, _(QStringLiteral("Failed to send message, please try again.")));
    }
    co_return object_or_fail(reply, QStringLiteral("Message send returned invalid JSON"));
}

QCoro::Task<Json> get_messages(QString project_id, int limit, int offset, Json message_id)
{
    Json body = Json::object();
    body["project_id"] = toStd(project_id);
    body["limit"] = limit;
    body["offset"] = offset;
    body["message_id"] = std::move(message_id);
    // History uses short timeouts, 31 seconds in total, so a slow server fails the load quickly.
    const ApiReply reply = co_await post("/api/app/message/list/", std::move(body), HISTORY_REQUEST_TIMEOUT);
    if (reply.status_code != 200) {
        fail_connection(reply, _(QStringLiteral("Failed to load messages.")));
    }
    const auto page = reply.json();
    // A body that is not JSON, or is a scalar, gives an empty list rather than an error.
    co_return page && (page->is_array() || page->is_object()) ? *page : Json::array();
}

QCoro::Task<Json> autocomplete_message(QString partial_message, std::optional<QString> last_message)
{
    // Take the slot before waiting, so that a third call cancels this one
    // rather than starting beside it.
    auto flight = std::make_shared<AutocompleteFlight>();
    // The promise is started before the slot changes hands, so a later caller awaiting this
    // flight's future waits until this call's guard finishes it.
    QPromise<void> ended;
    flight->ended = ended.future();
    ended.start();
    // On every exit, exceptions and cancellation included, the guard marks this flight ended, and
    // it clears the slot only if no newer call has taken it.
    auto release = qScopeGuard([&ended, flight] {
        ended.finish();
        if (g_autocomplete == flight) {
            g_autocomplete.reset();
        }
    });
    // Swaps this flight into the slot; the previous one is cancelled and awaited so that two
    // requests never run together.
    const std::shared_ptr<AutocompleteFlight> previous = std::exchange(g_autocomplete, flight);
    if (previous) {
        previous->cancellation->cancel();
        if (!previous->ended.isFinished()) {
            co_await previous->ended;
        }
    }
    // A newer call may have cancelled this one while it waited, and then it stops before sending
    // anything.
    if (flight->cancellation->cancelled()) {
        throw ApiRequestCancelled();
    }

    Json body = Json::object();
    body["partial_message"] = toStd(partial_message);
    if (last_message) {
        body["last_message"] = toStd(*last_message);
    }
    RequestOptions options;
    options.json = std::move(body);
    // The flight's cancellation token is passed along, so a newer call can abort this request
    // while it is under way.
    const ApiReply reply = co_await ApiClient::instance().request(
        "POST", url("/api/app/message/autocomplete/"), std::move(options), flight->cancellation);
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Unknown error"));
    }
    const Json result = json(reply);
    // A reply without "suggestion" is an error, but a suggestion that is null is returned as it
    // is.
    if (!result.is_object() || !result.contains("suggestion")) {
        throw ApiError(QStringLiteral("Autocomplete reply carried no suggestion"));
    }
    co_return result["suggestion"];
}
