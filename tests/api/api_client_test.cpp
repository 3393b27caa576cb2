/*
 * Drives ApiClient against an in-process loopback HTTP server whose handler lambda chooses each
 * answer. The tests check how the client frames requests and turns answers into replies or typed
 * exceptions. ScopedApiEnvironment points the client at the server for one test. run awaits a
 * request task for its reply, and runExpecting<T> yields the T it raised, checked as an optional.
 * The server also records each request and can hold one unanswered, which lets the timeout,
 * shutdown and session-end tests decide when a request settles.
 */
#include "api_test_support.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"

#include "api/api_server_profiles.h"
#include "utils/async/async_mutex.h"
#include "utils/async/spawn.h"
#include "utils/platform.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <variant>

namespace {

using Response = LoopbackHttpServer::Response;

// Builds a canned answer with a JSON content type by default. Tests pass text/plain for raw or
// empty bodies.
Response reply(int status, QByteArray body, QByteArray contentType = "application/json")
{
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers = {{"Content-Type", contentType}};
    return response;
}

// One row of the failure table. It holds what the server sends, which outcome follows (Info and
// Auth raise the matching exception, Returned gives the reply back), and the detail, code and
// status_code the error must carry.
struct FailureCase
{
    const char* name;
    int status;
    QByteArray body;
    QByteArray content_type;
    enum Kind { Info, Auth, Returned } kind;
    QString detail;
    std::optional<QString> code;
    std::optional<int> status_code;
};

// A raw server trace for bodies that must not surface as a user-facing detail.
const QByteArray kTraceback
    = "Traceback (most recent call last):\n  File \"/srv/app.py\", line 3\nKeyError: 'x'";

// A body with detail.code yields status_code 200 whatever the HTTP status, so the 200 and 500 rows
// expect the same error. Unstructured rows keep their HTTP status. A bare 401 gets a default
// detail, raw text is trimmed, and a trace falls back to the status's reason phrase.
const QList<FailureCase> kFailureTable = {
    {"structured error on 200", 200, R"({"detail":{"code":"QUOTA_EXCEEDED","message":"Out of glyphs"}})",
     "application/json", FailureCase::Info, "Out of glyphs", "QUOTA_EXCEEDED", 200},
    {"structured error on 500", 500, R"({"detail":{"code":"QUOTA_EXCEEDED","message":"Out of glyphs"}})",
     "application/json", FailureCase::Info, "Out of glyphs", "QUOTA_EXCEEDED", 200},
    {"structured session rejection on 403", 403,
     R"({"detail":{"code":"AUTHENTICATION_REQUIRED","message":"Session expired"}})", "application/json",
     FailureCase::Auth, "Session expired", "AUTHENTICATION_REQUIRED", 200},
    {"401 with another structured code", 401, R"({"detail":{"code":"PLAN_LOCKED","message":"Upgrade"}})",
     "application/json", FailureCase::Info, "Upgrade", "PLAN_LOCKED", 200},
    {"bare 401", 401, "", "text/plain", FailureCase::Auth, "Authentication required",
     "AUTHENTICATION_REQUIRED", 401},
    {"422 with nested detail list", 422, R"({"detail":[{"loc":["body"]},{"message":"Field required"}]})",
     "application/json", FailureCase::Info, "Field required", std::nullopt, 422},
    {"422 with error object and code", 422, R"({"error":{"message":"Bad input","code":"BAD_INPUT"}})",
     "application/json", FailureCase::Info, "Bad input", "BAD_INPUT", 422},
    {"429 with raw text", 429, "  Slow down  ", "text/plain", FailureCase::Info, "Slow down", std::nullopt, 429},
    {"422 with a server trace", 422, kTraceback, "text/plain", FailureCase::Info, "Unprocessable Entity",
     std::nullopt, 422},
    {"403 goes back to the wrapper", 403, R"({"detail":"Not yours"})", "application/json",
     FailureCase::Returned, {}, std::nullopt, std::nullopt},
    {"500 goes back to the wrapper", 500, kTraceback, "text/plain", FailureCase::Returned, {}, std::nullopt,
     std::nullopt},
};

TEST(ApiClientFrame, MapsEveryRefusalOfTheFailureTable)
{
    // current is captured by reference, so assigning a row before each request changes what the
    // single server answers.
    FailureCase current;
    LoopbackHttpServer server([&current](const auto&) {
        return reply(current.status, current.body, current.content_type);
    });
    ScopedApiEnvironment environment(server.baseUrl());
    for (const FailureCase& item : kFailureTable) {
        SCOPED_TRACE(item.name);
        current = item;
        const QString url = server.baseUrl() + QStringLiteral("/api/app/project/get/");
        // Returned rows raise nothing; only the status that came back is checked.
        if (item.kind == FailureCase::Returned) {
            const ApiReply answer = run(postTo(url));
            EXPECT_EQ(answer.status_code, item.status);
            continue;
        }
        std::optional<ApiResponseError> error;
        if (item.kind == FailureCase::Info) {
            error = runExpecting<InfoAPIException>(postTo(url));
        } else {
            error = runExpecting<AuthenticationRequiredError>(postTo(url));
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->detail, item.detail);
        // what() must carry exactly the same text as detail.
        EXPECT_EQ(QString::fromUtf8(error->what()), item.detail);
        EXPECT_EQ(error->code, item.code);
        EXPECT_EQ(error->status_code, item.status_code);
    }
}

TEST(ApiClientFrame, RawBodyDetailIsCutToFiveHundredCharacters)
{
    // 600 x characters inside an unstructured list body. The detail must be the raw body's first
    // 500 bytes, not a parsed field.
    const QByteArray body = "[{\"loc\": \"" + QByteArray(600, 'x') + "\"}]";
    LoopbackHttpServer server([&](const auto&) { return reply(422, body); });
    ScopedApiEnvironment environment(server.baseUrl());
    const auto error = runExpecting<InfoAPIException>(postTo(server.baseUrl() + "/api/app/project/get/"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail, QString::fromUtf8(body.left(500)));
}

TEST(ApiClientFrame, ForcedLogoutOncePerSessionAndAgainAfterNewSessionOrReset)
{
    QByteArray setCookie;
    // Only validate_otp succeeds, and its reply sets session_id. Every other request gets a bare
    // 401.
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        if (request.target.contains("validate_otp")) {
            Response ok = reply(200, R"({"ok":true})");
            ok.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session_id=fresh-session; Path=/; HttpOnly")));
            return ok;
        }
        return reply(401, "");
    });
    ScopedApiEnvironment environment(server.baseUrl());
    ApiClient& client = ApiClient::instance();
    QSignalSpy logouts(&client, &ApiClient::forcedLogoutRequested);
    const QString rejected = server.baseUrl() + "/api/app/user/profile/";

