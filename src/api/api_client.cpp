#include "api/api_client.h"

#include "api/api_environment.h"
#include "api/api_error_detail.h"
#include "api/api_log_summary.h"
#include "api/api_server_profiles.h"
#include "utils/async/spawn.h"
#include "utils/logger.h"
#include "utils/paths.h"
#include "utils/platform.h"
#include "utils/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QTimer>

#include <coroutine>

namespace {

constexpr int kMessageSendWorkers = 4;
constexpr QLatin1StringView kSessionCookie("session_id");

const QString kMessageSendPath = QStringLiteral("/api/app/message/send/");
const QStringList kQuietEndpoints = {
    QStringLiteral("/api/app/message/list/"),
    QStringLiteral("/api/app/telegram/desktop/next-task/"),
    QStringLiteral("/api/app/focus/list"),
    QStringLiteral("/api/app/focus/active"),
};

// Error codes that tell a normal state rather than a failure (a project
// without an active focus is asked about every minute): the callers turn
// them into results, so the log keeps them at debug level.
const QStringList kNormalStateCodes = {
    QStringLiteral("ACTIVE_FOCUS_NOT_FOUND"),
};

// The jar of the shared client; open so that the session cookie can be
// found and removed whatever domain it was set for.
class ApiCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};

// Deletes later what is still there: closing the managers at the end of the
// application takes their replies along, whoever still holds either.
template <typename T>
struct LaterDeleter
{
    QPointer<T> target;

    void operator()(T*) const
    {
        if (target) {
            target->deleteLater();
        }
    }
};

// The managers made here and not deleted yet (GUI thread only).
QList<QPointer<QNetworkAccessManager>>& live_managers()
{
    static QList<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

bool isOpen(const QNetworkAccessManager* manager)
{
    return live_managers().contains(manager);
}

// Waits until `reply` has finished or is gone: a reply deleted with its
// manager never emits `finished`, and its waiter must still go on.
class ReplyEnd
{
public:
    explicit ReplyEnd(QNetworkReply* reply) : m_reply(reply) {}

    bool await_ready() const { return m_reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        // The connections are dropped before resuming: the waiter may end
        // and take this awaiter with it.
        auto resume = [this, waiter] {
            QObject::disconnect(m_finished);
            QObject::disconnect(m_destroyed);
            waiter.resume();
        };
        m_finished = QObject::connect(m_reply, &QNetworkReply::finished, resume);
        m_destroyed = QObject::connect(m_reply, &QObject::destroyed, resume);
    }

    void await_resume() const {}

private:
    QNetworkReply* m_reply;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
};

std::shared_ptr<QNetworkAccessManager> makeManager()
{
    // Once the event loop has stopped, a deleteLater() never happens, so the
    // managers of the process-wide client would outlive the application
    // object; see close_network_managers().
    static const bool closed_at_exit = [] {
        qAddPostRoutine(close_network_managers);
        return true;
    }();
    Q_UNUSED(closed_at_exit);

    auto* manager = new QNetworkAccessManager;
    // Proxy variables of the environment must not divert the session cookie.
    manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    live_managers().removeAll(nullptr);
    live_managers().append(manager);
    return std::shared_ptr<QNetworkAccessManager>(manager, LaterDeleter<QNetworkAccessManager>{manager});
}

QString withoutTrailingSlash(QString text)
{
    while (text.endsWith(u'/')) {
        text.chop(1);
    }
    return text;
}

bool isQuiet(const QUrl& url)
{
    const QString path = withoutTrailingSlash(url.path());
    for (const QString& quiet : kQuietEndpoints) {
        if (path.endsWith(withoutTrailingSlash(quiet))) {
            return true;
        }
    }
    return false;
}

bool hasHeader(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void addMissingHeader(HeaderList& headers, const QByteArray& name, const QByteArray& value)
{
    if (!hasHeader(headers, name)) {
        headers.append({name, value});
    }
}

QString clientLocale()
{
    try {
        const QString locale = ApiEnvironment::current().locale();
        if (!locale.isEmpty()) {
            return locale;
        }
    } catch (...) {
        // The header must never stop a request: an unknown locale reads as English.
    }
    return QStringLiteral("en_US");
}

QString clientPlatform()
{
    try {
        return get_platform_header(ApiEnvironment::current().shell_preference());
    } catch (...) {
        // Same as above: the server gets a descriptor it can read.
    }
    return QStringLiteral(R"({"system": "unknown"})");
}

// A leading "~" and $VAR or ${VAR} as a shell would expand them; unknown
// variables stay as written.
QString expandPath(QString path)
{
    if (path == u'~' || path.startsWith(QStringLiteral("~/"))) {
        path = QDir::homePath() + path.mid(1);
    }
    static const QRegularExpression variable(QStringLiteral(R"(\$(\w+)|\$\{([^}]*)\})"));
    QString expanded;
    qsizetype last = 0;
    for (auto it = variable.globalMatch(path); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        expanded += path.mid(last, match.capturedStart() - last);
        expanded += qEnvironmentVariableIsSet(name.toLocal8Bit().constData())
                        ? qEnvironmentVariable(name.toLocal8Bit().constData())
                        : match.captured(0);
        last = match.capturedEnd();
    }
    return expanded + path.mid(last);
}

// The URL as it may appear in an error text: Qt's messages sometimes quote it
// whole, query and credentials included.
QString scrubbedErrorText(const QNetworkReply& reply, const QUrl& url)
{
    QString text = reply.errorString();
    text.replace(url.toString(), loggable_url(url));
    text.replace(url.toString(QUrl::FullyEncoded), loggable_url(url));
    return text;
}

bool isHttpAnswer(const QNetworkReply& reply)
{
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        return false;
    }
    // Qt turns failed statuses into errors of the content, protocol and
    // server groups (400 is a "protocol" error); those are statuses the
    // caller reads. Only the network-layer group means the transport broke,
    // such as a connection closed in the middle of the body.
    const int error = reply.error();
    return error == QNetworkReply::NoError || error >= 100;
}

QNetworkRequest makeRequest(const QUrl& url, const HeaderList& headers,
                            const QSslConfiguration& ssl)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Every request asks for its own connection; HTTP/2 would multiplex them.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (url.scheme() == QLatin1String("https")) {
        request.setSslConfiguration(ssl);
    }
    return request;
}

