// The stand-in's frame: sign-in, sessions, error shapes, faults, recording.
#include "standin/standin_server.h"
#include "standin/standin_state.h"
#include "support/standin_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test gets its own server on a fresh port and a client aimed at it, so sessions, codes,
// faults and recorded requests never carry from one test to the next.
class StandinServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // listen() yields the bound port, and zero means it failed; stopping here keeps the client
        // from being built against a URL with no server behind it.
        ASSERT_NE(server.listen(), 0);
        client = std::make_unique<StandinClient>(server.baseUrl());
    }

    // Skips the code exchange: the server mints a session directly and the client plants it as the
    // session_id cookie, so later posts count as signed in without touching the auth routes.
    void signIn(const QString& email = QStringLiteral("ada@example.com"))
    {
        client->setCookie(QStringLiteral("session_id"), server.createSession(email));
    }

    StandinServer server;
    std::unique_ptr<StandinClient> client;
};

TEST_F(StandinServerTest, BaseUrlIsLoopbackWithoutTrailingSlash)
{
    // No slash follows the port; other tests join paths straight onto baseUrl(), as in
    // "/api/app/agreement/current/", which would otherwise gain a double slash.
    EXPECT_EQ(server.baseUrl().toString(),
              QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
}

TEST_F(StandinServerTest, SignInWithCodeSetsSessionCookie)
{
    QSignalSpy issued(&server, &StandinServer::otpIssued);
    // The address goes out in mixed case, while the code is looked up under the lowercase form and
    // validation answers with the lowercase email, so the server folds case when it issues the
    // code.
    const HttpResult sent = client->post("auth/send_otp/", {{"email", "Ada@Example.com"}});
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    ASSERT_EQ(issued.count(), 1);
    const QString code = server.lastOtp(QStringLiteral("ada@example.com"));
    // The otpIssued signal carries the code as its second argument, and it must match what lastOtp
    // reports.
    EXPECT_EQ(issued.at(0).at(1).toString(), code);
    EXPECT_EQ(code.size(), 4);
    EXPECT_TRUE(sent.header("Content-Type").startsWith("application/json"));
    // Unless setOtpInReply(true) is called, as in the next test, the send_otp reply must not
    // contain the code.
    EXPECT_FALSE(sent.json()["data"].contains("otp")) << "the code goes out by mail only";

    const HttpResult wrong = client->post("auth/validate_otp/",
                                          {{"email", "ada@example.com"}, {"otp", "x"}});
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.json()["detail"], "Invalid OTP");
    // A rejected code must leave the client without a session cookie.
    EXPECT_TRUE(client->cookie("session_id").isEmpty());

    const HttpResult valid = client->post(
        "auth/validate_otp/", {{"email", "ada@example.com"}, {"otp", code.toStdString()}});
    ASSERT_EQ(valid.status, 200) << valid.body.toStdString();
    EXPECT_EQ(valid.json()["email"], "ada@example.com");
    // A fresh account has accepted no agreement yet, so the server says one is required.
    EXPECT_EQ(valid.json()["agreement_required"], true);
    EXPECT_FALSE(client->cookie("session_id").isEmpty());

    const HttpResult profile = client->post("user/profile/");
    ASSERT_EQ(profile.status, 200);
    EXPECT_EQ(profile.json()["email"], "ada@example.com");

    // A code is good for one sign-in only.
    const HttpResult again = client->post(
        "auth/validate_otp/", {{"email", "ada@example.com"}, {"otp", code.toStdString()}});
    EXPECT_EQ(again.status, 400);
}

