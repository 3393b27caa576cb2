/*
 * Tests ServiceHttpClient and its header and logging helpers. Each network test builds a
 * LoopbackHttpServer whose handler shapes the answer by target or method, drives the client
 * synchronously through blockingWait, and checks the result or the kind_name() of the
 * ServiceHttpError thrown. The cases cover the whole-request deadline, the body size cap, answers
 * cut short, HEAD answers, headers carrying line breaks or NUL bytes, and redaction for logs.
 */
#include "core/integrations/integration_action_support.h"
#include "core/integrations/service_http_client.h"
#include "support/loopback_http_server.h"
#include "utils/async/blocking_wait.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceHttpClient, HeadersAreReplacedWhateverTheirLetterCase)
{
    // Two entries differ only in letter case. Setting replaces the first one in place with the new
    // spelling and removes the other, so X keeps its position.
    HttpHeaders headers{{"content-type", "a"}, {"X", "1"}, {"CONTENT-TYPE", "b"}};
    set_http_header(headers, "Content-Type", "c");
    EXPECT_EQ(headers, (HttpHeaders{{"Content-Type", "c"}, {"X", "1"}}));
    // Lookup ignores case. A missing header gives a value that tests false.
    EXPECT_EQ(http_header(headers, "content-TYPE"), QByteArray("c"));
    EXPECT_FALSE(http_header(headers, "Y"));
}

TEST(ServiceHttpClient, OneDeadlineAndABoundedBody)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        response.hold = request.target == "/slow";
        response.trickle_ms = request.target == "/trickle" ? 20 : 0;
        response.body = QByteArray(request.target == "/big" ? 2048 : 64, 'x');
        return response;
    });
    // The first value acts as the deadline in milliseconds and the third as the body cap in bytes:
    // /big sends 2048 bytes, over 1024, while the 64 bytes of /fine fit.
    ServiceHttpClient client({300, false, 1024});
    // Turns each path's outcome into one comparable string: the error's kind name, or "none" on
    // success.
    const auto failure = [&](const char* path) {
        try {
            blockingWait(client.get(QUrl(server.baseUrl() + QLatin1String(path)), {}));
        } catch (const ServiceHttpError& error) {
            return error.kind_name();
        }
        return QStringLiteral("none");
    };
    // A server that trickles its answer is cut by the whole request's deadline,
    // not only by silence.
    EXPECT_EQ(failure("/slow"), QStringLiteral("TimeoutException"));
    EXPECT_EQ(failure("/trickle"), QStringLiteral("TimeoutException"));
    EXPECT_EQ(failure("/big"), QStringLiteral("ResponseTooLarge"));
    EXPECT_EQ(failure("/fine"), QStringLiteral("none"));
    // A URL with an ftp scheme is refused with ServiceHttpError.
    EXPECT_THROW(blockingWait(client.get(QUrl(QStringLiteral("ftp://host/x")), {})), ServiceHttpError);
}

TEST(ServiceHttpClient, AnAnswerCutOffMidwayIsALostConnection)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = R"({"jsonrpc": "2.0", "id": "1", "result": {"content": []}})";
        // Only the first 12 bytes of the JSON body are sent before the connection is cut. The
        // client must report ConnectError rather than return the fragment.
        response.cut_after = 12;
        return response;
    });
    ServiceHttpClient client({5000, false});
    try {
        blockingWait(client.get(QUrl(server.baseUrl() + QStringLiteral("/mcp")), {}));
        FAIL() << "a fragment was taken for the answer";
    } catch (const ServiceHttpError& error) {
        EXPECT_EQ(error.kind_name(), QStringLiteral("ConnectError"));
        EXPECT_TRUE(error.message.startsWith(QStringLiteral("the connection to 127.0.0.1 was lost before the whole "
                                                            "answer arrived")))
            << error.message.toStdString();
    }
}

TEST(ServiceHttpClient, AHeadAnswerIsCompleteWithoutItsBody)
{
    // A HEAD answer announces the length of a body it never sends, and a
    // server that keeps the connection open leaves nothing else to wait for.
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        response.body = QByteArray(42, 'x');
        // For HEAD the server sends headers announcing 42 bytes but no body. Getting status 200
        // instead of a timeout shows the client does not wait for those bytes.
        response.head_only = request.method == "HEAD";
        return response;
    });
    ServiceHttpClient client({3000, false});
    ServiceHttpRequest request;
    request.method = "HEAD";
    request.url = QUrl(server.baseUrl() + QStringLiteral("/items"));
    const ServiceHttpResponse response = blockingWait(client.send(request));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Length"), QByteArray("42"));
    EXPECT_TRUE(response.body.isEmpty());
}

TEST(ServiceHttpClient, HeadersWithLineBreaksAreNeverWritten)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response(); });
    ServiceHttpClient client({3000, false});
    // Three ways to smuggle a header: CRLF in a value, LF in a name, and a NUL in a value, which
    // the explicit length 3 keeps. Each must fail with LocalProtocolError.
    for (const HttpHeaders& headers : {HttpHeaders{{"X-A", "a\r\nX-HTTP-Method-Override: DELETE"}},
                                       HttpHeaders{{"X-A\nX-B", "b"}}, HttpHeaders{{"X-A", QByteArray("a\0b", 3)}}}) {
        try {
            blockingWait(client.get(QUrl(server.baseUrl()), headers));
            ADD_FAILURE() << "sent";
        } catch (const ServiceHttpError& error) {
            EXPECT_EQ(error.kind_name(), QStringLiteral("LocalProtocolError"));
        }
    }
    // The server recorded no request, so every rejection happened before anything reached it.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(ServiceHttpClient, LogsSeeNoSecrets)
{
    // User info, query and fragment are dropped; scheme, host, port and path stay.
    EXPECT_EQ(loggable_url(QUrl(QStringLiteral("https://user:pw@host:8443/a/b?token=x#f"))),
              QStringLiteral("https://host:8443/a/b"));
    // The second argument names headers shown in clear, matched regardless of case ("accept"
    // covers "Accept"). Every other value is replaced by ***.
    EXPECT_EQ(masked_headers({{"Accept", "a"}, {"Authorization", "Bearer t"}, {"X-Key", "k"}}, {"accept"}),
              QStringLiteral("{\"Accept\": \"a\", \"Authorization\": \"***\", \"X-Key\": \"***\"}"));
}

}  // namespace
