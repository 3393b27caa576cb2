/*
 * Sends the HTTP requests of service actions through a QNetworkAccessManager that keeps no cookie
 * jar, does not follow redirects itself, and takes its proxies from EnvironmentProxyFactory. send
 * checks the address and header bytes, sets one deadline for the whole exchange and calls
 * send_once for each hop. It follows redirects itself: at most kMaxRedirects, never from https to
 * http, dropping credentials once a hop leaves the first origin. send_once issues a single
 * request, reads the body under a byte cap and a timer, and turns Qt failures into
 * ServiceHttpError kinds. Header helpers and response decoding sit alongside.
 */
#include "core/integrations/service_http_client.h"

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("Zentrova Desktop/1.0");

// The environment's proxy settings (http_proxy, https_proxy, no_proxy), with
// loopback always reached directly.
class EnvironmentProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        const QHostAddress address(host);
        // "localhost" is matched by name in any case; other hosts count only as a literal loopback
        // address, since QHostAddress stays null for a host name.
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            (!address.isNull() && address.isLoopback())) {
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        // Every other host takes whatever systemProxyForQuery reports.
        return systemProxyForQuery(query);
    }
};

// Held through a shared_ptr because the timer and readyRead lambdas both write to it while
// send_once waits.
struct ReadState {
    QByteArray body;
    bool too_large = false;
    bool timed_out = false;
};

// Only the listed errors are sorted; every other Qt error reports as Protocol.
ServiceHttpError::Kind error_kind(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return ServiceHttpError::Kind::Tls;
    case QNetworkReply::TimeoutError:
        return ServiceHttpError::Kind::Timeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownNetworkError:
        return ServiceHttpError::Kind::Connect;
    default:
        return ServiceHttpError::Kind::Protocol;
    }
}

// Failures of the connection itself (below Qt's content, protocol and
// server error ranges, which describe an HTTP status).
bool lost_midway(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

}  // namespace

void set_http_header(HttpHeaders& headers, const QByteArray& name, const QByteArray& value)
{
    // Replaces the first header with a matching name in place, so its position is kept, removes
    // later duplicates and appends when there is none. For example, [accept:a, X:x, Accept:b] set
    // with "Accept: c" gives [Accept:c, X:x]; the caller's spelling of the name is the one kept.
    qsizetype kept = -1;
    for (qsizetype i = 0; i < headers.size();) {
        if (headers[i].first.compare(name, Qt::CaseInsensitive) != 0) {
            ++i;
        } else if (kept < 0) {
            headers[i] = {name, value};
            kept = i++;
        } else {
            headers.removeAt(i);
        }
    }
    if (kept < 0) {
        headers.append({name, value});
    }
}

std::optional<QByteArray> http_header(const HttpHeaders& headers, const QByteArray& name)
{
    // The first header whose name matches, ignoring case, wins.
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return std::nullopt;
}

QString ServiceHttpResponse::media_type() const
{
    // "Text/HTML; charset=utf-8" gives "text/html"; a missing header gives an empty string.
    const QByteArray type = header("Content-Type").value_or(QByteArray());
    const qsizetype semicolon = type.indexOf(';');
    return QString::fromLatin1(semicolon >= 0 ? type.left(semicolon) : type).trimmed().toLower();
}

QString ServiceHttpResponse::text() const
{
    const QByteArray type = header("Content-Type").value_or(QByteArray()).toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at >= 0) {
        // 8 is the length of "charset="; 'application/json; charset="ISO-8859-1"' yields
        // iso-8859-1 after the quotes are stripped.
        QByteArray charset = type.mid(at + 8);
        if (const qsizetype end = charset.indexOf(';'); end >= 0) {
            charset.truncate(end);
        }
        charset = charset.trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
            charset = charset.mid(1, charset.size() - 2);
        }
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            return decoder.decode(body);
        }
    }
    // Used when there is no charset or the decoder does not recognize the one named.
    return QString::fromUtf8(body);
}

QString ServiceHttpResponse::reason_phrase() const
{
    // Falls back to the standard table, which is empty for codes it does not list.
    return reason.isEmpty() ? ServiceHttpClient::standard_reason(status) : QString::fromLatin1(reason);
}

ServiceHttpError::ServiceHttpError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), kind(kind), message(message)
{
}

QString ServiceHttpError::kind_name() const
{
    switch (kind) {
    case Kind::InvalidUrl: return QStringLiteral("InvalidURL");
    case Kind::Connect: return QStringLiteral("ConnectError");
    case Kind::Timeout: return QStringLiteral("TimeoutException");
    case Kind::Tls: return QStringLiteral("SSLError");
    case Kind::TooLarge: return QStringLiteral("ResponseTooLarge");
    case Kind::LocalProtocol: return QStringLiteral("LocalProtocolError");
    case Kind::Protocol: break;
    }
    // Protocol breaks out of the switch to reach this line, as would any value outside the enum.
    return QStringLiteral("RemoteProtocolError");
}