[[noreturn]] void raiseTransportFailure(const QByteArray& method, const QUrl& url, bool timedOut,
                                        QNetworkReply::NetworkError error, const QString& errorType,
                                        const QString& errorText, RequestDelivery delivery)
{
    const QString target = QString::fromLatin1(method) + u' ' + loggable_url(url);
    const LogExtras extras{
        {QStringLiteral("method"), QString::fromLatin1(method)},
        {QStringLiteral("url"), loggable_url(url)},
        {QStringLiteral("error_type"), errorType},
        {QStringLiteral("error_message"), errorText},
    };
    if (timedOut) {
        log_warning(QStringLiteral("HTTP Request timed out: ") + target, extras);
        throw ApiConnectionError(_(QStringLiteral("Request timed out. Please try again.")), delivery);
    }
    log_warning(QStringLiteral("HTTP Request failed: ") + target, extras);
    throw ApiConnectionError(transport_failure_message(error, errorText), delivery);
}

QString errorTypeName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

// Sends one request on `manager` and waits for the whole reply within the
// time-out set: connecting (and queueing) may take `connect + pool`, the
// transfer may stall for at most `read`, and the whole request may take no
// longer than the sum of the phases, so a server that trickles bytes cannot
// hold a call open forever.
QCoro::Task<ApiReply> perform(std::shared_ptr<QNetworkAccessManager> manager, QNetworkRequest request,
                              QByteArray method, std::optional<QByteArray> body, TimeoutSet timeout,
                              std::shared_ptr<RequestCancellation> cancellation, bool abortOnCancel)
{
    if (!isOpen(manager.get())) {
        throw ApiConnectionError(QStringLiteral("HTTP Request error: client closed"), RequestDelivery::NotSent);
    }
    QNetworkReply* raw = manager->sendCustomRequest(request, method, body.value_or(QByteArray()));
    const std::unique_ptr<QNetworkReply, LaterDeleter<QNetworkReply>> reply(raw, {raw});

    enum class Abort { None, Timeout, Cancelled };
    Abort abortReason = Abort::None;
    // Anything of the request on its way or any answer: from then on the
    // server may have acted on it, whatever fails afterwards.
    bool leftTheMachine = false;
    bool connectTimedOut = false;
    // The reply is aborted from a queued call so that its `finished`, which
    // resumes this coroutine and ends these timers, is not emitted from
    // inside a timer's own signal.
    auto abortFor = [&abortReason, raw](Abort why) {
        if (abortReason == Abort::None) {
            abortReason = why;
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };

    QTimer deadline;
    QTimer connecting;
    QTimer stalled;
    // The handlers below use this frame's timers and flags, but the reply
    // lives on until its deferred deletion, and what the network thread
    // posted before an abort overtook it may still reach the reply after
    // this coroutine has ended: they are cut off with the frame.
    QList<QMetaObject::Connection> handlers;
    const auto cutOff = qScopeGuard([&handlers] {
        for (const QMetaObject::Connection& handler : std::as_const(handlers)) {
            QObject::disconnect(handler);
        }
    });
    for (QTimer* timer : {&deadline, &connecting, &stalled}) {
        timer->setSingleShot(true);
        handlers << QObject::connect(timer, &QTimer::timeout, raw, [&abortFor] { abortFor(Abort::Timeout); });
    }
    handlers << QObject::connect(&connecting, &QTimer::timeout, raw, [&] { connectTimedOut = !leftTheMachine; });
    const auto idleLimit = std::max(timeout.read, timeout.write);
    deadline.start(timeout.total());
    connecting.start(timeout.connect + timeout.pool);
    stalled.start(idleLimit);
    auto progressed = [&connecting, &stalled, idleLimit] {
        connecting.stop();
        stalled.start(idleLimit);
    };
    handlers << QObject::connect(raw, &QNetworkReply::requestSent, raw, progressed);
    handlers << QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, progressed);
    handlers << QObject::connect(raw, &QNetworkReply::downloadProgress, raw, progressed);
    handlers << QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [&](qint64 sent, qint64) {
        if (sent > 0) {
            progressed();
        }
    });
    // Qt reports progress of nothing when a reply ends: only bytes that went
    // out, or an answer, count as the request having left.
    handlers << QObject::connect(raw, &QNetworkReply::requestSent, raw, [&leftTheMachine] { leftTheMachine = true; });
    handlers << QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [&leftTheMachine](qint64 sent, qint64) {
        leftTheMachine = leftTheMachine || sent > 0;
    });
    handlers << QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&leftTheMachine](qint64 received, qint64) {
        leftTheMachine = leftTheMachine || received > 0;
    });
    handlers << QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&leftTheMachine, raw] {
        leftTheMachine = leftTheMachine || raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    });
    if (cancellation && abortOnCancel) {
        if (cancellation->cancelled()) {
            abortFor(Abort::Cancelled);
        }
        cancellation->set_abort_hook([&abortFor] { abortFor(Abort::Cancelled); });
    }
    auto unhook = qScopeGuard([&cancellation] {
        if (cancellation) {
            cancellation->set_abort_hook(nullptr);
        }
    });

    co_await ReplyEnd(raw);
    if (!reply.get_deleter().target || !isOpen(manager.get())) {
        throw ApiConnectionError(QStringLiteral("HTTP Request error: client closed"));
    }
    deadline.stop();
    connecting.stop();
    stalled.stop();

    if (abortReason == Abort::Cancelled || (cancellation && cancellation->cancelled())) {
        throw ApiRequestCancelled();
    }
    const QUrl url = request.url();
    // Only a connection that was never made is proof that the server saw
    // nothing: a request cut off or unanswered may have been acted on.
    const QNetworkReply::NetworkError error = raw->error();
    const bool neverConnected = error == QNetworkReply::ConnectionRefusedError
                                || error == QNetworkReply::HostNotFoundError || connectTimedOut;
    const RequestDelivery delivery =
        neverConnected && !leftTheMachine ? RequestDelivery::NotSent : RequestDelivery::Unknown;
    if (abortReason == Abort::Timeout || error == QNetworkReply::TimeoutError) {
        raiseTransportFailure(method, url, true, error, errorTypeName(error), QStringLiteral("deadline exceeded"),
                              delivery);
    }
    if (!isHttpAnswer(*raw)) {
        raiseTransportFailure(method, url, false, error, errorTypeName(error), scrubbedErrorText(*raw, url), delivery);
    }

    ApiReply result;
    result.url = url;
    result.status_code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.headers = raw->rawHeaderPairs();
    result.cookies = raw->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    result.body = raw->readAll();
    co_return result;
}

