/*
 * Read helpers over a stored reply: a header by name ignoring case, the body as JSON, and a cookie
 * by exact name.
 */
#include "api/api_reply.h"

QByteArray ApiReply::header(const QByteArray& name) const
{
    // When a header repeats, the first match wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

std::optional<Json> ApiReply::json() const
{
    if (body.isEmpty()) {
        return std::nullopt;
    }
    // Parses without throwing; a malformed body, like an empty one, yields no value.
    Json parsed = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<QString> ApiReply::cookie(const QByteArray& name) const
{
    for (const QNetworkCookie& item : cookies) {
        if (item.name() == name) {
            return QString::fromUtf8(item.value());
        }
    }
    return std::nullopt;
}
