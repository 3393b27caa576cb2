/*
 * Performs one size-limited, time-limited HTTP GET as a coroutine and turns every outcome into
 * either a WebResponse or a thrown WebFetchError. fetch builds a private QNetworkAccessManager and
 * request, then wires the reply's signals to lambdas that share one FetchState with the coroutine
 * frame. Those lambdas collect the body, restart a single-shot deadline timer and abort the reply
 * when a limit is passed or time runs out. Once the reply finishes, the coroutine resumes and
 * reads the flags in a fixed order: size first, then time-out, then HTTP status, then transport
 * error.
 */
#include "core/message_handler/web_fetcher.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace {

// What the reply's signals learn while the coroutine waits.
struct FetchState {
    // Bytes read so far; the readyRead handler keeps it at most one byte past the cap in force,
    // and any bytes still buffered when the reply finishes are appended after the await.
    QByteArray body;
    qint64 limit = 0;
    // Filled only from a Content-Length above the limit, so the error can name the exact size; an
    // overrun found while streaming leaves it empty and the message says "more than" the limit.
    std::optional<qint64> too_large_size;  // the declared size, when known
    bool too_large = false;
    bool timed_out = false;
    // Set by the first requestSent or metaDataChanged; from then on the deadline uses the phase
    // timeout rather than the connect timeout, and a time-out is reported as the server going
    // silent rather than as a failed connection.
    bool connected = false;
    // Set when an error page passed its cap and was cut; it stops the post-await readAll from
    // growing the body again.
    bool error_body_capped = false;
};

// An error page is only read for its details, which are cut to a few
// hundred characters anyway.
constexpr qint64 kErrorBodyCap = 64 * 1024;

// Gives 0 when the reply carries no HTTP status, for example after a connection failure, which the
// final status check relies on.
int status_of(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool is_success(int status)
{
    return status >= 200 && status <= 299;
}

// Maps Qt's reply error codes onto the short names stored in WebFetchError::error_type; any code
// not listed becomes "NetworkError".
QString transport_error_type(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("ConnectError");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownServerError:
        return QStringLiteral("RemoteProtocolError");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("TimeoutError");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("SSLError");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("TooManyRedirects");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("InsecureRedirect");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("UnsupportedProtocol");
    default:
        return QStringLiteral("NetworkError");
    }
}

// Accepts only a trimmed, strictly parsed URL whose scheme is http or https in any letter case and
// whose host is non-empty.
std::optional<QUrl> checked_url(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace

WebFetchError::WebFetchError(Kind kind, const QString& message, QString error_type,
                             std::optional<WebResponse> response)
    : std::runtime_error(message.toStdString()),
      kind(kind),
      message(message),
      error_type(std::move(error_type)),
      response(std::move(response))
{
}

QString WebResponse::text() const
{
    // The byte offset found in the lower-cased copy also holds in the original, because
    // QByteArray::toLower changes only ASCII letters and keeps the length; 8 is the length of
    // "charset=".
    const qsizetype at = content_type.toLower().indexOf("charset=");
    if (at >= 0) {
        QByteArray charset = content_type.mid(at + 8);
        const qsizetype end = charset.indexOf(';');
        if (end >= 0) {
            charset.truncate(end);
        }
        charset = charset.trimmed();
        // Example: `text/html; charset="ISO-8859-1"` is cut at the next ';' (there is none),
        // trimmed and unquoted to ISO-8859-1; a name Qt has no decoder for falls through to UTF-8.
        if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2) {
            charset = charset.mid(1, charset.size() - 2);
        }
        QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Default);
        if (decoder.isValid()) {
            return decoder.decode(body);
        }
    }
    return QString::fromUtf8(body);
}

// Example: "Text/HTML; charset=utf-8" becomes "text/html"; an empty header gives an empty string.
QString WebFetcher::media_type_of(const QByteArray& content_type)
{
    const qsizetype semicolon = content_type.indexOf(';');
    const QByteArray type = semicolon >= 0 ? content_type.left(semicolon) : content_type;
    return QString::fromLatin1(type).trimmed().toLower();
}