std::optional<QByteArray> encodeBody(const std::optional<Json>& body)
{
    if (!body) {
        return std::nullopt;
    }
    const std::string text = body->dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

struct ApiClient::SharedClient
{
    std::shared_ptr<QNetworkAccessManager> manager = makeManager();
    ApiCookieJar* jar = nullptr;
    QSslConfiguration ssl = resolve_ssl_configuration();

    SharedClient()
    {
        jar = new ApiCookieJar;
        manager->setCookieJar(jar);
    }
};

void close_network_managers()
{
    // Requests still in flight end first, with an error, while their managers
    // are whole, and what waited on them runs on to its end; the managers
    // are closed by then, so nothing can start new requests on them.
    // Deleting a manager stops and joins its network thread.
    const QList<QPointer<QNetworkAccessManager>> managers = std::exchange(live_managers(), {});
    for (const QPointer<QNetworkAccessManager>& manager : managers) {
        if (!manager) {
            continue;
        }
        const auto replies = manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
        for (const QPointer<QNetworkReply> reply : replies) {
            if (reply && !reply->isFinished()) {
                reply->abort();
            }
        }
    }
    runPostedWakeUps();
    for (const QPointer<QNetworkAccessManager>& manager : managers) {
        delete manager.data();
    }
}

void RequestCancellation::cancel()
{
    m_cancelled = true;
    if (m_abort) {
        m_abort();
    }
}

QString get_api_base_url()
{
    const ApiEnvironment& environment = ApiEnvironment::current();
    const Config settings = environment.build_settings();
    return resolve_api_base_url(settings.app_env, settings.api_base_url,
                                environment.server_profile());
}

QUrl normalize_loopback_url(const QUrl& url)
{
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0
        || !url.userName().isEmpty() || !url.password().isEmpty()) {
        return url;
    }
    QUrl rewritten(url);
    rewritten.setHost(QStringLiteral("127.0.0.1"));
    return rewritten;
}

