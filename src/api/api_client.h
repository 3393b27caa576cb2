#pragma once
// The one door to the backend: every call passes through `request`, which
// adds the identification headers and the session cookie, bounds the call by
// a deadline, maps refusals and transport failures to the error types, and
// asks for a forced logout when the server rejects the session.
#include "api/api_errors.h"
#include "api/api_reply.h"

#include <QCoroTask>
#include <QNetworkCookieJar>
#include <QObject>
#include <QQueue>
#include <QSslConfiguration>

#include <coroutine>
#include <memory>

class QNetworkAccessManager;

// Lets a caller give up a request in flight: the request then ends with
// ApiRequestCancelled.
class RequestCancellation
{
public:
    void cancel();
    bool cancelled() const { return m_cancelled; }
    // Set by the client while the request is on the wire.
    void set_abort_hook(std::function<void()> hook) { m_abort = std::move(hook); }

private:
    std::function<void()> m_abort;
    bool m_cancelled = false;
};

// Deletes every network manager the client made, which ends their network
// threads; requests still running on them never finish. Registered to run
// while the application object is destroyed, before Qt stops delivering
// events: a network thread still delivering one then crashes the process.
void close_network_managers();

// The backend base URL without a trailing "/", resolved for every request.
QString get_api_base_url();
// "localhost" (any case) becomes 127.0.0.1 unless the URL carries user info.
QUrl normalize_loopback_url(const QUrl& url);
// The caller's headers plus X-App-Version, X-Client-Locale and
// X-Client-Platform where the caller did not set them.
HeaderList build_default_headers(const HeaderList& caller_headers);
// The TLS setting of a newly created client: verification on, against a
// configured CA bundle when one is found; off only when the build allows it.
QSslConfiguration resolve_ssl_configuration();

class ApiClient : public QObject
{
    Q_OBJECT

public:
    static ApiClient& instance();

    explicit ApiClient(QObject* parent = nullptr);
    ~ApiClient() override;

    // Sends one request and returns the reply for every status it does not
    // turn into an error. Never retries.
    QCoro::Task<ApiReply> request(QByteArray method, QString url, RequestOptions options = {},
                                  std::shared_ptr<RequestCancellation> cancellation = {});

    // A fresh shared client: empty cookie jar, TLS setting read anew, forced
    // logout armed again. Requests still on their way are stopped as at the
    // end of a session: they went out for the server and the account left
    // behind.
    void reset_async_client();

    // The sign-in session carried by the cookie `session_id`.
    std::optional<QString> session_id() const;
    // Puts a restored or new session into the jar; a new session arms the
    // forced logout again.
    void set_session_id(const QString& session_id);
    void clear_session_id();
    // The user signed out: until a new session arrives, a rejection only
    // fails its request. Requests still out for the ended session are
    // stopped, their callers getting CancelledError, so that nothing of the
    // ended account waits on a server that may never answer; message sends
    // run to their end (the server may act on them), and never ask for the
    // forced logout, also when they end after the next sign-in.
    void end_session();

    // True once a rejection has asked for the forced logout (or the user
    // signed out) and no new session or reset has happened since.
    bool reauthentication_pending() const { return m_reauthInProgress; }
    // Changes whenever the session ends or another one begins (a sign-out,
    // a forced logout, a new sign-in, another server): work begun for one
    // session compares it to tell whether that session still stands.
    quint64 session_epoch() const { return m_sessionEpoch; }

signals:
    // The server rejected the session: the application signs the user out.
    // Emitted on a later turn of the event loop, after the error has reached
    // the caller of the rejected request.
    void forcedLogoutRequested();

private:
    struct SharedClient;

    // A request on its way; the end of its session stops it.
    struct RunningRequest
    {
        std::shared_ptr<RequestCancellation> cancellation = std::make_shared<RequestCancellation>();
        bool stopped = false;
    };
    void stopRunningRequests();

    // One of the message-send slots; a send waits here, in arrival order,
    // while all are taken.
    struct SendSlot
    {
        ApiClient* client;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const noexcept {}
    };
    void releaseSendSlot();

    QCoro::Task<ApiReply> sendShared(std::shared_ptr<SharedClient> client, QByteArray method,
                                     QUrl url, HeaderList headers, std::optional<Json> body,
                                     TimeoutSet timeout,
                                     std::shared_ptr<RequestCancellation> cancellation);
    QCoro::Task<ApiReply> sendIsolated(QByteArray method, QUrl url, HeaderList headers,
                                       std::optional<Json> body, TimeoutSet timeout, QSslConfiguration ssl,
                                       std::shared_ptr<RequestCancellation> cancellation);
    QCoro::Task<ApiReply> sendMessage(QByteArray method, QUrl url, HeaderList headers,
                                      std::optional<Json> body, TimeoutSet timeout,
                                      std::shared_ptr<RequestCancellation> cancellation);
    void noteSessionCookie(const ApiReply& reply);
    void beginSession(const QString& session);
    void scheduleReauthentication();
    // `ownSession`: the request went out for the session still in use, so
    // its rejection signs that session out.
    ApiReply mapReply(const ApiReply& reply, bool quiet, bool messageSend, bool ownSession);

    std::shared_ptr<SharedClient> m_shared;
    QList<std::shared_ptr<RunningRequest>> m_running;
    int m_sendSlotsInUse = 0;
    QQueue<std::coroutine_handle<>> m_sendWaiters;
    bool m_reauthInProgress = false;
    // The session the epoch counts; each new session, sign-out or reset
    // starts a new epoch, and a request remembers the one it went out in.
    QString m_knownSession;
    quint64 m_sessionEpoch = 0;
};
