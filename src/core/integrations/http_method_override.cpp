#include "core/integrations/http_method_override.h"

#include "core/integrations/scenario_risk.h"

#include <QUrlQuery>

namespace {

const char* const kOverrideHeaders[] = {"x-http-method-override", "x-http-method", "x-method-override"};

int rank(const QString& method)
{
    const QString risk = http_method_risk(method);
    return risk == QLatin1String("read") ? 0 : risk == QLatin1String("write") ? 1 : 2;
}

}  // namespace

QString overriding_http_method(const QString& sent_method, const HttpHeaders& headers, const QUrl& url)
{
    QStringList named;
    for (const auto& [name, value] : headers) {
        const QByteArray lowered = name.trimmed().toLower();
        for (const char* header : kOverrideHeaders) {
            if (lowered == header) named << QString::fromUtf8(value);
        }
    }
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (name.trimmed().toLower() == QLatin1String("_method")) named << value;
    }
    QString method = sent_method.trimmed().toUpper();
    for (const QString& candidate : named) {
        const QString verb = candidate.trimmed().toUpper();
        if (!verb.isEmpty() && rank(verb) >= rank(method)) method = verb;
    }
    return method;
}
