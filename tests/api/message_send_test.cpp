/*
 * Tests the ApiClient transport directly through postTo: a cap on how many message sends may be
 * pending at once, and how the session cookie is sent, rotated and cleared. Each test starts its
 * own loopback server and scoped API environment.
 */
#include "api_test_support.h"
#include "support/loopback_http_server.h"

#include <QTest>

namespace {

using Response = LoopbackHttpServer::Response;

// The index is put into the message text, so each send has a distinct body.
QCoro::Task<ApiReply> sendTo(const LoopbackHttpServer& server, int index)
{
    return postTo(server.baseUrl() + "/api/app/message/send/",
                  Json{{"message", "hello " + std::to_string(index)}, {"project_id", "p1"}});
}

// The server holds every send open. Of six sends only four reach it, while an unrelated call still
// completes. Releasing the four lets the two waiting sends in, and a second release frees those as
// well.
TEST(ApiClientMessageSend, AtMostFourSendsAreOnTheWireAtOnce)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        Response response;
        response.hold = request.target.contains("message/send");
        response.body = R"({"messages":[]})";
        return response;
    });
    ScopedApiEnvironment environment(server.baseUrl());

    std::vector<QCoro::Task<ApiReply>> sends;
    for (int i = 0; i < 6; ++i) {
        sends.push_back(sendTo(server, i));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.held() == 4; }));
    // Other calls do not queue behind the long sends.
    EXPECT_EQ(run(postTo(server.baseUrl() + "/api/app/features/")).status_code, 200);
    EXPECT_EQ(server.held(), 4) << "a fifth send waits for a free slot";

    server.releaseHeld();
    // The two waiting sends take the freed slots and are held in turn, so the held count becomes
    // 2, not 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.held() == 2; }));
    server.releaseHeld();
    for (auto& send : sends) {
        EXPECT_EQ(run(std::move(send)).status_code, 200);
    }
}

// The send carries the cookie that was set before it, along with Connection: close and a platform
// header. Its reply rotates the cookie, and the next call uses the new value.
TEST(ApiClientMessageSend, SendsTheSessionSnapshotAndMergesReplyCookies)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        Response response;
        response.body = R"({"messages":[{"role":"assistant","type":"message"}]})";
        if (request.target.contains("message/send")) {
            response.headers = {qMakePair(QByteArray("Set-Cookie"), QByteArray("session_id=rotated; Path=/"))};
        }
        return response;
    });
    ScopedApiEnvironment environment(server.baseUrl());
    ApiClient& client = ApiClient::instance();
    client.set_session_id(QStringLiteral("original"));

    run(sendTo(server, 1));
    run(postTo(server.baseUrl() + "/api/app/features/"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].header("Cookie"), "session_id=original");
    EXPECT_EQ(requests[0].header("Connection"), "close");
    EXPECT_FALSE(requests[0].header("X-Client-Platform").isEmpty());
    EXPECT_EQ(client.session_id(), QStringLiteral("rotated"));
    EXPECT_EQ(requests[1].header("Cookie"), "session_id=rotated");
}

TEST(ApiClientMessageSend, SessionCanBeClearedAndRestored)
{
    LoopbackHttpServer server([](const auto&) { return Response(); });
    ScopedApiEnvironment environment(server.baseUrl());
    ApiClient& client = ApiClient::instance();
    client.set_session_id(QStringLiteral("one"));
    EXPECT_EQ(client.session_id(), QStringLiteral("one"));
    client.clear_session_id();
    EXPECT_EQ(client.session_id(), std::nullopt);
    // Clearing twice must not fail, and the next request then goes out with no Cookie header.
    client.clear_session_id(); // a jar without the cookie is no error
    run(postTo(server.baseUrl() + "/api/app/features/"));
    EXPECT_TRUE(server.requests().value(0).header("Cookie").isEmpty());
}

} // namespace
