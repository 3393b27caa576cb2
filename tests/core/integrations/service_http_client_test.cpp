#include "core/integrations/integration_action_support.h"
#include "core/integrations/service_http_client.h"
#include "support/loopback_http_server.h"
#include "utils/async/blocking_wait.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceHttpClient, HeadersAreReplacedWhateverTheirLetterCase)
{
    HttpHeaders headers{{"content-type", "a"}, {"X", "1"}, {"CONTENT-TYPE", "b"}};
    set_http_header(headers, "Content-Type", "c");
    EXPECT_EQ(headers, (HttpHeaders{{"Content-Type", "c"}, {"X", "1"}}));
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
    ServiceHttpClient client({300, false, 1024});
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
    EXPECT_THROW(blockingWait(client.get(QUrl(QStringLiteral("ftp://host/x")), {})), ServiceHttpError);
}

TEST(ServiceHttpClient, LogsSeeNoSecrets)
{
    EXPECT_EQ(loggable_url(QUrl(QStringLiteral("https://user:pw@host:8443/a/b?token=x#f"))),
              QStringLiteral("https://host:8443/a/b"));
    EXPECT_EQ(masked_headers({{"Accept", "a"}, {"Authorization", "Bearer t"}, {"X-Key", "k"}}, {"accept"}),
              QStringLiteral("{\"Accept\": \"a\", \"Authorization\": \"***\", \"X-Key\": \"***\"}"));
}

}  // namespace
