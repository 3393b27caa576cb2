/*
 * Turns a request and its reply into key/value pairs for the log. Both record the method or status
 * and the URL stripped of credentials, query and fragment; the body is then summarized by the path
 * it went to: message sends get counts, flags and a short message preview, structure sends their
 * project and structure size, anything else its first key names. Failed replies also get the
 * server's error code and detail, or a flattened body preview, cut to 500 characters.
 */
#include "api/api_log_summary.h"

#include "api/api_error_detail.h"

namespace {

constexpr qsizetype kMessagePreviewLength = 160;
constexpr qsizetype kErrorPreviewLength = 500;
// Caps on how many key names are listed, keeping a large body's log line short.
constexpr std::size_t kRequestKeysShown = 12;
constexpr std::size_t kReplyKeysShown = 8;

// Matched with contains(), so a base URL carrying a path prefix still matches.
const QString kMessageSendPath = QStringLiteral("/api/app/message/send/");
const QString kStructureSendPath = QStringLiteral("/api/app/project/structure/send/");

// Adds "..." only when characters were dropped: 200 characters cut to 160 give 160 plus the
// ellipsis, while exactly 160 stay as they are.
QString cut(const QString& text, qsizetype length)
{
    const QString head = left_characters(text, length);
    return head.size() < text.size() ? head + QStringLiteral("...") : head;
}

QString typeName(const std::optional<Json>& value)
{
    // An absent body logs as "null", the same as a JSON null.
    return value ? QString::fromLatin1(value->type_name()) : QStringLiteral("null");
}

// A scalar as the log shows it: text unquoted, anything else as JSON.
QString scalarText(const Json& object, const char* key)
{
    const auto member = object.find(key);
    if (member == object.end() || member->is_null()) {
        // Missing and null members alike log as "None".
        return QStringLiteral("None");
    }
    if (member->is_string()) {
        return QString::fromStdString(member->get<std::string>());
    }
    return QString::fromStdString(member->dump());
}

// Truthiness of a member, the way the server's own language reads it.
QString truthText(const Json& object, const char* key)
{
    const auto member = object.find(key);
    bool truth = false;
    if (member != object.end()) {
        if (member->is_boolean()) {
            truth = member->get<bool>();
        } else if (member->is_number()) {
            // Any non-zero number is true, so 0 and 0.0 are false and -1 is true; null stays
            // false.
            truth = member->get<double>() != 0.0;
        } else if (member->is_string() || member->is_array() || member->is_object()) {
            // Empty strings, arrays and objects are false, non-empty ones true.
            truth = !member->empty();
        }
    }
    return truth ? QStringLiteral("true") : QStringLiteral("false");
}

QString keyList(const Json& object, std::size_t limit)
{
    QStringList names;
    // The first `limit` names in the object's iteration order, with no marker when more were left
    // out.
    for (auto it = object.begin(); it != object.end() && std::size_t(names.size()) < limit; ++it) {
        names << QString::fromStdString(it.key());
    }
    return u'[' + names.join(QStringLiteral(", ")) + u']';
}

QString structureKeys(const Json& body)
{
    const auto structure = body.find("project_structure");
    if (structure == body.end() || !structure->is_object()) {
        return QStringLiteral("None");
    }
    // Logs only the number of top-level entries, never the structure itself.
    return QString::number(structure->size());
}

void addMessageSendBody(LogExtras& extras, const Json& body)
{
    QString message;
    if (const auto text = body.find("message"); text != body.end() && text->is_string()) {
        message = QString::fromStdString(text->get<std::string>());
    }
    const auto attachments = body.find("attachments");
    // A missing or non-array attachments value counts as zero.
    const qsizetype attachmentCount
        = (attachments != body.end() && attachments->is_array()) ? qsizetype(attachments->size()) : 0;
    // Of the message only its length and a newline-flattened 160-character preview are logged, not
    // the full text.
    extras << qMakePair(QStringLiteral("project_id"), scalarText(body, "project_id"))
           << qMakePair(QStringLiteral("is_internal_bridge"), truthText(body, "is_internal_bridge"))
           << qMakePair(QStringLiteral("end_active_turn"), truthText(body, "end_active_turn"))
           << qMakePair(QStringLiteral("use_saved_structure"), truthText(body, "use_saved_structure"))
           << qMakePair(QStringLiteral("llm_mode"), scalarText(body, "llm_mode"))
           << qMakePair(QStringLiteral("message_len"), QString::number(message.size()))
           << qMakePair(QStringLiteral("message_preview"),
                        cut(QString(message).replace(u'\n', u' '), kMessagePreviewLength))
           << qMakePair(QStringLiteral("attachments_count"), QString::number(attachmentCount))
           << qMakePair(QStringLiteral("project_structure_keys"), structureKeys(body));
}

void addReplyShape(LogExtras& extras, const ApiReply& reply, const Json& body)
{
    // The reply's own URL picks the shape, using the same paths as summarize_request.
    const QString path = reply.url.path();
    if (body.is_object() && path.contains(kMessageSendPath)) {
        const auto messages = body.find("messages");
        const bool hasMessages = messages != body.end() && messages->is_array();
        extras << qMakePair(QStringLiteral("messages_count"),
                            QString::number(hasMessages ? messages->size() : 0));
        QString lastType = QStringLiteral("None");
        QString lastRole = QStringLiteral("None");
        // The last message's type and role are read only when it is an object; otherwise both stay
        // "None".
        if (hasMessages && !messages->empty() && messages->back().is_object()) {
            lastType = scalarText(messages->back(), "type");
            lastRole = scalarText(messages->back(), "role");
        }
        const auto replies = body.find("user_quick_replies");
        const std::size_t replyCount = (replies != body.end() && replies->is_array()) ? replies->size() : 0;
        extras << qMakePair(QStringLiteral("last_message_type"), lastType)
               << qMakePair(QStringLiteral("last_role"), lastRole)
               << qMakePair(QStringLiteral("quick_replies_count"), QString::number(replyCount));
    } else if (body.is_object() && path.contains(kStructureSendPath)) {
        extras << qMakePair(QStringLiteral("result"), QStringLiteral("ok"));
    } else if (body.is_object()) {
        extras << qMakePair(QStringLiteral("keys"), keyList(body, kReplyKeysShown));
    } else if (body.is_array()) {
        extras << qMakePair(QStringLiteral("items"), QString::number(body.size()));
    } else {
        // A scalar body logs only its JSON type name, e.g. "string" or "number".
        extras << qMakePair(QStringLiteral("type"), QString::fromLatin1(body.type_name()));
    }
}

} // namespace

