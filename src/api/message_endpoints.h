#pragma once
// Sending chat messages, reading the message list, and inline completion.
#include "utils/json.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// One message send; see send_message for which members reach the wire.
struct SendMessageRequest
{
    QString message;
    QString project_id;
    std::optional<Json> project_structure;
    std::optional<Json> attachments;       // image attachment objects
    Json use_saved_structure = false;      // sent as given
    bool is_internal_bridge = false;
    bool end_active_turn = false;
    std::optional<QString> llm_mode;       // a mode value; labels are not sent
    std::optional<Json> tool_results;      // {tool_call, output} records
    QString index_snapshot_id;
};

// The wire body, in the server's key order: the always-present members
// first, then the optional ones only when they carry something.
Json send_message_body(const SendMessageRequest& request);
// The reply envelope: `messages` oldest first, optional `user_quick_replies`.
QCoro::Task<Json> send_message(SendMessageRequest request);
// A page of the project's messages (a list, or an object as the server sent it).
QCoro::Task<Json> get_messages(QString project_id, int limit = 10, int offset = 0,
                               Json message_id = nullptr);
// The completion of a partly typed message. Single-flight: a new call
// cancels the one in flight, whose caller gets ApiRequestCancelled.
QCoro::Task<Json> autocomplete_message(QString partial_message,
                                       std::optional<QString> last_message = std::nullopt);