ServiceHttpClient::ServiceHttpClient(Options options)
    : options_(options), manager_(std::make_unique<QNetworkAccessManager>())
{
    // The manager takes ownership of the factory.
    manager_->setProxyFactory(new EnvironmentProxyFactory);
    manager_->setCookieJar(nullptr);
    // Manual, so that redirect answers come back to send, which applies its own rules.
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ServiceHttpClient::~ServiceHttpClient() = default;

QCoro::Task<ServiceHttpResponse> ServiceHttpClient::get(QUrl url, HttpHeaders headers)
{
    // Only the address and headers are set; every other field keeps ServiceHttpRequest's default.
    ServiceHttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    return send(std::move(request));
}

namespace {

// With hop counting from 0, ten redirects are followed and the eleventh redirect answer throws.
constexpr int kMaxRedirects = 10;

void check_address(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw ServiceHttpError(ServiceHttpError::Kind::InvalidUrl,
                               QStringLiteral("not an absolute http or https address"));
    }
}

bool same_origin(const QUrl& a, const QUrl& b)
{
    const auto port = [](const QUrl& url) {
        return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// What still goes to another origin after a redirect: the description of
// the request, never its credentials (Authorization, API keys, tokens and
// whatever else the user put among the connection's own headers).
HttpHeaders headers_for_other_origin(const HttpHeaders& headers)
{
    // Any header not named here is dropped; the names are compared ignoring case.
    static const QByteArray kKept[] = {QByteArrayLiteral("Accept"), QByteArrayLiteral("Accept-Language"),
                                       QByteArrayLiteral("Content-Type")};
    HttpHeaders kept;
    for (const auto& header : headers) {
        for (const QByteArray& name : kKept) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
                kept.append(header);
            }
        }
    }
    return kept;
}

}  // namespace

// Redirects are followed here rather than by Qt, which would send every
// header of the first request to whatever host a Location names.
QCoro::Task<ServiceHttpResponse> ServiceHttpClient::send(ServiceHttpRequest request)
{
    // Checked before anything goes on the network; redirect targets are checked again below.
    check_address(request.url);
    for (const auto& [name, value] : std::as_const(request.headers)) {
        // Qt writes header values as given: a line break would start a
        // header of its own on the wire.
        for (const char c : {'\r', '\n', '\0'}) {
            if (name.contains(c) || value.contains(c)) {
                throw ServiceHttpError(ServiceHttpError::Kind::LocalProtocol,
                                       QStringLiteral("the header %1 holds a line break or NUL")
                                           .arg(QString::fromUtf8(name).simplified()));
            }
        }
    }
    // A request's own timeout can shorten the client's but never lengthen it, and is at least 1
    // ms: a client timeout of 30000 with a request asking 60000 gives 30000.
    const int timeout_ms = std::max(1, std::min(options_.timeout_ms, request.timeout_ms.value_or(options_.timeout_ms)));
    // One deadline covers every hop, so redirects share the time budget rather than each getting a
    // fresh one.
    const QDeadlineTimer deadline(timeout_ms);
    const QUrl origin = request.url;
    // Once the credentials are dropped they stay dropped, even if a later hop returns to the first
    // origin.
    bool credentials_dropped = false;
    for (int hop = 0;; ++hop) {
        const QUrl url = request.url;
        // A copy, so the loop's request still holds the method, body and headers that the redirect
        // rules below edit.
        ServiceHttpRequest wire = request;
        // Each hop gets only what remains of the deadline, and at least 1 ms.
        wire.timeout_ms = int(std::max<qint64>(1, deadline.remainingTime()));
        // Started in a statement of its own: g++ 12 destroys the temporaries
        // of a co_await expression twice.
        QCoro::Task<ServiceHttpResponse> exchange = send_once(std::move(wire), timeout_ms);
        ServiceHttpResponse response = co_await std::move(exchange);
        const int status = response.status;
        const std::optional<QByteArray> location = response.header("Location");
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        // A redirect status without a usable Location, or with following turned off, is returned
        // to the caller as an ordinary answer.
        if (!options_.follow_redirects || !redirect || !location || location->trimmed().isEmpty()) {
            co_return response;
        }
        if (hop >= kMaxRedirects) {
            throw ServiceHttpError(ServiceHttpError::Kind::Protocol,
                                   QStringLiteral("more than %1 redirects").arg(kMaxRedirects));
        }
        // A relative Location resolves against the current hop's address, not the first one.
        const QUrl next = url.resolved(QUrl::fromEncoded(location->trimmed()));
        check_address(next);
        if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
            next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
            throw ServiceHttpError(ServiceHttpError::Kind::Protocol,
                                   QStringLiteral("refused a redirect from https to plain http"));
        }
        // Compared with the first address, so a chain that leaves and comes back still loses the
        // credentials.
        if (!credentials_dropped && !same_origin(origin, next)) {
            request.headers = headers_for_other_origin(request.headers);
            credentials_dropped = true;
        }
        // 303, and 301/302 after a POST, continue as a GET without a body.
        if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
            request.method = QByteArrayLiteral("GET");
            request.body.reset();
            // The Content-Type header is removed because the body it described is gone; 307 and
            // 308 keep the method, body and headers.
            request.headers.removeIf([](const auto& header) {
                return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            });
        }
        request.url = next;
    }
}

