#pragma once
// The user-facing text and the error code of a failed reply.
#include "api/api_reply.h"

#include <QString>

#include <optional>

// The server's detail, message or error text, else the start of the raw
// body, else `fallback`; a server stack trace is never returned.
QString extract_error_detail(const ApiReply& reply,
                             const QString& fallback = QStringLiteral("Unknown error"));
// The server's `code` or `error_code`, searched like the detail.
std::optional<QString> extract_error_code(const ApiReply& reply);
// True when the text is a stack trace of the server's runtime.
bool is_internal_traceback(const QString& text);
// The first `count` characters of `text`, never splitting a surrogate pair.
QString left_characters(const QString& text, qsizetype count);
