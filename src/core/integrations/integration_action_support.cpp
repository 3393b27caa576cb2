/*
 * Helpers shared by integration actions: JSON text for results, reading timeouts, building request
 * headers and credentials from a connection config, and finding line breaks in headers or
 * addresses. Others shape error bodies and header dumps for display. Each function works only on
 * the values passed to it and keeps no state between calls.
 */
#include "core/integrations/integration_action_support.h"

#include "core/message_handler/frontend_tool_runner.h"
#include "utils/json_text.h"

#include <algorithm>
#include <limits>

QString action_json_text(const Json& value)
{
    JsonTextOptions options;
    options.ensure_ascii = false;
    return jsonText(value, options);
}

int integration_timeout_seconds(const Json& config, int fallback, int minimum, int maximum)
{
    const Json value = config.is_object() ? config.value("timeout_seconds", Json()) : Json();
    // The value is read over the whole qint64 range so that only the clamp below bounds it.
    qint64 seconds = FrontendToolRunner::_safe_int(value, fallback, std::numeric_limits<qint64>::min(),
                                                   std::numeric_limits<qint64>::max());
    // Zero means unset: 0 becomes the fallback (45 by default) instead of being raised to the
    // minimum of 5.
    if (seconds == 0) {
        seconds = fallback;
    }
    // Out-of-range values land on the bounds: 500 gives 120 and 2 gives 5 with the defaults.
    return int(std::clamp<qint64>(seconds, minimum, maximum));
}

HttpHeaders custom_headers(const Json& config)
{
    HttpHeaders headers;
    const Json extra = config.is_object() ? config.value("headers", Json()) : Json();
    if (!extra.is_object()) {
        return headers;
    }
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        // Empty names and null values are skipped. Other non-string values go out as JSON text, so
        // 3 becomes "3" and true becomes "true".
        if (it.key().empty() || it->is_null()) {
            continue;
        }
        const std::string value = it->is_string() ? it->get<std::string>() : it->dump();
        set_http_header(headers, QByteArray::fromStdString(it.key()), QByteArray::fromStdString(value));
    }
    return headers;
}

void apply_credentials(HttpHeaders& headers, const Json& config, TokenHeader token_header)
{
    if (!config.is_object()) {
        return;
    }
    const Json token = config.value("bearer_token", Json());
    const std::string token_text = token.is_string() ? token.get<std::string>() : std::string();
    // A non-empty string token takes precedence, and Basic is not added alongside it. A token that
    // is not a string counts as absent.
    if (!token_text.empty()) {
        const QByteArray value = QByteArray::fromStdString(token_text);
        switch (token_header) {
        case TokenHeader::PrivateToken:
            set_http_header(headers, "PRIVATE-TOKEN", value);
            break;
        case TokenHeader::FigmaToken:
            set_http_header(headers, "X-Figma-Token", value);
            break;
        case TokenHeader::Authorization:
            set_http_header(headers, "Authorization", "Bearer " + value);
            break;
        }
        return;
    }
    const auto user = config.find("username");
    const auto password = config.find("password");
    // Both names must be present and non-null; empty strings are still used, giving "user:" before
    // Base64.
    if (user == config.end() || password == config.end() || user->is_null() || password->is_null()) {
        return;
    }
    const auto text = [](const Json& value) {
        return value.is_string() ? value.get<std::string>() : value.dump();
    };
    // Values that are not strings are written as JSON text, so a numeric password 1234 is encoded
    // as "1234".
    const QByteArray pair = QByteArray::fromStdString(text(*user) + ":" + text(*password));
    set_http_header(headers, "Authorization", "Basic " + pair.toBase64());
}

std::optional<QString> control_character_place(const HttpHeaders& headers, const QUrl& url)
{
    // Checks for CR, LF or NUL anywhere, in header names as well as values.
    const auto breaks = [](QByteArrayView text) {
        return text.contains('\r') || text.contains('\n') || text.contains('\0');
    };
    for (const auto& [name, value] : headers) {
        if (breaks(name) || breaks(value)) {
            // The name is simplified so that a name holding the break itself still prints on one
            // line.
            return QStringLiteral("header %1").arg(QString::fromUtf8(name).simplified());
        }
    }
    // Part by part: QUrl decodes no whole address.
    for (const QString& part : {url.userInfo(QUrl::FullyDecoded), url.host(QUrl::FullyDecoded),
                                url.path(QUrl::FullyDecoded), url.query(QUrl::FullyDecoded),
                                url.fragment(QUrl::FullyDecoded)}) {
        if (breaks(part.toUtf8())) return QStringLiteral("address");
    }
    return std::nullopt;
}

QString safe_error_details(const QByteArray& body, const QString& body_text)
{
    const Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    // Only JSON objects and arrays are re-rendered; a JSON scalar such as a quoted string keeps
    // the body text as received.
    const QString text = !parsed.is_discarded() && (parsed.is_object() || parsed.is_array())
                             ? action_json_text(parsed)
                             : body_text;
    return FrontendToolRunner::_truncate_text(text, 600);
}

QString masked_headers(const HttpHeaders& headers, const QList<QByteArray>& shown)
{
    Json masked = Json::object();
    for (const auto& [name, value] : headers) {
        bool visible = false;
        for (const QByteArray& allowed : shown) {
            // Names match case-insensitively, so "authorization" in `shown` reveals an
            // "Authorization" header; every header is listed either way.
            visible = visible || name.compare(allowed, Qt::CaseInsensitive) == 0;
        }
        masked[name.toStdString()] = visible ? value.toStdString() : std::string("***");
    }
    return action_json_text(masked);
}