QCoro::Task<ServiceHttpResponse> ServiceHttpClient::send_once(ServiceHttpRequest request, int reported_timeout_ms)
{
    QNetworkRequest wire(request.url);
    // Set before the caller's headers, so a User-Agent among them replaces this one.
    wire.setRawHeader("User-Agent", kUserAgent);
    for (const auto& [name, value] : std::as_const(request.headers)) {
        wire.setRawHeader(name, value);
    }
    // No cookies are stored or sent and the cache is never used, so each request carries only the
    // headers it was given.
    wire.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    wire.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    // A HEAD sent as a custom verb leaves Qt waiting for the body its
    // Content-Length announces, which a HEAD answer never has.
    const bool head = request.method.trimmed().toUpper() == "HEAD" && !request.body;
    // Every other method, GET included, goes out as a custom verb, with an empty body when the
    // request has none.
    QNetworkReply* reply = head ? manager_->head(wire)
                                : manager_->sendCustomRequest(wire, request.method, request.body.value_or(QByteArray()));
    // Whatever way the coroutine ends, the reply is disconnected so no lambda fires later, then
    // deleted on the event loop.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) {
        r->disconnect();
        r->deleteLater();
    });
    // The lambdas can outlive the reply's signals, so they check this pointer before touching the
    // reply.
    const QPointer<QNetworkReply> guard(reply);
    auto state = std::make_shared<ReadState>();
    const qint64 cap = options_.max_body_bytes;

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [state, guard] {
        state->timed_out = true;
        if (guard) guard->abort();
    });
    deadline.start(request.timeout_ms.value_or(options_.timeout_ms));
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, guard, cap] {
        if (!guard) return;
        // Reads at most one byte past the cap, so going over is detected without buffering more:
        // with a cap of 100 and 90 bytes held, it reads up to 11.
        state->body += guard->read(cap + 1 - state->body.size());
        if (state->body.size() > cap) {
            state->too_large = true;
            guard->abort();
        }
    });

    // Resumes once the reply has finished, whether normally, by error or through one of the aborts
    // above.
    co_await reply;
    deadline.stop();
    // Picks up bytes that arrived with the finish but that no readyRead took, applying the same
    // cap.
    if (!state->too_large && reply->bytesAvailable() > 0) {
        state->body += reply->readAll();
        state->too_large = state->body.size() > cap;
    }
    // Checked first: an abort by the timer also leaves a network error, and that error must not
    // hide the real cause.
    if (state->timed_out) {
        throw ServiceHttpError(ServiceHttpError::Kind::Timeout,
                               QStringLiteral("no complete answer from %1 within %2 s")
                                   .arg(request.url.host())
                                   .arg(reported_timeout_ms / 1000.0));
    }
    if (state->too_large) {
        throw ServiceHttpError(ServiceHttpError::Kind::TooLarge,
                               QStringLiteral("the answer is larger than %1 bytes").arg(cap));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer arrived at all, so Qt's error decides the kind.
    if (!status.isValid() || status.toInt() == 0) {
        throw ServiceHttpError(error_kind(reply->error()), reply->errorString());
    }
    // An answer with an error status such as 404 does not count here, so it is returned as a
    // response like any other.
    if (lost_midway(reply->error())) {
        // The status line came, the rest did not: what did arrive is a
        // fragment, and reading it as the answer would blame its content.
        throw ServiceHttpError(ServiceHttpError::Kind::Connect,
                               QStringLiteral("the connection to %1 was lost before the whole answer arrived (%2)")
                                   .arg(request.url.host(), reply->errorString()));
    }
    ServiceHttpResponse response;
    response.status = status.toInt();
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.url = reply->url();
    // Headers are kept as the reply's raw pairs, in the order Qt reports them.
    for (const auto& pair : reply->rawHeaderPairs()) {
        response.headers.append(pair);
    }
    response.body = std::move(state->body);
    co_return response;
}

QString ServiceHttpClient::standard_reason(int status)
{
    // Covers only common codes; any other status gives an empty phrase.
    switch (status) {
    case 200: return QStringLiteral("OK");
    case 201: return QStringLiteral("Created");
    case 202: return QStringLiteral("Accepted");
    case 204: return QStringLiteral("No Content");
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("See Other");
    case 304: return QStringLiteral("Not Modified");
    case 307: return QStringLiteral("Temporary Redirect");
    case 308: return QStringLiteral("Permanent Redirect");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 406: return QStringLiteral("Not Acceptable");
    case 408: return QStringLiteral("Request Timeout");
    case 409: return QStringLiteral("Conflict");
    case 410: return QStringLiteral("Gone");
    case 413: return QStringLiteral("Payload Too Large");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 422: return QStringLiteral("Unprocessable Entity");
    case 429: return QStringLiteral("Too Many Requests");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    default: return {};
    }
}
