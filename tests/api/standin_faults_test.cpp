/*
 * Tests error mapping against StandinServer, which serves the API with sessions and OTP sign-in
 * and can be told, per route, to fail with a status, a delay, a dropped connection or a malformed
 * body. The fixture binds a free port and points the API environment at it, and each test first
 * asserts that the bind worked. The tests cover how HTTP status faults map to error types and
 * texts, how transport faults become connection errors and whether the request may have been sent,
 * and the forced-logout signal raised after each expired session.
 */
#include "api_test_support.h"

#include "api/account_endpoints.h"
#include "api/telegram_endpoints.h"
#include "standin/standin_server.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Fault = StandinServer::Fault;

// Builds a fault that answers with the given status and body instead of the normal reply.
Fault statusFault(int status, QByteArray body)
{
    Fault fault;
    fault.kind = Fault::Kind::Status;
    fault.status = status;
    fault.body = std::move(body);
    return fault;
}

class StandinFixture : public ::testing::Test
{
protected:
    // listen(0) asks for any free port, and a result of 0 means the bind failed. The environment
    // is created only after the bind, so it gets the bound base URL.
    StandinFixture()
    {
        port = server.listen(0);
        environment = std::make_unique<ScopedApiEnvironment>(server.baseUrl().toString());
    }

    // Signs in with the code the server last issued for this e-mail and returns the session id
    // from validate_otp's pair.
    QString signIn(const QString& email)
    {
        run(send_otp(email));
        return run(validate_otp(email, server.lastOtp(email))).second;
    }

    StandinServer server;
    quint16 port = 0;
    std::unique_ptr<ScopedApiEnvironment> environment;
};

// A structured code of AUTHENTICATION_REQUIRED gives AuthenticationRequiredError, and other
// structured details give InfoAPIException; both carry status 200 even at 503 or 403. A bare 401
// gets a default text and code. For 422 the message comes from a detail list or an error object,
// and for 429 from the raw body. Other statuses give a plain ApiError that uses the detail if
// there is one, the fallback text for a trace, or otherwise the raw body cut to 500 characters.
TEST_F(StandinFixture, EveryFaultModeMapsToItsErrorType)
{
    ASSERT_NE(port, 0);
    ApiClient::instance().set_session_id(server.createSession(QStringLiteral("ann@example.com")));
    const QString route = QStringLiteral("features/");
    struct Case
    {
        const char* name;
        Fault fault;
        enum Kind { Info, Auth, Plain } kind;
        QString message;
        std::optional<QString> code;
        std::optional<int> status;
    };
    // 800 bytes makes the cut to the first 500 characters observable.
    const QByteArray longBody(800, 'z');
    const QList<Case> cases = {
        {"structured error at 503", statusFault(503, R"({"detail":{"code":"MAINTENANCE","message":"Back soon"}})"),
         Case::Info, "Back soon", "MAINTENANCE", 200},
        {"structured session rejection at 403",
         statusFault(403, R"({"detail":{"code":"AUTHENTICATION_REQUIRED","message":"Sign in again"}})"), Case::Auth,
         "Sign in again", "AUTHENTICATION_REQUIRED", 200},
        {"bare 401", statusFault(401, ""), Case::Auth, "Authentication required", "AUTHENTICATION_REQUIRED", 401},
        {"422 nested detail", statusFault(422, R"({"detail":[{"message":"Name is required"}]})"), Case::Info,
         "Name is required", std::nullopt, 422},
        {"422 nested error object", statusFault(422, R"({"error":{"message":"Bad name","code":"BAD_NAME"}})"),
         Case::Info, "Bad name", "BAD_NAME", 422},
        {"429 raw body", statusFault(429, "Too many requests, slow down"), Case::Info,
         "Too many requests, slow down", std::nullopt, 429},
        {"other status with detail", statusFault(500, R"({"detail":"Flags are offline"})"), Case::Plain,
         "Flags are offline", std::nullopt, std::nullopt},
        {"other status with a server trace",
         statusFault(500, "Traceback (most recent call last):\n  File \"/srv/site-packages/x.py\""), Case::Plain,
         "Failed to load feature flags", std::nullopt, std::nullopt},
        {"other status with a raw body", statusFault(502, longBody), Case::Plain, QString::fromLatin1(longBody.left(500)),
         std::nullopt, std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Each case replaces the fault on the same route, so only one fault is active at a time.
        server.setFault(route, item.fault);
        if (item.kind == Case::Plain) {
            const auto error = runExpecting<ApiError>(app_features());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message(), item.message);
            continue;
        }
        // Both the info and the authentication errors are read through the ApiResponseError
        // fields.
        std::optional<ApiResponseError> error;
        if (item.kind == Case::Info) {
            error = runExpecting<InfoAPIException>(app_features());
        } else {
            error = runExpecting<AuthenticationRequiredError>(app_features());
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->detail, item.message);
        EXPECT_EQ(error->code, item.code);
        EXPECT_EQ(error->status_code, item.status);
    }
    // Once the faults are cleared, the route gives its normal object reply again.
    server.clearFaults();
    EXPECT_TRUE(run(app_features()).is_object());
}

