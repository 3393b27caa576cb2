#pragma once
// HTTP requests to the services a user connected (MCP servers, Jira,
// GitHub, ...), apart from the backend client: a fresh client per action,
// no cookies, the environment's proxy settings, the default TLS trust
// store, and one deadline for the whole request. Actions do not follow
// redirects; the connection test does, and a redirect to another origin
// (scheme, host, port) loses every header but Accept and Content-Type, so
// credentials only go where the user sent them.
//
// Every transport failure is a ServiceHttpError; an answer with any status
// (redirects included when not followed) is returned as it came.
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Sets `name` to `value`, replacing a header of the same name in any letter case.
void set_http_header(HttpHeaders& headers, const QByteArray& name, const QByteArray& value);
// The value of `name` in any letter case, else nothing.
std::optional<QByteArray> http_header(const HttpHeaders& headers, const QByteArray& name);

struct ServiceHttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> body;
    // A shorter deadline than the client's for this request alone.
    std::optional<int> timeout_ms;
};

struct ServiceHttpResponse {
    int status = 0;
    QByteArray reason;  // as the server sent it; may be empty
    QUrl url;
    HttpHeaders headers;
    QByteArray body;

    bool ok() const { return status >= 200 && status <= 299; }
    std::optional<QByteArray> header(const QByteArray& name) const { return http_header(headers, name); }
    // Lower case, parameters dropped ("text/event-stream").
    QString media_type() const;
    // The body in the charset the Content-Type names, else UTF-8.
    QString text() const;
    // The reason phrase, or the standard one of the status when none came.
    QString reason_phrase() const;
};

class ServiceHttpError : public std::runtime_error
{
public:
    // LocalProtocol: a request this client will not write (a header value
    // with a line break).
    enum class Kind { InvalidUrl, Connect, Timeout, Tls, Protocol, TooLarge, LocalProtocol };

    ServiceHttpError(Kind kind, const QString& message);

    Kind kind;
    QString message;
    // "ConnectError", "TimeoutException", "SSLError", ...: what a reader of a
    // result text needs to tell the failures apart.
    QString kind_name() const;
};

class ServiceHttpClient
{
public:
    struct Options {
        int timeout_ms = 45000;
        bool follow_redirects = false;
        // Larger answers fail with TooLarge instead of filling memory.
        qint64 max_body_bytes = 256LL * 1024 * 1024;
    };

    explicit ServiceHttpClient(Options options);
    ~ServiceHttpClient();

    QCoro::Task<ServiceHttpResponse> send(ServiceHttpRequest request);
    QCoro::Task<ServiceHttpResponse> get(QUrl url, HttpHeaders headers);

    const Options& options() const { return options_; }

    // The standard reason phrase of a status ("Not Found"), empty when unknown.
    static QString standard_reason(int status);

private:
    QCoro::Task<ServiceHttpResponse> send_once(ServiceHttpRequest request, int reported_timeout_ms);

    Options options_;
    std::unique_ptr<QNetworkAccessManager> manager_;
};