TEST_F(StandinServerTest, StarterProjectIsGivenOnlyToAnAccountWithoutProjects)
{
    server.setStarterProject(QStringLiteral("My first project"));
    const auto sign_in = [&](const char* email) {
        client->post("auth/send_otp/", {{"email", email}});
        const HttpResult valid = client->post(
            "auth/validate_otp/", {{"email", email}, {"otp", server.lastOtp(QString::fromUtf8(email)).toStdString()}});
        EXPECT_EQ(valid.status, 200) << valid.body.toStdString();
        const Json listed = client->post("project/list/").json();
        // The list reply may be a bare array or an object holding a "data" array; the lambda
        // accepts either, and falls back to an empty array when "data" is missing.
        return listed.is_array() ? listed : listed.value("data", Json::array());
    };

    const Json first = sign_in("ada@example.com");
    ASSERT_EQ(first.size(), 1) << first.dump();
    EXPECT_EQ(first[0]["name"], "My first project");
    // valid_extensions is a string, and the starter project's value must include "md".
    EXPECT_NE(first[0]["valid_extensions"].get<std::string>().find("md"), std::string::npos);

    // Signing in again, or after making projects of one's own, adds none.
    EXPECT_EQ(sign_in("ada@example.com").size(), 1);
    // Optional fields go as JSON nulls. The count then rises from 1 to 2, so only the created
    // project was added and the starter was not given again.
    client->post("project/create/", {{"name", "Second"}, {"description", nullptr}, {"valid_extensions", "md"},
                                     {"ignore_dirs", nullptr}, {"description_ignore_patterns", nullptr},
                                     {"rules", nullptr}});
    EXPECT_EQ(sign_in("ada@example.com").size(), 2);
}

TEST_F(StandinServerTest, DevelopmentServerHandsTheCodeBack)
{
    server.setOtpInReply(true);
    const HttpResult sent = client->post("auth/send_otp/", {{"email", "ada@example.com"}});
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    EXPECT_EQ(sent.json()["data"]["otp"], server.lastOtp(QStringLiteral("ada@example.com")).toStdString());
}

TEST_F(StandinServerTest, CodeLengthFollowsSetting)
{
    server.setOtpLength(6);
    ASSERT_EQ(client->post("auth/send_otp/", {{"email", "ada@example.com"}}).status, 200);
    EXPECT_EQ(server.lastOtp(QStringLiteral("ada@example.com")).size(), 6);
}

TEST_F(StandinServerTest, UnknownOrExpiredSessionGetsStructuredAuthError)
{
    // The 401 body nests a code and message under "detail", unlike the plain string detail of the
    // 422 and 404 replies below.
    const Json expected = {
        {"detail", {{"code", "AUTHENTICATION_REQUIRED"}, {"message", "Authentication required"}}}};
    const HttpResult none = client->post("user/profile/");
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.json(), expected);

    client->setCookie(QStringLiteral("session_id"), QStringLiteral("not-a-session"));
    EXPECT_EQ(client->post("user/profile/").json(), expected);

    const QString session = server.createSession(QStringLiteral("ada@example.com"));
    client->setCookie(QStringLiteral("session_id"), session);
    EXPECT_EQ(client->post("user/profile/").status, 200);
    // The session ends on the server while the client still holds the same cookie, which must now
    // get the same 401 as a missing cookie.
    server.expireSession(session);
    EXPECT_EQ(client->post("user/profile/").json(), expected);
}

TEST_F(StandinServerTest, BadRequestsGetErrorShapesNotCrashes)
{
    signIn();
    struct Case
    {
        const char* route;
        QByteArray body;
        int status;
    };
    // Each bad send_otp body fails validation (422): a missing or non-string email, an email
    // without "@", a non-object body, and broken JSON. The agreement routes return 422 when
    // required fields are missing, and unknown routes return 404.
    const Case cases[] = {
        {"auth/send_otp/", "{}", 422},
        {"auth/send_otp/", R"({"email": 42})", 422},
        {"auth/send_otp/", R"({"email": "no-at-sign"})", 422},
        {"auth/send_otp/", "[1, 2]", 422},
        {"auth/send_otp/", "{not json", 422},
        {"agreement/current/", "{}", 422},
        {"agreement/accept/", R"({"version": "2026-01"})", 422},
        {"no/such/route/", "{}", 404},
    };
    for (const Case& c : cases) {
        // postRaw takes the full path and sends bytes unchanged, which allows invalid JSON; post
        // adds the "/api/app/" prefix itself.
        const HttpResult result = client->postRaw(QStringLiteral("/api/app/") + c.route, c.body);
        EXPECT_EQ(result.status, c.status) << c.route << " " << c.body.toStdString();
        const Json body = result.json();
        // Every error, even one from unparsable input, must come back as an object with a string
        // "detail".
        ASSERT_TRUE(body.is_object()) << result.body.toStdString();
        EXPECT_TRUE(body["detail"].is_string()) << result.body.toStdString();
    }
    // Still serving.
    EXPECT_EQ(client->post("user/profile/").status, 200);
}

