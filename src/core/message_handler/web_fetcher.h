#pragma once
// One GET of a web address for the assistant's web tools, separate from the
// backend client: no session cookie, certificate checks on, redirects
// followed (never from https down to http), no proxy taken from the
// environment. The body is read as it arrives and the fetch stops as soon
// as it passes the size limit, so a huge or endless answer never fills memory.
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

struct WebResponse {
    QUrl url;  // after redirects
    int status_code = 0;
    QByteArray content_type;  // the header as sent
    QString media_type;       // lower case, parameters dropped; empty without the header
    QByteArray body;

    // The body as text in the charset the Content-Type names, else UTF-8;
    // undecodable bytes replaced.
    QString text() const;
};

class WebFetchError : public std::runtime_error
{
public:
    enum class Kind {
        Refused,     // not an absolute http/https address
        TooLarge,    // the body passed the limit
        HttpStatus,  // final status outside 200..299; `response` holds the answer
        Transport,   // connection, time-out, redirects, TLS
    };

    WebFetchError(Kind kind, const QString& message, QString error_type = {},
                  std::optional<WebResponse> response = std::nullopt);

    Kind kind;
    QString message;
    QString error_type;  // for Transport: "ConnectError", "TimeoutError", ...
    std::optional<WebResponse> response;
};

struct WebFetchOptions {
    int connect_timeout_ms = 10000;
    int phase_timeout_ms = 30000;  // silence allowed while waiting, reading or writing
    int max_redirects = 20;
};

class WebFetcher
{
public:
    static inline const QByteArray USER_AGENT = QByteArrayLiteral("Zentrova Desktop/1.0 (+https://zentrova.app)");

    // Throws WebFetchError for every failure.
    static QCoro::Task<WebResponse> fetch(QString url, qint64 max_bytes, QByteArray accept,
                                          WebFetchOptions options = {});

    // The media type of a Content-Type value: up to the first ";", trimmed,
    // lower case.
    static QString media_type_of(const QByteArray& content_type);
};
