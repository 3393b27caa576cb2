#pragma once
// Helpers shared by the engine's source files (message_handler.cpp and its
// _send, _replies and _history parts); not part of the engine's interface.
#include "core/message_handler/message_handler.h"
#include "utils/async/cancel_token.h"
#include "utils/json.h"

#include <QList>
#include <QString>

namespace message_handler_detail {

// Python's len(): code points, not UTF-16 units.
qsizetype char_count(const QString& text);
// The string member `key` of a JSON object, else empty.
QString text_of(const Json& object, const char* key);
// The reply's "messages" list, else an empty list.
Json messages_of(const Json& response);
QString too_long_text();
// Progress notes of focus updates and shell runs that the transcript skips.
bool is_hidden_technical_text(const QString& raw);
// A string as it is; anything else as indented JSON.
QString display_text(const Json& value);
// How many attachments a message record carries.
int attachment_count(const Json& message);
// The engines of the open chats, oldest first.
QList<MessageHandler*>& live_engines();

} // namespace message_handler_detail

// Every await of the engine is raced with its lifetime token.
template <typename T>
QCoro::Task<T> MessageHandler::guarded(QCoro::Task<T> task)
{
    return race(std::move(task), alive_);
}