    // The forced logout comes on a later loop turn, after the caller has the error.
    runExpecting<AuthenticationRequiredError>(postTo(rejected));
    EXPECT_EQ(logouts.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logouts.count() == 1; }));
    runExpecting<AuthenticationRequiredError>(postTo(rejected));
    // The 300 ms window must pass with no second logout for the same session.
    EXPECT_FALSE(QTest::qWaitFor([&] { return logouts.count() > 1; }, 300))
        << "a second rejection of the same session signs out only once";

    // A new sign-in (its reply sets the session cookie) arms it again.
    run(postTo(server.baseUrl() + "/api/app/auth/validate_otp/"));
    // The Set-Cookie of the sign-in reply replaced the client's session id.
    EXPECT_EQ(client.session_id(), QStringLiteral("fresh-session"));
    runExpecting<AuthenticationRequiredError>(postTo(rejected));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logouts.count() == 2; }));

    // So does a restored session ...
    client.set_session_id(QStringLiteral("restored"));
    runExpecting<AuthenticationRequiredError>(postTo(rejected));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logouts.count() == 3; }));

    // ... and a reset of the shared client.
    client.reset_async_client();
    runExpecting<AuthenticationRequiredError>(postTo(rejected));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logouts.count() == 4; }));
}

TEST(ApiClientFrame, SendsIdentificationHeadersAndSessionCookie)
{
    LoopbackHttpServer server([](const auto&) { return reply(200, "{}"); });
    ScopedApiEnvironment environment(server.baseUrl(), [](Config& config) {
        config.app_version = QStringLiteral("9.8.7");
    });
    // The hooks are functions the client calls on each request, so replacing one between requests
    // changes the next request's headers.
    ApiEnvironment::current().locale = [] { return QStringLiteral("de_DE"); };
    ApiEnvironment::current().shell_preference = [] { return QStringLiteral("zsh"); };
    ApiClient::instance().set_session_id(QStringLiteral("abc123"));

    run(postTo(server.baseUrl() + "/api/app/features/"));
    run(postTo(server.baseUrl() + "/api/app/features/", Json::object(), std::nullopt,
               {{"X-Client-Locale", "ru_RU"}}));
    // A locale hook that throws must not fail the request. Its header falls back to en_US, as the
    // third request shows.
    ApiEnvironment::current().locale = []() -> QString { throw std::runtime_error("no language"); };
    run(postTo(server.baseUrl() + "/api/app/features/"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].header("X-App-Version"), "9.8.7");
    EXPECT_EQ(requests[0].header("X-Client-Locale"), "de_DE");
    EXPECT_EQ(requests[0].header("X-Client-Platform"), get_platform_header(QStringLiteral("zsh")).toUtf8());
    EXPECT_EQ(requests[0].header("Cookie"), "session_id=abc123");
    EXPECT_EQ(requests[0].header("Connection"), "close");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].header("X-Client-Locale"), "ru_RU") << "the caller's header wins";
    EXPECT_EQ(requests[2].header("X-Client-Locale"), "en_US");
}

