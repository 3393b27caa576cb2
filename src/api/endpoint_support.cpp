/*
 * Shared helpers for the endpoint wrappers. post packs a body, a timeout set and a TLS setting
 * into RequestOptions and sends one POST through ApiClient's instance. The fail functions turn a
 * reply into one of three exception types, carrying the detail that extract_error_detail finds or
 * else the fallback. The body helpers read a reply strictly, leniently as an empty object or list,
 * or by throwing a given message when the shape is wrong.
 */
#include "api/endpoint_support.h"

namespace endpoint {

QString url(const char* path)
{
    // Plain concatenation: the path is appended exactly as given, with no separator added.
    return get_api_base_url() + QLatin1String(path);
}

QCoro::Task<ApiReply> post(const char* path, std::optional<Json> body, std::optional<TimeoutSet> timeout,
                           std::optional<QSslConfiguration> ssl)
{
    RequestOptions options;
    options.json = std::move(body);
    options.timeout = timeout;
    options.ssl = std::move(ssl);
    co_return co_await ApiClient::instance().request("POST", url(path), std::move(options));
}

void fail(const ApiReply& reply, const QString& fallback)
{
    throw ApiError(extract_error_detail(reply, fallback));
}

void fail_connection(const ApiReply& reply, const QString& fallback)
{
    throw ApiConnectionError(extract_error_detail(reply, fallback));
}

void fail_response(const ApiReply& reply, const QString& fallback)
{
    // Unlike the other two, this error also carries the server's error code and the HTTP status,
    // so callers can branch on them.
    throw ApiResponseError(extract_error_detail(reply, fallback), extract_error_code(reply),
                           reply.status_code);
}

Json json(const ApiReply& reply)
{
    // Parses the raw bytes directly, so an empty or malformed body throws the parser's exception
    // rather than an ApiError.
    return Json::parse(reply.body.constBegin(), reply.body.constEnd());
}

Json object_or_empty(const ApiReply& reply)
{
    const auto body = reply.json();
    // A body that parses to a list, a number or a string is treated the same as no body at all.
    return body && body->is_object() ? *body : Json::object();
}

Json list_or_empty(const ApiReply& reply)
{
    const auto body = reply.json();
    return body && body->is_array() ? *body : Json::array();
}

Json object_or_fail(const ApiReply& reply, const QString& message)
{
    const auto body = reply.json();
    if (!body || !body->is_object()) {
        throw ApiError(message);
    }
    return *body;
}

Json list_or_fail(const ApiReply& reply, const QString& message)
{
    const auto body = reply.json();
    if (!body || !body->is_array()) {
        throw ApiError(message);
    }
    return *body;
}

bool truthy(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Every number kind is compared as a double, so 0, 0u and 0.0 are false while -1 and 0.5
        // are true.
        return value.get<double>() != 0.0;
    case Json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    default:
        // Objects, arrays and any other remaining type are true only when they are not empty.
        return !value.empty();
    }
}

Json text(const QString& value)
{
    return Json(value.toStdString());
}

Json member(const char* key, Json value)
{
    Json object = Json::object();
    object[key] = std::move(value);
    return object;
}

} // namespace endpoint
