/*
 * Fills the `file_key`, `file_url` and `node_id` that Figma request templates need from the
 * `file_ref` the assistant passes. Local parsing runs first: a key is read from a /file/, /design/
 * or /make/ link or taken as a bare key, and a node id is read from a node-id query or a bare id.
 * Only when no key can be read does _resolve_figma_file_key ask the oEmbed endpoint.
 * _prepare_figma_request ties these together and returns the filled parameters, plus a diagnostic
 * that ends the action whenever the request cannot be served.
 */
#include "core/integrations/figma_references.h"

#include "core/integrations/request_templates.h"
#include "core/message_handler/frontend_tool_runner.h"
#include "pytext/casefold.h"

#include <QRegularExpression>

namespace {

// The oEmbed lookup's timeout in milliseconds (30 seconds).
constexpr int kOembedTimeoutMs = 30000;

// A string parameter is used as given. Any other value, including an absent key (read as null), is
// turned into text by template_value_text.
QString parameter_text(const Json& parameters, const char* key)
{
    const Json value = parameters.value(key, Json());
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : template_value_text(value);
}

// An absent key is tested as null, so it counts as missing whenever
// FrontendToolRunner::_is_missing_value says null is missing.
bool missing(const Json& parameters, const char* key)
{
    return FrontendToolRunner::_is_missing_value(parameters.value(key, Json()));
}

}  // namespace

QString _normalize_figma_base_url(const QString& base_url, const QString& api_base)
{
    QString address = base_url.trimmed();
    while (address.endsWith(u'/')) address.chop(1);
    static const QRegularExpression web_site(QStringLiteral("^https?://(www\\.)?figma\\.com$"));
    if (web_site.match(QString::fromStdString(pytext::casefold(address.toStdString()))).hasMatch()) {
        QString api = api_base.trimmed();
        while (api.endsWith(u'/')) api.chop(1);
        return api;
    }
    return address;
}

QString _extract_figma_file_key(const QString& file_ref)
{
    const QString ref = file_ref.trimmed();
    static const QRegularExpression in_link(QStringLiteral("/(?:file|design|make)/([A-Za-z0-9_-]+)"));
    if (const QRegularExpressionMatch match = in_link.match(ref); match.hasMatch()) {
        return match.captured(1);
    }
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z0-9_-]{10,}$"));
    return bare.match(ref).hasMatch() ? ref : QString();
}

// Links carry node ids with a dash, while requests use a colon. "?node-id=12-34" and a bare
// "12-34" both give "12:34", and "12:34" is returned as is. No match gives an empty string.
QString _extract_figma_node_id(const QString& file_ref)
{
    const QString ref = file_ref.trimmed();
    static const QRegularExpression in_query(QStringLiteral("[?&]node-id=([0-9]+[-:][0-9]+)"));
    if (const QRegularExpressionMatch match = in_query.match(ref); match.hasMatch()) {
        return match.captured(1).replace(u'-', u':');
    }
    static const QRegularExpression colon(QStringLiteral("^[0-9]+:[0-9]+$"));
    if (colon.match(ref).hasMatch()) return ref;
    static const QRegularExpression dash(QStringLiteral("^[0-9]+-[0-9]+$"));
    if (dash.match(ref).hasMatch()) return QString(ref).replace(u'-', u':');
    return {};
}

