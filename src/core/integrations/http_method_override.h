#pragma once
// The method an HTTP request asks its service to act on. Services behind
// proxies that pass only GET and POST read the real method from an override
// header (X-HTTP-Method-Override, X-HTTP-Method, X-Method-Override) or from a
// `_method` field of the query (pairs split at "&" or ";") or of the body
// (form, JSON or multipart), so a GET can delete: the approval judges the
// request by the method it names, not only the one on the wire.
#include "core/integrations/service_http_client.h"

#include <QString>
#include <QUrl>

#include <optional>

struct HttpMethodJudgement {
    // The riskiest of the sent method and every override found, upper-cased.
    QString method;
    // The body names an override field in a form this desktop cannot read
    // (it may ask for any method).
    bool unreadable_override = false;
};

// Names compared case-insensitively; an override never makes a request
// safer than its own method.
HttpMethodJudgement judge_http_method(const QString& sent_method, const HttpHeaders& headers, const QUrl& url,
                                      const std::optional<QByteArray>& body = std::nullopt);

// The method alone, for callers that have no body.
QString overriding_http_method(const QString& sent_method, const HttpHeaders& headers, const QUrl& url);