TEST_F(StandinServerTest, AgreementInBothLanguagesAndAcceptance)
{
    signIn();
    // Locales go in with an underscore, and documents come back as "ru-RU" with a hyphen. German
    // has no text of its own and is served with is_fallback set.
    const Json english = client->post("agreement/current/", {{"locale", "en_US"}}).json();
    EXPECT_EQ(english["requested_locale"], "en_US");
    ASSERT_FALSE(english["documents"].empty());
    for (const Json& document : english["documents"]) {
        EXPECT_EQ(document["locale"].get<std::string>().substr(0, 2), "en");
        EXPECT_EQ(document["is_fallback"], false);
    }
    const Json russian = client->post("agreement/current/", {{"locale", "ru_RU"}}).json();
    EXPECT_EQ(russian["documents"][0]["locale"], "ru-RU");
    const Json german = client->post("agreement/current/", {{"locale", "de_DE"}}).json();
    EXPECT_EQ(german["documents"][0]["is_fallback"], true);

    // The accepted version is taken from the agreement reply, so the test keeps working when the
    // current version changes.
    const Json accept = {{"version", english["version"]}, {"terms_accepted", true},
                         {"privacy_acknowledged", true}, {"personal_data_consent", true},
                         {"locale", "en_US"}, {"client", "desktop"}};
    const HttpResult accepted = client->post("agreement/accept/", accept);
    ASSERT_EQ(accepted.status, 200) << accepted.body.toStdString();
    EXPECT_EQ(accepted.json()["agreement_required"], false);
    EXPECT_EQ(client->post("user/profile/").json()["agreement_required"], false);

    Json stale = accept;
    // A version other than the current one is refused with a structured code, not accepted
    // silently.
    stale["version"] = "1999-01";
    const Json refused = client->post("agreement/accept/", stale).json();
    EXPECT_EQ(refused["detail"]["code"], "AGREEMENT_VERSION_MISMATCH");
}

TEST_F(StandinServerTest, FaultStatusWithBody)
{
    StandinServer::Fault fault;
    fault.kind = StandinServer::Fault::Kind::Status;
    fault.status = 503;
    fault.body = "<html>down</html>";
    server.setFault(QStringLiteral("auth/send_otp/"), fault);
    const HttpResult result = client->post("auth/send_otp/", {{"email", "ada@example.com"}});
    EXPECT_EQ(result.status, 503);
    EXPECT_EQ(result.body, "<html>down</html>");
    // The body starts with "<html>", and the reply is expected to be labeled text/html, not JSON.
    EXPECT_TRUE(result.header("Content-Type").startsWith("text/html"));

    server.clearFaults();
    EXPECT_EQ(client->post("auth/send_otp/", {{"email", "ada@example.com"}}).status, 200);
}

TEST_F(StandinServerTest, FaultMalformedJson)
{
    StandinServer::Fault fault;
    fault.kind = StandinServer::Fault::Kind::Malformed;
    server.setFault(QStringLiteral("features/"), fault);
    // Signing in after setting the fault has no effect on it, because signIn never calls the
    // network.
    signIn();
    const HttpResult result = client->post("features/", Json::object());
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.header("Content-Type").startsWith("application/json"));
    // The reply claims to be JSON with status 200, but the body does not parse, so json() gives a
    // discarded value instead of throwing.
    EXPECT_TRUE(result.json().is_discarded());
}

TEST_F(StandinServerTest, FaultDroppedConnection)
{
    StandinServer::Fault fault;
    fault.kind = StandinServer::Fault::Kind::Drop;
    // times limits the fault to this many requests; the second send_otp below gets a normal 200.
    fault.times = 1;
    server.setFault(QStringLiteral("auth/send_otp/"), fault);
    const HttpResult dropped = client->post("auth/send_otp/", {{"email", "ada@example.com"}});
    EXPECT_EQ(dropped.error, QNetworkReply::RemoteHostClosedError);
    // The fault was for one request only.
    EXPECT_EQ(client->post("auth/send_otp/", {{"email", "ada@example.com"}}).status, 200);
}

TEST_F(StandinServerTest, FaultDelayThenNormalAnswer)
{
    StandinServer::Fault fault;
    fault.kind = StandinServer::Fault::Kind::Delay;
    fault.delayMs = 300;
    server.setFault(QStringLiteral("auth/send_otp/"), fault);
    QElapsedTimer timer;
    timer.start();
    const HttpResult result = client->post("auth/send_otp/", {{"email", "ada@example.com"}});
    EXPECT_EQ(result.status, 200);
    // The delay was 300 ms; the 10 ms margin allows for timer granularity.
    EXPECT_GE(timer.elapsed(), 290);
}

