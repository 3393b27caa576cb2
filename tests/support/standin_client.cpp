#include "support/standin_client.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QEventLoop>
#include <QTimer>

Json HttpResult::json() const
{
    // The final false turns off exceptions, so an empty or non-JSON body gives a discarded value
    // instead of throwing.
    return Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

QByteArray HttpResult::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        // Header names compare case-insensitively and the first match wins; a missing header gives
        // an empty array.
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

StandinClient::StandinClient(QUrl baseUrl)
    : m_baseUrl(std::move(baseUrl))
{
    // Going direct keeps a proxy from the environment out of loopback requests.
    m_manager.setProxy(QNetworkProxy::NoProxy);
}

HttpResult StandinClient::post(const QString& route, const Json& body, int timeoutMs)
{
    // A null Json sends an empty body, not the text "null".
    const QByteArray bytes = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    return postRaw(QStringLiteral("/api/app/") + route, bytes, "application/json", timeoutMs);
}

HttpResult StandinClient::postRaw(const QString& path, const QByteArray& body,
                                  const QByteArray& contentType, int timeoutMs)
{
    QUrl url = m_baseUrl;
    url.setPath(path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return wait(m_manager.post(request, body), timeoutMs);
}

HttpResult StandinClient::get(const QString& path, int timeoutMs)
{
    QUrl url = m_baseUrl;
    url.setPath(path);
    return wait(m_manager.get(QNetworkRequest(url)), timeoutMs);
}

HttpResult StandinClient::wait(QNetworkReply* reply, int timeoutMs)
{
    // A local loop ends as soon as the reply does; polling would add its
    // interval to every request.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply that has already finished will not emit finished again, so entering the loop then
    // would just wait for the timer.
    if (!reply->isFinished()) {
        loop.exec();
    }
    HttpResult result;
    // Still unfinished here means the timer ended the loop, so the reply is aborted and reported
    // as TimeoutError, with status 0.
    if (!reply->isFinished()) {
        reply->abort();
        result.error = QNetworkReply::TimeoutError;
    } else {
        result.error = reply->error();
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    // The reply is freed on a later pass of the event loop, after its data has been copied out.
    reply->deleteLater();
    return result;
}

QString StandinClient::cookie(const QString& name) const
{
    const auto cookies = m_manager.cookieJar()->cookiesForUrl(m_baseUrl);
    for (const QNetworkCookie& cookie : cookies) {
        if (QString::fromLatin1(cookie.name()) == name) {
            return QString::fromLatin1(cookie.value());
        }
    }
    return {};
}

void StandinClient::setCookie(const QString& name, const QString& value)
{
    QNetworkCookie cookie(name.toLatin1(), value.toLatin1());
    cookie.setPath(QStringLiteral("/"));
    m_manager.cookieJar()->setCookiesFromUrl({cookie}, m_baseUrl);
}