QCoro::Task<WebResponse> WebFetcher::fetch(QString url_text, qint64 max_bytes, QByteArray accept,
                                           WebFetchOptions options)
{
    const std::optional<QUrl> url = checked_url(url_text);
    if (!url) {
        // Thrown before any manager or request exists, so a refused address costs no network
        // activity.
        throw WebFetchError(WebFetchError::Kind::Refused,
                            QStringLiteral("only absolute http/https URLs are supported."));
    }

    // The reply may finish inside one of its own signals (an abort from a
    // slot below), which resumes this coroutine there; so neither the reply
    // nor its manager is deleted while that signal is still running, and the
    // reply's slots, which reach into this frame, are cut when it ends.
    auto* manager = new QNetworkAccessManager;
    // Its destructor runs however the coroutine frame ends, by co_return or by throw. Cutting the
    // reply's connections stops the lambdas that reach `deadline` and `restart_deadline` in this
    // frame. deleteLater defers the manager's deletion, and with it the reply's, until control is
    // back in the event loop.
    struct Release {
        QNetworkAccessManager* manager;
        QPointer<QNetworkReply> reply;
        ~Release()
        {
            if (reply) reply->disconnect();
            manager->deleteLater();
        }
    } release{manager, {}};
    manager->setProxy(QNetworkProxy::NoProxy);
    // The cookie controls set to Manual below keep Qt from attaching stored cookies to the request
    // and from storing cookies it receives.
    manager->setCookieJar(nullptr);
    QNetworkRequest request(*url);
    request.setRawHeader("Accept", accept);
    request.setRawHeader("User-Agent", USER_AGENT);
    // Redirects are followed, except one from https to http; options.max_redirects caps how many.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(options.max_redirects);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);

    // Shared by the coroutine and each signal lambda, so the flags they set are what the coroutine
    // reads once it resumes.
    auto state = std::make_shared<FetchState>();
    state->limit = max_bytes;
    QNetworkReply* reply = manager->get(request);  // owned by the manager
    release.reply = reply;
    QPointer<QNetworkReply> guard(reply);

    // A single restarted timer instead of one overall limit: each sign of progress below restarts
    // it, so only a silence longer than the current allowance aborts the fetch.
    QTimer deadline;
    deadline.setSingleShot(true);
    const auto restart_deadline = [&deadline, state, options] {
        deadline.start(state->connected ? options.phase_timeout_ms : options.connect_timeout_ms);
    };
    // The reply is the context object, so Qt drops this connection if the reply is destroyed
    // first; the QPointer check covers the same case inside the slot.
    QObject::connect(&deadline, &QTimer::timeout, reply, [state, guard] {
        state->timed_out = true;
        if (guard) guard->abort();
    });
    restart_deadline();

    QObject::connect(reply, &QNetworkReply::requestSent, reply, [state, restart_deadline] {
        state->connected = true;
        restart_deadline();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state, guard, restart_deadline] {
        state->connected = true;
        restart_deadline();
        // Only a 2xx answer is held to the limit here; an error page may declare any length and is
        // capped while it is read.
        if (!guard || !is_success(status_of(guard))) return;
        const QVariant declared = guard->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > state->limit) {
            state->too_large = true;
            state->too_large_size = declared.toLongLong();
            guard->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, guard, restart_deadline] {
        restart_deadline();
        if (!guard) return;
        const bool success = is_success(status_of(guard));
        // Example: a limit of 1 MiB on a 500 answer gives a cap of 64 KiB, while a limit of 10 KiB
        // keeps the cap at 10 KiB.
        const qint64 cap = success ? state->limit : qMin(state->limit, kErrorBodyCap);
        // One byte past the limit tells an over-long body from one that
        // fills the limit exactly.
        state->body += guard->read(cap + 1 - state->body.size());
        // Example: with a cap of 100 and 95 bytes held, at most 6 more are read; reaching 101
        // marks a 2xx body too large, while an error body is cut back to 100 and kept.
        if (state->body.size() > cap) {
            if (success) {
                state->too_large = true;
            } else {
                state->error_body_capped = true;
                state->body.truncate(cap);
            }
            guard->abort();
        }
    });

    // Resumes when the reply emits finished, which includes the finish caused by any abort()
    // above.
    co_await reply;
    deadline.stop();
    // Picks up bytes that arrived after the last readyRead; a body already cut for size is left as
    // it is.
    if (!state->too_large && !state->error_body_capped && reply->bytesAvailable() > 0) {
        state->body += reply->readAll();
        if (state->body.size() > max_bytes && is_success(status_of(reply))) {
            state->too_large = true;
        }
    }

    // Both size aborts and time-out aborts end the reply with a cancel error, so these flags are
    // checked before the reply's error code, which would hide why the fetch stopped.
    if (state->too_large) {
        const QString size = state->too_large_size ? QString::number(*state->too_large_size)
                                                   : QStringLiteral("more than %1").arg(max_bytes);
        throw WebFetchError(WebFetchError::Kind::TooLarge,
                            QStringLiteral("response is %1 bytes, over the configured limit of %2 bytes.")
                                .arg(size)
                                .arg(max_bytes));
    }
    if (state->timed_out) {
        // The seconds shown are whole seconds, rounded down: 30000 ms reads as 30 s.
        throw WebFetchError(WebFetchError::Kind::Transport,
                            state->connected ? QStringLiteral("the server stopped answering for %1 s.")
                                                   .arg(options.phase_timeout_ms / 1000)
                                             : QStringLiteral("could not connect within %1 s.")
                                                   .arg(options.connect_timeout_ms / 1000),
                            QStringLiteral("TimeoutError"));
    }

    const int status = status_of(reply);
    WebResponse response;
    response.url = reply->url();
    response.status_code = status;
    response.content_type = reply->rawHeader("Content-Type");
    response.media_type = media_type_of(response.content_type);
    response.body = std::move(state->body);

    // An HTTP error answer arrives as a reply error too; the status decides.
    if (status != 0 && (reply->error() == QNetworkReply::NoError || !is_success(status))) {
        // Example: a 404 also carries ContentNotFoundError, but the status is non-zero and not
        // 2xx, so it is thrown as HttpStatus together with its capped body; a 200 that ends in
        // RemoteHostClosedError falls through as a Transport "RemoteProtocolError".
        if (!is_success(status)) {
            throw WebFetchError(WebFetchError::Kind::HttpStatus, QStringLiteral("HTTP %1").arg(status), {},
                                std::move(response));
        }
        co_return response;
    }
    throw WebFetchError(WebFetchError::Kind::Transport, reply->errorString(), transport_error_type(reply->error()));
}