HeaderList build_default_headers(const HeaderList& caller_headers)
{
    HeaderList headers = caller_headers;
    if (!hasHeader(headers, "X-App-Version")) {
        const QString version = ApiEnvironment::current().build_settings().app_version;
        headers.append({"X-App-Version", version.isEmpty() ? QByteArray("unknown") : version.toUtf8()});
    }
    if (!hasHeader(headers, "X-Client-Locale")) {
        headers.append({"X-Client-Locale", clientLocale().toUtf8()});
    }
    if (!hasHeader(headers, "X-Client-Platform")) {
        headers.append({"X-Client-Platform", clientPlatform().toUtf8()});
    }
    return headers;
}

QSslConfiguration resolve_ssl_configuration()
{
    const Config settings = ApiEnvironment::current().build_settings();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QString baseUrl = loggable_url(QUrl(settings.api_base_url));
    if (settings.allow_insecure_ssl) {
        log_warning(QStringLiteral("HTTPS certificate verification is disabled for desktop API client."),
                    {{QStringLiteral("api_base_url"), baseUrl}});
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        return config;
    }
    const QString configured = settings.api_ca_cert_path.value_or(QString()).trimmed();
    if (configured.isEmpty()) {
        return config;
    }
    const QString expanded = expandPath(configured);
    QStringList candidates{expanded};
    if (QFileInfo(expanded).isRelative()) {
        candidates << resource_path(expanded);
    }
    for (const QString& candidate : candidates) {
        if (!QFileInfo::exists(candidate)) {
            continue;
        }
        // Only the configured authorities are trusted, as a CA bundle means.
        config.setCaCertificates(QSslCertificate::fromPath(candidate, QSsl::Pem));
        log_info(QStringLiteral("Using custom CA certificate bundle for desktop API client."),
                 {{QStringLiteral("api_base_url"), baseUrl},
                  {QStringLiteral("ca_cert_path"), candidate}});
        return config;
    }
    log_warning(QStringLiteral("Configured API_CA_CERT_PATH was not found. Falling back to default "
                               "certificate verification."),
                {{QStringLiteral("api_base_url"), baseUrl},
                 {QStringLiteral("api_ca_cert_path"), configured}});
    return config;
}