QCoro::Task<QString> _resolve_figma_file_key(QString base_url, HttpHeaders headers, QString file_ref)
{
    // No network call is made for an empty reference or for one the local parser understands; both
    // return the parsed key.
    const QString key = _extract_figma_file_key(file_ref);
    if (!key.isEmpty() || file_ref.trimmed().isEmpty()) {
        co_return key;
    }
    ServiceHttpClient client({kOembedTimeoutMs, false});
    // The reference is form-encoded so that its own "?" and "&" stay inside the url parameter.
    const QUrl address(base_url + QStringLiteral("/v1/oembed?url=") + form_encode(file_ref.trimmed()));
    const ServiceHttpResponse response = co_await client.get(address, headers);
    if (!response.ok()) {
        throw std::runtime_error(QStringLiteral("HTTP %1 %2 from the oEmbed lookup")
                                     .arg(response.status)
                                     .arg(response.reason_phrase())
                                     .toStdString());
    }
    // The body is parsed without exceptions, so text that is not JSON is reported as its own error
    // below.
    const Json answer =
        Json::parse(response.body.constData(), response.body.constData() + response.body.size(), nullptr, false);
    if (answer.is_discarded()) {
        throw std::runtime_error("the oEmbed lookup answered something that is not JSON");
    }
    // A JSON answer without a string `key` gives an empty key rather than an error.
    const Json found = answer.is_object() ? answer.value("key", Json()) : Json();
    co_return found.is_string() ? QString::fromStdString(found.get<std::string>()).trimmed() : QString();
}

QCoro::Task<std::pair<Json, std::optional<QString>>> _prepare_figma_request(
    QString base_url, HttpHeaders headers, QString display_name, QString action_name, QString path_template,
    Json query_template, Json parameters)
{
    Q_UNUSED(action_name);
    // The function works on a copy; a parameters value that is not an object is replaced by an
    // empty object.
    Json filled = parameters.is_object() ? parameters : Json::object();
    const QString failed = QStringLiteral("Figma action failed for %1: ").arg(display_name);
    const QString ref = parameter_text(filled, "file_ref").trimmed();
    const bool has_ref = !missing(filled, "file_ref");
    const QString path = path_template.trimmed();

    // This is checked before any lookup, so a Make link never costs an oEmbed call for an endpoint
    // that cannot serve it.
    if (ref.contains(QLatin1String("/make/")) && path == QLatin1String("/v1/files/{file_key}")) {
        co_return std::pair{filled, std::optional<QString>(
                                        failed + QStringLiteral("Make links do not expose the full file document "
                                                                "through this endpoint. Use file metadata or "
                                                                "published URL inspection for Make files."))};
    }
    // Resolution runs only when the path needs a key, none was given and a reference exists; an
    // explicit `file_key` always wins.
    if (path.contains(QLatin1String("{file_key}")) && missing(filled, "file_key") && has_ref) {
        std::optional<QString> error;
        QString key;
        // A failed lookup becomes a diagnostic carrying the exception's text instead of
        // propagating to the caller.
        try {
            key = co_await _resolve_figma_file_key(base_url, headers, ref);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        if (error) {
            co_return std::pair{filled, std::optional<QString>(
                                            failed + QStringLiteral("could not resolve file key from the provided "
                                                                    "reference (%1).")
                                                         .arg(*error))};
        }
        filled["file_key"] = key.toStdString();
    }
    // The query template is searched as its JSON text, so a placeholder anywhere in its keys or
    // values counts.
    const QString query_text = query_template.is_object() ? QString::fromStdString(query_template.dump()) : QString();
    if (query_text.contains(QLatin1String("{file_url}")) && missing(filled, "file_url") && has_ref) {
        filled["file_url"] = ref.toStdString();
    }
    // A query that needs a node id is refused when none was given and none can be read from the
    // reference.
    if (query_text.contains(QLatin1String("{node_id}"))) {
        if (missing(filled, "node_id") && has_ref) {
            filled["node_id"] = _extract_figma_node_id(ref).toStdString();
        }
        if (missing(filled, "node_id")) {
            co_return std::pair{filled, std::optional<QString>(
                                            failed + QStringLiteral("node-id could not be resolved from the "
                                                                    "provided reference."))};
        }
    }
    // This last check refuses a path that still lacks a key after the steps above.
    if (path.contains(QLatin1String("{file_key}")) && missing(filled, "file_key")) {
        co_return std::pair{filled, std::optional<QString>(
                                        failed + QStringLiteral("file reference could not be resolved to a file "
                                                                "key."))};
    }
    co_return std::pair{filled, std::optional<QString>()};
}
