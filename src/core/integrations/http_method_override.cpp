/*
 * Works out which HTTP method a request really asks for by gathering every override candidate:
 * matching headers and query pairs, and body fields read as JSON, or as form pairs and multipart
 * parts when the body is not JSON. Each candidate is ranked through http_method_risk as read (0),
 * write (1) or anything else (2), and the highest rank wins, so an override can raise the method's
 * rank but never lower it. A body that mentions an override name that no reader turned into a
 * candidate is flagged as unreadable.
 */
#include "core/integrations/http_method_override.h"

#include "core/integrations/scenario_risk.h"
#include "utils/json.h"

#include <QRegularExpression>

namespace {

// Header names, and the same names as fields, that services read as the
// method to apply.
const char* const kOverrideNames[] = {"_method", "x-http-method-override", "x-http-method", "x-method-override"};

// Names are compared trimmed and lower-cased, so "X-HTTP-Method-Override" and " _METHOD " both
// match.
bool names_override(QStringView name)
{
    const QString lowered = name.trimmed().toString().toLower();
    for (const char* known : kOverrideNames) {
        if (lowered == QLatin1String(known)) return true;
    }
    return false;
}

// Any method http_method_risk calls neither "read" nor "write" ranks highest, including verbs it
// does not know.
int rank(const QString& method)
{
    const QString risk = http_method_risk(method);
    return risk == QLatin1String("read") ? 0 : risk == QLatin1String("write") ? 1 : 2;
}

// This is form decoding: "+" becomes a space before percent-decoding, so "a+b%2Fc" gives "a b/c".
QString decoded(QStringView encoded)
{
    QString text = encoded.toString();
    text.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// Pairs of a query or form body; many services split at ";" as well as "&".
void collect_form_fields(const QString& text, QStringList& named)
{
    static const QRegularExpression separators(QStringLiteral("[&;]"));
    for (const QString& pair : text.split(separators, Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        // A pair without "=" is all name. If that name is an override, it adds an empty candidate,
        // which judge_http_method skips.
        const QString name = decoded(QStringView(pair).left(equals < 0 ? pair.size() : equals));
        if (names_override(name)) named << (equals < 0 ? QString() : decoded(QStringView(pair).mid(equals + 1)));
    }
}

// Members of any depth: frameworks differ in where they look.
void collect_json_fields(const Json& value, QStringList& named)
{
    // Non-string values are added as their JSON text (1 as "1"). Recursion continues into every
    // member, including an override's own value.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (names_override(QString::fromStdString(it.key()))) {
                named << (it->is_string() ? QString::fromStdString(it->get<std::string>())
                                          : QString::fromStdString(it->dump()));
            }
            collect_json_fields(it.value(), named);
        }
    } else if (value.is_array()) {
        for (const Json& element : value) collect_json_fields(element, named);
    }
}

// Parts of a multipart body named like an override: the value is the text
// after the part's blank line.
void collect_multipart_fields(const QString& body, QStringList& named)
{
    // Captures a part's name from its Content-Disposition line, with or without quotes. It then
    // skips the part's other header lines up to the blank line and takes only the first content
    // line as the value.
    static const QRegularExpression part(
        QStringLiteral("content-disposition:[^\\r\\n]*\\bname\\s*=\\s*\"?([^\";\\r\\n]*)\"?[^\\r\\n]*\\r?\\n"
                       "(?:[^\\r\\n]+\\r?\\n)*\\r?\\n([^\\r\\n]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator parts = part.globalMatch(body);
    while (parts.hasNext()) {
        const QRegularExpressionMatch match = parts.next();
        if (names_override(match.capturedView(1))) named << match.captured(2);
    }
}

}  // namespace

HttpMethodJudgement judge_http_method(const QString& sent_method, const HttpHeaders& headers, const QUrl& url,
                                      const std::optional<QByteArray>& body)
{
    QStringList named;
    for (const auto& [name, value] : headers) {
        if (names_override(QString::fromUtf8(name))) named << QString::fromUtf8(value);
    }
    // The still-encoded query is used so that an encoded "&" inside a value does not split a pair,
    // and decoded() handles "+" and escapes itself.
    collect_form_fields(url.query(QUrl::FullyEncoded), named);
    HttpMethodJudgement judgement;
    if (body && !body->isEmpty()) {
        const QString text = QString::fromUtf8(*body);
        // The count before reading the body shows afterwards whether the body yielded any
        // candidate.
        const qsizetype before = named.size();
        const Json parsed = Json::parse(body->constData(), body->constData() + body->size(), nullptr, false);
        // A body that parses as JSON is read only as JSON; form and multipart reading are the
        // fallback.
        if (!parsed.is_discarded()) {
            collect_json_fields(parsed, named);
        } else {
            collect_form_fields(text, named);
            collect_multipart_fields(text, named);
        }
        // Any other mention (XML, a form this reading missed) may be an
        // override too, of any method.
        bool mentioned = false;
        for (const char* known : kOverrideNames) {
            mentioned = mentioned || text.contains(QLatin1String(known), Qt::CaseInsensitive);
        }
        // The flag is set only when the body text contains an override name somewhere but no body
        // reader added a candidate.
        judgement.unreadable_override = mentioned && named.size() == before;
    }
    judgement.method = sent_method.trimmed().toUpper();
    for (const QString& candidate : named) {
        const QString verb = candidate.trimmed().toUpper();
        // With ">=", a later candidate of equal rank replaces the method. For a sent method of
        // rank 1 with overrides of rank 0 and 2, the rank 2 one wins and the rank 0 one is
        // ignored.
        if (!verb.isEmpty() && rank(verb) >= rank(judgement.method)) judgement.method = verb;
    }
    return judgement;
}

QString overriding_http_method(const QString& sent_method, const HttpHeaders& headers, const QUrl& url)
{
    return judge_http_method(sent_method, headers, url).method;
}