ApiClient& ApiClient::instance()
{
    // Parented to the application so that its managers end before Qt does.
    static QPointer<ApiClient> client;
    if (!client) {
        client = new ApiClient(QCoreApplication::instance());
    }
    return *client;
}

ApiClient::ApiClient(QObject* parent)
    : QObject(parent),
      m_shared(std::make_shared<SharedClient>())
{
}

ApiClient::~ApiClient() = default;

void ApiClient::reset_async_client()
{
    stopRunningRequests();
    m_shared = std::make_shared<SharedClient>();
    m_reauthInProgress = false;
    m_knownSession.clear();
    ++m_sessionEpoch;
}

std::optional<QString> ApiClient::session_id() const
{
    const QUrl base = normalize_loopback_url(QUrl(get_api_base_url()));
    for (const QNetworkCookie& cookie : m_shared->jar->cookiesForUrl(base)) {
        if (cookie.name() == kSessionCookie) {
            return QString::fromUtf8(cookie.value());
        }
    }
    return std::nullopt;
}

void ApiClient::set_session_id(const QString& session_id)
{
    QNetworkCookie cookie(QByteArray(kSessionCookie.data(), kSessionCookie.size()), session_id.toUtf8());
    cookie.setPath(QStringLiteral("/"));
    const QUrl base = normalize_loopback_url(QUrl(get_api_base_url()));
    m_shared->jar->setCookiesFromUrl({cookie}, base);
    if (!session_id.isEmpty()) {
        beginSession(session_id);
    }
}

void ApiClient::end_session()
{
    m_reauthInProgress = true;
    m_knownSession.clear();
    ++m_sessionEpoch;
    stopRunningRequests();
}

void ApiClient::stopRunningRequests()
{
    // The aborts are queued: the callers learn of them on a later turn of
    // the loop, after whatever ended the session has run to its end.
    for (const std::shared_ptr<RunningRequest>& running : std::exchange(m_running, {})) {
        running->stopped = true;
        running->cancellation->cancel();
    }
}

void ApiClient::clear_session_id()
{
    QList<QNetworkCookie> kept;
    for (const QNetworkCookie& cookie : m_shared->jar->allCookies()) {
        if (cookie.name() != kSessionCookie) {
            kept << cookie;
        }
    }
    m_shared->jar->setAllCookies(kept);
}

QCoro::Task<ApiReply> ApiClient::request(QByteArray method, QString url_text, RequestOptions options,
                                         std::shared_ptr<RequestCancellation> cancellation)
{
    const QUrl url = normalize_loopback_url(QUrl(url_text));
    HeaderList headers = build_default_headers(options.headers);
    // No connection is reused: a stale pooled connection is a failure the
    // user would see, and the server never needs one kept.
    addMissingHeader(headers, "Connection", "close");
    if (options.json) {
        addMissingHeader(headers, "Content-Type", "application/json");
    }
    const bool quiet = isQuiet(url);
    const bool messageSend = url_text.contains(kMessageSendPath);
    const LogExtras summary = summarize_request(method, url, headers, options.json);
    if (messageSend) {
        log_info(QStringLiteral("API message send request started."), summary);
    } else if (!quiet) {
        log_debug(QStringLiteral("API Request: ") + QString::fromLatin1(method) + u' ' + loggable_url(url));
    }

    QPointer<ApiClient> self(this);
    const quint64 epoch = m_sessionEpoch;
    ApiReply reply;
    if (messageSend) {
        reply = co_await sendMessage(method, url, headers, options.json,
                                     options.timeout.value_or(MESSAGE_SEND_TIMEOUT), cancellation);
    } else {
        // Registered so that the end of the session stops it; the caller's
        // own cancel reaches it through the registered one.
        const auto running = std::make_shared<RunningRequest>();
        if (cancellation) {
            if (cancellation->cancelled()) {
                running->cancellation->cancel();
            }
            cancellation->set_abort_hook([own = running->cancellation] { own->cancel(); });
        }
        m_running.append(running);
        const auto unregister = qScopeGuard([self, running, cancellation] {
            if (cancellation) {
                cancellation->set_abort_hook(nullptr);
            }
            if (self) {
                self->m_running.removeOne(running);
            }
        });
        try {
            if (options.ssl) {
                reply = co_await sendIsolated(method, url, headers, options.json,
                                              options.timeout.value_or(API_REQUEST_TIMEOUT), *options.ssl,
                                              running->cancellation);
            } else {
                reply = co_await sendShared(m_shared, method, url, headers, options.json,
                                            options.timeout.value_or(API_REQUEST_TIMEOUT), running->cancellation);
            }
        } catch (const ApiRequestCancelled&) {
            if (running->stopped) {
                // Not a failure to show: the account it was for is gone.
                throw CancelledError();
            }
            throw;
        }
    }
    if (!self) {
        throw ApiConnectionError(QStringLiteral("HTTP Request error: client closed"));
    }
    const bool ownSession = epoch == m_sessionEpoch;
    // A late answer for an ended session (a send that ran to its end) starts
    // no session in the client of the next one.
    if (ownSession) {
        noteSessionCookie(reply);
    }
    co_return mapReply(reply, quiet, messageSend, ownSession);
}