TEST_F(StandinFixture, TransportFaultsAreConnectionErrors)
{
    ASSERT_NE(port, 0);
    const QString url = server.baseUrl().toString() + QStringLiteral("/api/app/telegram/status/");

    Fault delay;
    delay.kind = Fault::Kind::Delay;
    delay.delayMs = 3000;
    server.setFault(QStringLiteral("telegram/status/"), delay);
    // The timeouts are far shorter than the 3000 ms delay, so the call times out while the server
    // already holds the request.
    const auto timedOut = runExpecting<ApiConnectionError>(postTo(url, std::nullopt, TimeoutSet{1s, 200ms, 200ms, 0ms}));
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->message(), QStringLiteral("Request timed out. Please try again."));
    EXPECT_FALSE(timedOut->surely_not_sent()) << "the server had the request and may have acted on it";

    Fault drop;
    drop.kind = Fault::Kind::Drop;
    server.setFault(QStringLiteral("telegram/status/"), drop);
    const auto dropped = runExpecting<ApiConnectionError>(telegram_status());
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->message(),
              QStringLiteral("The server closed the connection before it answered. Please try again."));
    EXPECT_FALSE(dropped->surely_not_sent()) << "a connection cut after the request may have been acted on";

    Fault malformed;
    malformed.kind = Fault::Kind::Malformed;
    server.setFault(QStringLiteral("features/"), malformed);
    // A session is set so that the call sees the malformed reply rather than a sign-in rejection.
    ApiClient::instance().set_session_id(server.createSession(QStringLiteral("ann@example.com")));
    EXPECT_EQ(run(app_features()), Json::object()) << "a feature list that does not parse means no flags";
}

TEST(StandinGone, UnreachableServerIsAConnectionError)
{
    // The server is destroyed after binding, so its port refuses connections, and the error can
    // report that nothing was sent.
    auto gone = std::make_unique<StandinServer>();
    ASSERT_NE(gone->listen(0), 0);
    const QString base = gone->baseUrl().toString();
    gone.reset();
    ScopedApiEnvironment environment(base);
    const auto error = runExpecting<ApiConnectionError>(postTo(base + QStringLiteral("/api/app/features/")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("The server is not accepting connections. Please try again later."));
    EXPECT_TRUE(error->surely_not_sent()) << "no connection, so the server saw nothing";
}

TEST_F(StandinFixture, EachExpiredSignInLogsTheUserOutAgain)
{
    ASSERT_NE(port, 0);
    ApiClient& client = ApiClient::instance();
    // The spy counts forcedLogoutRequested emissions, one per expired session.
    QSignalSpy logouts(&client, &ApiClient::forcedLogoutRequested);

    const QString first = signIn(QStringLiteral("ann@example.com"));
    EXPECT_EQ(client.session_id(), first);
    EXPECT_EQ(run(profile())["email"], "ann@example.com");
    const auto request = server.requestsTo(QStringLiteral("user/profile/")).last();
    EXPECT_EQ(request.cookies.value(QStringLiteral("session_id")), first);

    server.expireSession(first);
    EXPECT_THROW(run(profile()), AuthenticationRequiredError);
    // The test waits for the signal instead of checking right after the throw.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logouts.count() == 1; }));

    // The user signs in again; when that session expires too, they are
    // signed out again rather than left with every call failing.
    const QString second = signIn(QStringLiteral("ann@example.com"));
    // A fresh sign-in must give a new session id, or the second expiry would test nothing new.
    EXPECT_NE(second, first);
    run(profile());
    server.expireSession(second);
    EXPECT_THROW(run(profile()), AuthenticationRequiredError);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logouts.count() == 2; }));
}

} // namespace
