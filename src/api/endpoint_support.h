#pragma once
// What every endpoint wrapper does alike: the URL from the base URL and a
// path, one POST through the shared client, and the result and failure
// kinds of the catalogue.
#include "api/api_client.h"
#include "api/api_error_detail.h"

namespace endpoint {

QString url(const char* path);
QCoro::Task<ApiReply> post(const char* path, std::optional<Json> body,
                           std::optional<TimeoutSet> timeout = std::nullopt,
                           std::optional<QSslConfiguration> ssl = std::nullopt);

// A plain error with the reply's detail, else `fallback`.
[[noreturn]] void fail(const ApiReply& reply, const QString& fallback);
// ApiConnectionError with the reply's detail, else `fallback`.
[[noreturn]] void fail_connection(const ApiReply& reply, const QString& fallback);
// ApiResponseError with the reply's detail, code and status.
[[noreturn]] void fail_response(const ApiReply& reply, const QString& fallback);

// The parsed body; a body that is not JSON fails with the parser's error.
Json json(const ApiReply& reply);
// The parsed body when it is an object (a list), else an empty one.
Json object_or_empty(const ApiReply& reply);
Json list_or_empty(const ApiReply& reply);
// The parsed body when it is an object (a list), else a plain error `message`.
Json object_or_fail(const ApiReply& reply, const QString& message);
Json list_or_fail(const ApiReply& reply, const QString& message);

// Truthiness the way the server's own language reads a value: null, false,
// 0, "" and empty containers are false.
bool truthy(const Json& value);
Json text(const QString& value);
// An object of one member.
Json member(const char* key, Json value);

} // namespace endpoint
