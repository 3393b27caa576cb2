/*
 * Digs a user-facing detail and an error code out of a failed reply. Both search the parsed JSON
 * recursively, objects by a fixed key order and arrays item by item, taking the first non-blank
 * string. The detail then falls back to the trimmed raw body cut to 500 characters, then to the
 * caller's fallback, and any candidate that reads as a Python stack trace is passed over.
 */
#include "api/api_error_detail.h"

namespace {

constexpr qsizetype kRawBodyDetailLength = 500;

// The server runs on Python: a trace starts with the interpreter's header
// line, names files under site-packages, or passes through the framework's
// middleware call chain.
const QString kTracebackHeader = QStringLiteral("traceback (most recent call last):");
const QString kPackagesFolder = QStringLiteral("site-packages");
const QString kFileFrameMarker = QStringLiteral("file \"");
const QString kMiddlewarePath = QStringLiteral("starlette/middleware");
const QString kCallMethod = QStringLiteral("__call__");

// Depth-first, and a string counts only when non-blank after trimming; in an object "detail" is
// tried before "message" and "error", and a key whose value yields nothing lets the next one be
// tried. E.g. {"detail": [{"msg": "x"}, "Bad id"]} gives "Bad id", since the first array item has
// none of the three keys.
std::optional<QString> findDetail(const Json& value)
{
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    if (value.is_object()) {
        for (const char* key : {"detail", "message", "error"}) {
            const auto member = value.find(key);
            if (member != value.end()) {
                if (auto found = findDetail(*member)) {
                    return found;
                }
            }
        }
        return std::nullopt;
    }
    if (value.is_array()) {
        for (const Json& item : value) {
            if (auto found = findDetail(item)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> nonBlankText(const Json& object, const char* key)
{
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(member->get<std::string>()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Unlike findDetail, only string codes directly under "code" or "error_code" count, so a numeric
// code is ignored, and nesting is followed only through "detail" and "error".
std::optional<QString> findCode(const Json& value)
{
    if (value.is_object()) {
        for (const char* key : {"code", "error_code"}) {
            if (auto code = nonBlankText(value, key)) {
                return code;
            }
        }
        for (const char* key : {"detail", "error"}) {
            const auto member = value.find(key);
            if (member != value.end()) {
                if (auto code = findCode(*member)) {
                    return code;
                }
            }
        }
        return std::nullopt;
    }
    if (value.is_array()) {
        for (const Json& item : value) {
            if (auto code = findCode(item)) {
                return code;
            }
        }
    }
    return std::nullopt;
}

} // namespace

QString left_characters(const QString& text, qsizetype count)
{
    if (text.size() <= count) {
        return text;
    }
    qsizetype end = 0;
    qsizetype characters = 0;
    // Counts code points, not UTF-16 units: a high surrogate advances by two, a lone one at the
    // very end by one. E.g. count 2 on three emoji (six units) keeps four units.
    while (end < text.size() && characters < count) {
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size()) ? 2 : 1;
        ++characters;
    }
    return text.left(end);
}

bool is_internal_traceback(const QString& text)
{
    // Case-folded so that "Traceback" or `File "` match; "site-packages" or "__call__" alone is
    // not enough.
    const QString folded = text.toCaseFolded();
    return folded.contains(kTracebackHeader)
           || (folded.contains(kPackagesFolder) && folded.contains(kFileFrameMarker))
           || (folded.contains(kMiddlewarePath) && folded.contains(kCallMethod));
}

QString extract_error_detail(const ApiReply& reply, const QString& fallback)
{
    if (const auto parsed = reply.json()) {
        // A trace found in the JSON is not returned, but the raw body is still checked on its own.
        if (auto detail = findDetail(*parsed); detail && !is_internal_traceback(*detail)) {
            return *detail;
        }
    }
    const QString body = QString::fromUtf8(reply.body).trimmed();
    if (!body.isEmpty() && !is_internal_traceback(body)) {
        return left_characters(body, kRawBodyDetailLength);
    }
    return fallback;
}

std::optional<QString> extract_error_code(const ApiReply& reply)
{
    const auto parsed = reply.json();
    return parsed ? findCode(*parsed) : std::nullopt;
}
