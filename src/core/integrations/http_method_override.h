#pragma once
// The method an HTTP request asks its service to act on. Services behind
// proxies that pass only GET and POST read the real method from an override
// header (X-HTTP-Method-Override, X-HTTP-Method, X-Method-Override) or from a
// `_method` query parameter, so a GET can delete: the approval judges the
// request by the method it names, not only the one on the wire.
#include "core/integrations/service_http_client.h"

#include <QString>
#include <QUrl>

// The riskiest of the sent method and every override the headers and the
// query of `url` carry (names compared case-insensitively), upper-cased; the
// sent method when no override names a riskier one.
QString overriding_http_method(const QString& sent_method, const HttpHeaders& headers, const QUrl& url);
