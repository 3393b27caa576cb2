#pragma once
// A plain HTTP client for tests that talk to the stand-in server directly:
// a QNetworkAccessManager with its own cookie jar, one request at a time,
// waiting on the reply without a fixed sleep.
#include "standin/standin_server.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

struct HttpResult
{
    int status = 0;                  // 0 when no HTTP answer came
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    Json json() const;               // discarded value when the body is not JSON
    QByteArray header(const QByteArray& name) const;
};

class StandinClient
{
public:
    explicit StandinClient(QUrl baseUrl);

    // POST to base + "/api/app/" + route with a JSON body (none when null).
    HttpResult post(const QString& route, const Json& body = nullptr, int timeoutMs = 20000);
    HttpResult postRaw(const QString& path, const QByteArray& body,
                       const QByteArray& contentType = "application/json",
                       int timeoutMs = 20000);
    HttpResult get(const QString& path, int timeoutMs = 20000);

    QString cookie(const QString& name) const;
    void setCookie(const QString& name, const QString& value);

    QNetworkAccessManager& manager() { return m_manager; }

private:
    HttpResult wait(QNetworkReply* reply, int timeoutMs);

    QUrl m_baseUrl;
    QNetworkAccessManager m_manager;
};