TEST_F(StandinServerTest, ControlEndpointSwitchesFaults)
{
    // The control route takes the same fault settings as JSON. A body given as a JSON object comes
    // back as the reply's JSON, so "detail" below is read from it.
    const HttpResult set = client->postRaw(
        QStringLiteral("/standin/faults"),
        R"({"route": "auth/send_otp/", "kind": "status", "status": 429, "body": {"detail": "slow down"}})");
    ASSERT_EQ(set.status, 200) << set.body.toStdString();
    const HttpResult limited = client->post("auth/send_otp/", {{"email", "ada@example.com"}});
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.json()["detail"], "slow down");

    ASSERT_EQ(client->postRaw(QStringLiteral("/standin/faults/clear"), "{}").status, 200);
    EXPECT_EQ(client->post("auth/send_otp/", {{"email", "ada@example.com"}}).status, 200);
    // Control requests are not part of the recorded client traffic.
    for (const auto& request : server.requests()) {
        EXPECT_FALSE(request.path.startsWith(QStringLiteral("/standin/")));
    }
}

TEST_F(StandinServerTest, RecordsHeadersCookiesAndBodyKeyOrder)
{
    signIn();
    // A raw request is built here so a custom header and a chosen key order can be sent, which
    // post does not offer.
    QNetworkRequest request(QUrl(server.baseUrl().toString() + "/api/app/agreement/current/"));
    request.setRawHeader("X-App-Version", "2.2.1");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = client->manager().post(request, R"({"zeta": 1, "locale": "en", "alpha": 2})");
    // This waits up to 20 seconds for the reply; without the wait, requestsTo could run before the
    // server has seen the request.
    ASSERT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000));
    reply->deleteLater();

    const auto recorded = server.requestsTo(QStringLiteral("agreement/current/"));
    ASSERT_EQ(recorded.size(), 1);
    const auto& seen = recorded.first();
    EXPECT_EQ(seen.method, QStringLiteral("POST"));
    EXPECT_EQ(seen.path, QStringLiteral("/api/app/agreement/current/"));
    // The header was sent as "X-App-Version" and is found under lowercase, so header lookup
    // ignores case.
    EXPECT_EQ(seen.header("x-app-version"), "2.2.1");
    EXPECT_FALSE(seen.cookies.value(QStringLiteral("session_id")).isEmpty());
    std::vector<std::string> keys;
    for (auto it = seen.body.begin(); it != seen.body.end(); ++it) {
        keys.push_back(it.key());
    }
    // The keys come back in the order they were sent, not sorted, so the recorded body keeps
    // insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "locale", "alpha"}));
}

TEST_F(StandinServerTest, StateSurvivesSaveAndLoad)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    const QString session = server.createSession(QStringLiteral("ada@example.com"));
    ASSERT_TRUE(server.saveStateFile(path));

    StandinServer second;
    // State is loaded before listen(), so the second server answers with the first one's sessions
    // from its very first request.
    ASSERT_TRUE(second.loadStateFile(path));
    ASSERT_NE(second.listen(), 0);
    StandinClient other(second.baseUrl());
    other.setCookie(QStringLiteral("session_id"), session);
    EXPECT_EQ(other.post("user/profile/").json()["email"], "ada@example.com");

    QString error;
    // A missing file returns false and fills the optional error text.
    EXPECT_FALSE(second.loadStateFile(dir.filePath(QStringLiteral("missing.json")), &error));
    EXPECT_FALSE(error.isEmpty());

    // A file whose members have the wrong shape is refused, not half loaded.
    const QString broken = dir.filePath(QStringLiteral("broken.json"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "projects" holds an entry that is an empty object, which the loader refuses, and its error
    // names the "projects" member.
    file.write(R"({"users": {}, "projects": {"1": {}}})");
    file.close();
    error.clear();
    EXPECT_FALSE(second.loadStateFile(broken, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("projects"))) << error.toStdString();
    // After the refused load, the session from the earlier good load still works, so a failed load
    // leaves the existing state in place.
    EXPECT_EQ(other.post("user/profile/").json()["email"], "ada@example.com");
}

} // namespace