QCoro::Task<ApiReply> ApiClient::sendShared(std::shared_ptr<SharedClient> client, QByteArray method,
                                            QUrl url, HeaderList headers, std::optional<Json> body,
                                            TimeoutSet timeout,
                                            std::shared_ptr<RequestCancellation> cancellation)
{
    QNetworkRequest request = makeRequest(url, headers, client->ssl);
    co_return co_await perform(client->manager, request, method, encodeBody(body), timeout,
                               cancellation, true);
}

QCoro::Task<ApiReply> ApiClient::sendIsolated(QByteArray method, QUrl url, HeaderList headers,
                                              std::optional<Json> body, TimeoutSet timeout, QSslConfiguration ssl,
                                              std::shared_ptr<RequestCancellation> cancellation)
{
    // A manager of its own: Qt keys cached connections by host, not by TLS
    // setting, so a connection the client's setting opened must not carry
    // this request. Its empty jar sends no session cookie.
    QNetworkRequest request = makeRequest(url, headers, ssl);
    co_return co_await perform(makeManager(), request, method, encodeBody(body), timeout, cancellation, true);
}

QCoro::Task<ApiReply> ApiClient::sendMessage(QByteArray method, QUrl url, HeaderList headers,
                                             std::optional<Json> body, TimeoutSet timeout,
                                             std::shared_ptr<RequestCancellation> cancellation)
{
    QPointer<ApiClient> self(this);
    // The cookies of the reply go back to the jar the send started from: a
    // send that ends after a change of server must not bring the old
    // server's session into the new client.
    const std::shared_ptr<SharedClient> client = m_shared;
    co_await SendSlot{this};
    auto release = qScopeGuard([self] {
        if (self) {
            self->releaseSendSlot();
        }
    });

    // Each send starts from a snapshot of the shared jar; the cookies of its
    // reply are merged back here, on the loop thread, in the order sends end.
    QNetworkRequest request = makeRequest(url, headers, resolve_ssl_configuration());
    const QList<QNetworkCookie> snapshot = client->jar->cookiesForUrl(url);
    if (!snapshot.isEmpty()) {
        request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(snapshot));
    }
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    const LogExtras target{{QStringLiteral("method"), QString::fromLatin1(method)},
                           {QStringLiteral("url"), loggable_url(url)}};
    LogExtras dispatch = summarize_request(method, url, {}, body);
    dispatch.removeIf([](const auto& item) { return item.first == QLatin1String("headers"); });
    log_info(QStringLiteral("API message send sync request dispatching."), dispatch);
    // A send that its caller gave up still runs to its end; only its reply
    // (cookies included) is dropped.
    // A manager of its own per send: its own connection and its own TLS
    // setting (Qt keys cached connections by host, not by TLS setting), and
    // its long wait never holds one of the shared manager's per-host
    // connections.
    ApiReply reply = co_await perform(makeManager(), request, method, encodeBody(body), timeout,
                                      cancellation, false);
    log_info(QStringLiteral("API message send sync request completed."),
             target + LogExtras{{QStringLiteral("status_code"), QString::number(reply.status_code)}});
    if (!self) {
        throw ApiConnectionError(QStringLiteral("HTTP Request error: client closed"));
    }
    if (!reply.cookies.isEmpty()) {
        client->jar->setCookiesFromUrl(reply.cookies, url);
    }
    co_return reply;
}