QString loggable_url(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

LogExtras summarize_request(const QByteArray& method, const QUrl& url, const HeaderList& headers,
                            const std::optional<Json>& body)
{
    QStringList headerNames;
    // Only header names are kept; their values, cookies included, never reach the log.
    for (const auto& header : headers) {
        headerNames << QString::fromLatin1(header.first);
    }
    LogExtras extras{
        {QStringLiteral("method"), QString::fromLatin1(method)},
        {QStringLiteral("url"), loggable_url(url)},
        {QStringLiteral("headers"), u'[' + headerNames.join(QStringLiteral(", ")) + u']'},
    };
    // A missing or non-object body logs just its type, e.g. "array" or "null".
    if (!body || !body->is_object()) {
        extras << qMakePair(QStringLiteral("body"), typeName(body));
        return extras;
    }
    const QString path = url.path();
    if (path.contains(kMessageSendPath)) {
        addMessageSendBody(extras, *body);
    } else if (path.contains(kStructureSendPath)) {
        extras << qMakePair(QStringLiteral("project_id"), scalarText(*body, "project_id"))
               << qMakePair(QStringLiteral("project_structure_keys"), structureKeys(*body));
    } else {
        extras << qMakePair(QStringLiteral("keys"), keyList(*body, kRequestKeysShown));
    }
    return extras;
}

LogExtras summarize_reply(const ApiReply& reply)
{
    LogExtras extras{
        {QStringLiteral("status_code"), QString::number(reply.status_code)},
        {QStringLiteral("url"), loggable_url(reply.url)},
    };
    // Error fields are added only for non-200 statuses; the reply's shape is added for every
    // status whose body parses.
    if (reply.status_code != 200) {
        if (const auto code = extract_error_code(reply)) {
            extras << qMakePair(QStringLiteral("error_code"), *code);
        }
        // The empty fallback marks "no usable detail", and only then is the raw preview used; that
        // happens for an empty body or one that is a server trace, so a trace-only body still
        // appears in the log as body_preview.
        const QString detail = extract_error_detail(reply, QString());
        if (!detail.isEmpty()) {
            extras << qMakePair(QStringLiteral("error_detail"),
                                cut(QString(detail).replace(u'\n', u' '), kErrorPreviewLength));
        } else {
            QString preview = QString::fromUtf8(reply.body);
            // Carriage returns and newlines become spaces so the preview stays on one log line.
            preview.replace(u'\r', u' ').replace(u'\n', u' ');
            preview = preview.trimmed();
            if (!preview.isEmpty()) {
                extras << qMakePair(QStringLiteral("body_preview"), cut(preview, kErrorPreviewLength));
            }
        }
    }
    if (const auto body = reply.json()) {
        addReplyShape(extras, reply, *body);
    }
    return extras;
}
