#include "api_test_support.h"
#include "support/captured_log.h"
#include "support/loopback_http_server.h"

namespace {

TEST(ApiClientLogging, LogsNeitherCredentialsNorQueriesNorCookies)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        response.hold = request.target.contains("features");
        if (request.target.contains("project/update")) {
            response.status = 500;
            response.body = R"({"detail":"Repository failed"})";
        }
        response.headers = {qMakePair(QByteArray("Set-Cookie"), QByteArray("session_id=reply-cookie-value; Path=/"))};
        return response;
    });
    ScopedApiEnvironment environment(server.baseUrl());
    ApiClient::instance().set_session_id(QStringLiteral("saved-cookie-value"));
    const QString withSecrets = QStringLiteral("http://someone:url-password@127.0.0.1:%1").arg(server.port());

    CapturedLog log;
    run(postTo(withSecrets + "/api/app/message/send/?token=query-token",
               Json{{"message", "hi"}, {"project_id", "p"}}));
    run(postTo(server.baseUrl() + "/api/app/project/update/?key=query-key",
               Json{{"id", "p"}, {"repository_auth_secret", "repo-secret"}}));
    const TimeoutSet instant{100ms, 100ms, 100ms, 0ms};
    runExpecting<ApiConnectionError>(postTo(withSecrets + "/api/app/features/?sig=query-sig", Json::object(), instant));
    const QString text = log.text();

    EXPECT_TRUE(text.contains(QStringLiteral("API message send request started."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("API Response: Status 500")));
    EXPECT_TRUE(text.contains(QStringLiteral("/api/app/features/")));
    for (const char* secret : {"url-password", "someone", "query-token", "query-key", "query-sig", "repo-secret",
                               "saved-cookie-value", "reply-cookie-value"}) {
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret << " leaked into:\n" << text.toStdString();
    }
}

} // namespace