TEST(ApiClientFrame, EmptyVersionIsSentAsUnknown)
{
    LoopbackHttpServer server([](const auto&) { return reply(200, "{}"); });
    // An empty app version must go out as unknown, not as an empty header.
    ScopedApiEnvironment environment(server.baseUrl(), [](Config& config) { config.app_version.clear(); });
    run(postTo(server.baseUrl() + "/api/app/features/"));
    EXPECT_EQ(server.requests().value(0).header("X-App-Version"), "unknown");
}

TEST(ApiClientFrame, UnansweredRequestTimesOut)
{
    LoopbackHttpServer server([](const auto&) {
        Response response;
        // hold keeps the connection open without an answer, so only the client's own timeout can
        // end the request.
        response.hold = true;
        return response;
    });
    ScopedApiEnvironment environment(server.baseUrl());
    // Shortened timeouts apply to this one request only, keeping the test fast.
    const TimeoutSet quick{1s, 300ms, 300ms, 0ms};
    const auto error
        = runExpecting<ApiConnectionError>(postTo(server.baseUrl() + "/api/app/focus/list", {}, quick));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Request timed out. Please try again."));
}

TEST(ApiClientFrame, TricklingServerStillMeetsTheTotalDeadline)
{
    // One byte every 40 ms never looks idle, but the whole body would take
    // eight seconds; the request must end at its deadline instead.
    LoopbackHttpServer server([](const auto&) {
        // 202 bytes at one byte per 40 ms need about 8.1 seconds.
        Response response = reply(200, "[" + QByteArray(200, ' ') + "]");
        response.trickle_ms = 40;
        return response;
    });
    ScopedApiEnvironment environment(server.baseUrl());
    const TimeoutSet tight{200ms, 500ms, 200ms, 0ms};
    QElapsedTimer clock;
    clock.start();
    const auto error
        = runExpecting<ApiConnectionError>(postTo(server.baseUrl() + "/api/app/project/list/", {}, tight));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Request timed out. Please try again."));
    // Ending well under the 8 seconds the body needs shows that the total deadline cut it short.
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(ApiClientFrame, UnreachableServerIsAConnectionError)
{
    // The listener closes at the end of this block. That leaves a port that was just free and now
    // has nobody listening, so connecting is refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
    ScopedApiEnvironment environment(base);
    const auto error = runExpecting<ApiConnectionError>(postTo(base + "/api/app/features/"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("The server is not accepting connections. Please try again later."));
}

TEST(ApiClientFrame, ABrokenTransportIsToldInWords)
{
    struct Case {
        QNetworkReply::NetworkError error;
        const char* expected;
    };
    // SSL and unknown errors keep the transport's own text after a colon. The others replace it
    // with a fixed sentence.
    const Case cases[] = {
        {QNetworkReply::RemoteHostClosedError, "The server closed the connection before it answered. Please try again."},
        {QNetworkReply::ConnectionRefusedError, "The server is not accepting connections. Please try again later."},
        {QNetworkReply::HostNotFoundError,
         "The server could not be found. Check your internet connection and the server address."},
        {QNetworkReply::TemporaryNetworkFailureError, "The network is not available. Check your internet connection."},
        {QNetworkReply::SslHandshakeFailedError,
         "A secure connection to the server could not be made: Connection closed"},
        {QNetworkReply::UnknownNetworkError, "The server could not be reached: Connection closed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transport_failure_message(c.error, QStringLiteral("Connection closed")), QString::fromUtf8(c.expected));
    }
}

TEST(ApiClientFrame, ProxyVariablesOfTheEnvironmentAreIgnored)
{
    // A proxy named by the environment would receive this request (Qt never
    // proxies loopback hosts, so the target is a name that cannot resolve);
    // the client must go direct and fail instead of handing it over.
    LoopbackHttpServer proxy([](const auto&) { return reply(200, R"({"ok":1})"); });
    // A .invalid name never resolves. A direct attempt fails, while the environment's proxy would
    // have answered 200.
    const QString target = QStringLiteral("http://zentrova-proxy-test.invalid");
    ScopedApiEnvironment environment(target);
    // The previous http_proxy and the system proxy setting are restored after the request, so
    // later tests are unaffected.
    const QByteArray savedProxy = qgetenv("http_proxy");
    qputenv("http_proxy", proxy.baseUrl().toUtf8());
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    const auto error = runExpecting<ApiConnectionError>(
        postTo(target + "/api/app/features/", Json::object(), TimeoutSet{2s, 2s, 2s, 0ms}));
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    qputenv("http_proxy", savedProxy);
    EXPECT_TRUE(error);
    // No request recorded by the proxy shows the client went direct.
    EXPECT_TRUE(proxy.requests().isEmpty()) << "the request went through the environment's proxy";
}

TEST(ApiClientFrame, LocalhostIsSentToTheLoopbackAddress)
{
    struct Case
    {
        QString input;
        QString expected;
    };
    const QList<Case> cases = {
        {"http://LOCALHOST:8000/api/app/x/?a=1#f", "http://127.0.0.1:8000/api/app/x/?a=1#f"},
        {"https://localhost/api/app/x/", "https://127.0.0.1/api/app/x/"},
        {"http://user@localhost:8000/api/app/x/", "http://user@localhost:8000/api/app/x/"},
        {"http://user:pw@localhost:8000/", "http://user:pw@localhost:8000/"},
        {"http://example.com:8000/", "http://example.com:8000/"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(normalize_loopback_url(QUrl(item.input)).toString(), item.expected) << item.input.toStdString();
    }
}

// Threads of this process named for a network manager ("QNetworkAccessManager
// thread", which the system cuts to 15 characters).
int networkThreads()
{
    // Reads the comm name of each thread under /proc/self/task. Where that directory is absent,
    // the list is empty and the count is 0.
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "QNetworkAccessM") {
            ++count;
        }
    }
    return count;
}

// The managers' threads must be gone before the application object is: one
// still delivering an event while it is destroyed crashes the process at exit.
TEST(ApiClientFrame, ClosingTheManagersEndsTheirThreadsWithRequestsInFlight)
{
    LoopbackHttpServer server([](const auto&) {
        Response response;
        response.hold = true;
        return response;
    });
    ScopedApiEnvironment environment(server.baseUrl());
    // A client of its own: the send left hanging keeps one of its send slots.
    ApiClient client;
    QCoro::Task<ApiReply> onShared = client.request("POST", server.baseUrl() + "/api/app/focus/list");
    QCoro::Task<ApiReply> onOwn = client.request("POST", server.baseUrl() + "/api/app/message/send/");
    // Two coroutines nobody awaits, the second waiting for the first's lock;
    // their wake-ups go through the event loop, which no longer runs at exit.
    AsyncMutex lock;
    QStringList failures;
    const SpawnErrorHandler previous = setSpawnErrorHandler(
        [&failures](const std::exception& error, const QString&) { failures << QString::fromUtf8(error.what()); });
    const auto restore = qScopeGuard([&previous] { setSpawnErrorHandler(previous); });
    const auto underLock = [&]() -> QCoro::Task<> {
        const AsyncMutex::Guard held = co_await lock.lock();
        co_await client.request("POST", server.baseUrl() + "/api/app/focus/active");
    };
    // Both coroutines take the same lock. The first sends while holding it, and the second waits
    // for it.
    spawn(underLock());
    spawn(underLock());
    // Three requests are held: the two direct ones and the first coroutine's. The second coroutine
    // has not sent yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.held() == 3; }, 10000));
    ASSERT_GE(networkThreads(), 2) << "a send has a manager of its own";

    // Closing ends both coroutines with a client-closed error through the error handler: the
    // second gets the lock once the first fails, then sends on the closed client. Afterwards no
    // detached task remains.
    close_network_managers();
    EXPECT_EQ(detachedTaskCount(), 0u);
    EXPECT_EQ(failures, QStringList(2, QStringLiteral("HTTP Request error: client closed")));
    // The requests in flight end at once, with an error, rather than waiting
    // for good; nothing new goes out on a closed client.
    for (QCoro::Task<ApiReply>* task : {&onShared, &onOwn}) {
        ASSERT_TRUE(task->isReady());
        const auto error = runExpecting<ApiConnectionError>(std::move(*task));
        ASSERT_TRUE(error);
        EXPECT_EQ(QString::fromUtf8(error->what()), QStringLiteral("HTTP Request error: client closed"));
    }
    // A request made after closing fails at once and never reaches the server, which still counts
    // three requests.
    const auto refused = runExpecting<ApiConnectionError>(client.request("GET", server.baseUrl() + "/api/app/profile/"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(QString::fromUtf8(refused->what()), QStringLiteral("HTTP Request error: client closed"));
    EXPECT_EQ(server.requests().size(), 3);
    // Manager threads end asynchronously, hence the wait rather than an immediate count.
    EXPECT_TRUE(QTest::qWaitFor([] { return networkThreads() == 0; }, 10000)) << networkThreads();
}

// How a request that nobody else awaits ended.
QCoro::Task<void> note_ending(QCoro::Task<ApiReply> request, QString* ending)
{
    try {
        // The task is moved in, so this coroutine owns it. The catch clauses go from the specific
        // cancellations to std::exception because the first matching clause wins.
        co_await std::move(request);
        *ending = QStringLiteral("answered");
    } catch (const CancelledError&) {
        *ending = QStringLiteral("stopped");
    } catch (const ApiRequestCancelled&) {
        *ending = QStringLiteral("given up by its caller");
    } catch (const std::exception& error) {
        *ending = QString::fromUtf8(error.what());
    }
}

// A sign-out or a move to another server stops what is still out for the
// account left behind, so nothing of it waits on a server that may never
// answer; the callers see a cancellation, not a failure to report. A message
// send runs to its end (the server may act on it), and a request that begins
// afterwards goes out as usual.
TEST(ApiClientFrame, TheEndOfASessionStopsItsRequestsButNotItsSends)
{
    // Sign-out and a server change must behave alike, so the body runs once per member function.
    const std::pair<const char*, void (ApiClient::*)()> ends[] = {{"sign-out", &ApiClient::end_session},
                                                                  {"another server", &ApiClient::reset_async_client}};
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        LoopbackHttpServer server([](const auto&) {
            Response response;
            response.hold = true;
            return response;
        });
        ScopedApiEnvironment environment(server.baseUrl());
        const QString base = server.baseUrl();
        ApiClient client;
        QString profile, send, given_up, later;
        // A cancellation only the caller holds, passed to the list request alone.
        const auto cancellation = std::make_shared<RequestCancellation>();
        QCoro::Task<> profiling = note_ending(client.request("POST", base + "/api/app/user/profile/"), &profile);
        QCoro::Task<> sending = note_ending(client.request("POST", base + "/api/app/message/send/"), &send);
        QCoro::Task<> listing =
            note_ending(client.request("POST", base + "/api/app/message/list/", {}, cancellation), &given_up);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.held() == 3; }, 10000));

        // The caller's own cancel still reaches its request.
        cancellation->cancel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !given_up.isEmpty(); }, 10000));
        EXPECT_EQ(given_up, QStringLiteral("given up by its caller"));

        (client.*end)();
        EXPECT_TRUE(profile.isEmpty()) << "the caller learns of it on a later turn, after the session's end";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !profile.isEmpty(); }, 10000));
        EXPECT_EQ(profile, QStringLiteral("stopped"));
        // The send is left running, still held at the server.
        EXPECT_TRUE(send.isEmpty());

        // A request begun after the session's end must go out normally.
        QCoro::Task<> asking_later = note_ending(client.request("POST", base + "/api/app/focus/list"), &later);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.held() == 4; }, 10000));
        // releaseHeld answers the requests still held, so the send and the later request both
        // finish with this reply.
        server.releaseHeld(reply(200, "{}"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !send.isEmpty() && !later.isEmpty(); }, 10000));
        EXPECT_EQ(send, QStringLiteral("answered"));
        EXPECT_EQ(later, QStringLiteral("answered"));
    }
}

TEST(ApiClientFrame, BaseUrlFollowsTheServerProfileOnEveryRequest)
{
    // Trailing slashes are stripped from the configured base URL. After the profile hook is set to
    // Local, the next call returns the local base URL, since the profile is read on each call.
    ScopedApiEnvironment environment(QStringLiteral("http://example.test:9000//"));
    EXPECT_EQ(get_api_base_url(), QStringLiteral("http://example.test:9000"));
    ApiEnvironment::current().server_profile = [] { return std::optional<QString>(QStringLiteral("Local")); };
    EXPECT_EQ(get_api_base_url(), LOCAL_API_BASE_URL);
}

} // namespace