bool ApiClient::SendSlot::await_ready() const noexcept
{
    if (client->m_sendSlotsInUse < kMessageSendWorkers) {
        ++client->m_sendSlotsInUse;
        return true;
    }
    return false;
}

void ApiClient::SendSlot::await_suspend(std::coroutine_handle<> waiter)
{
    client->m_sendWaiters.enqueue(waiter);
}

void ApiClient::releaseSendSlot()
{
    if (m_sendWaiters.isEmpty()) {
        --m_sendSlotsInUse;
        return;
    }
    // The slot passes straight to the longest waiter, on a later loop turn so
    // that it does not run inside the ending send's unwinding.
    const std::coroutine_handle<> waiter = m_sendWaiters.dequeue();
    QMetaObject::invokeMethod(this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

void ApiClient::noteSessionCookie(const ApiReply& reply)
{
    if (const auto session = reply.cookie(QByteArray(kSessionCookie.data(), kSessionCookie.size()));
        session && !session->isEmpty()) {
        beginSession(*session);
    }
}

void ApiClient::beginSession(const QString& session)
{
    // A new session may be rejected again later: sign the user out then too.
    m_reauthInProgress = false;
    if (session != m_knownSession) {
        m_knownSession = session;
        ++m_sessionEpoch;
    }
}

void ApiClient::scheduleReauthentication()
{
    if (m_reauthInProgress) {
        return;
    }
    m_reauthInProgress = true;
    if (!QCoreApplication::instance()) {
        log_warning(QStringLiteral("Skipping reauthentication: no running event loop."));
        return;
    }
    if (QCoreApplication::closingDown()) {
        log_warning(QStringLiteral("Skipping reauthentication: event loop is closed."));
        return;
    }
    // A sign-out between now and then has ended this session already.
    const quint64 epoch = m_sessionEpoch;
    QTimer::singleShot(0, this, [this, epoch] {
        if (epoch == m_sessionEpoch) {
            emit forcedLogoutRequested();
        }
    });
}

ApiReply ApiClient::mapReply(const ApiReply& reply, bool quiet, bool messageSend, bool ownSession)
{
    const LogExtras summary = summarize_reply(reply);
    if (messageSend) {
        log_info(QStringLiteral("API message send response received."), summary);
    }

    if (const auto body = reply.json(); body && body->is_object()) {
        const auto detail = body->find("detail");
        if (detail != body->end() && detail->is_object()) {
            const auto code = detail->find("code");
            const auto message = detail->find("message");
            if (code != detail->end() && code->is_string() && message != detail->end()
                && message->is_string()) {
                const QString codeText = QString::fromStdString(code->get<std::string>());
                const QString messageText = QString::fromStdString(message->get<std::string>());
                const QString line = QStringLiteral("API RPC error: ") + codeText + QStringLiteral(" - ") + messageText;
                if (kNormalStateCodes.contains(codeText)) {
                    log_debug(line, summary);
                } else {
                    log_warning(line, summary);
                }
                if (codeText == QLatin1String("AUTHENTICATION_REQUIRED")) {
                    if (ownSession) {
                        scheduleReauthentication();
                    }
                    throw AuthenticationRequiredError(messageText, codeText, 200);
                }
                throw InfoAPIException(messageText, codeText, 200);
            }
        }
    }

    const int status = reply.status_code;
    if (status == 401) {
        log_warning(QStringLiteral("API Response: Unauthorized (401)"));
        if (ownSession) {
            scheduleReauthentication();
        }
        throw AuthenticationRequiredError(_(QStringLiteral("Authentication required")),
                                          QStringLiteral("AUTHENTICATION_REQUIRED"), 401);
    }
    if (status == 422 || status == 429) {
        const QString detail = extract_error_detail(reply, QStringLiteral("Unprocessable Entity"));
        log_warning(QStringLiteral("API Response: User-facing error (") + QString::number(status)
                    + QStringLiteral(") - ") + detail);
        throw InfoAPIException(detail, extract_error_code(reply), status);
    }
    if (status == 200) {
        if (!quiet) {
            log_debug(QStringLiteral("API Response: Success (200)"), summary);
        }
    } else if (kNormalStateCodes.contains(extract_error_code(reply))) {
        log_debug(QStringLiteral("API Response: Status ") + QString::number(status), summary);
    } else {
        log_warning(QStringLiteral("API Response: Status ") + QString::number(status), summary);
    }
    return reply;
}
