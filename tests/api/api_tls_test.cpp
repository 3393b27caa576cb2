#include "api_test_support.h"
#include "support/captured_log.h"
#include "support/loopback_http_server.h"
#include "support/test_certificates.h"

#include <QFileInfo>
#include <QSslError>

namespace {

class ApiClientTls : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { certificates = new TestCertificates; }
    static void TearDownTestSuite() { delete certificates; }

    void SetUp() override
    {
        ASSERT_TRUE(certificates->ok) << "openssl could not make the test certificates";
        server = std::make_unique<LoopbackHttpServer>(
            [](const auto&) { return LoopbackHttpServer::Response(); }, certificates->serverConfiguration());
    }

    QCoro::Task<ApiReply> call() { return postTo(server->baseUrl() + "/api/app/features/"); }

    static TestCertificates* certificates;
    std::unique_ptr<LoopbackHttpServer> server;
};

TestCertificates* ApiClientTls::certificates = nullptr;

// What the TLS layer says of a chain whose root the client does not trust
// (the wording depends on how much of the chain the server sends).
bool namesAnUnknownAuthority(const QString& message)
{
    for (const QSslError::SslError kind :
         {QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToGetIssuerCertificate,
          QSslError::UnableToVerifyFirstCertificate, QSslError::SelfSignedCertificateInChain}) {
        if (message.contains(QSslError(kind).errorString())) {
            return true;
        }
    }
    return false;
}

// Refused for the certificate: the server was reached, the request failed
// in the TLS handshake (the log keeps the kind of failure) and the message
// names the certificate's fault. A closed port or a reset connection fails
// each of these.
void expectRefusedForAnUnknownAuthority(QCoro::Task<ApiReply> call, const LoopbackHttpServer& server)
{
    CapturedLog log;
    const auto error = runExpecting<ApiConnectionError>(std::move(call));
    const QString logged = log.text();
    ASSERT_TRUE(error);
    EXPECT_GT(server.handshakesStarted(), 0) << "the server was never reached";
    EXPECT_TRUE(error->message().startsWith(
        QStringLiteral("A secure connection to the server could not be made: SSL handshake failed")))
        << error->what();
    EXPECT_TRUE(namesAnUnknownAuthority(error->message())) << error->what();
    EXPECT_TRUE(logged.contains(QStringLiteral("error_type=SslHandshakeFailedError"))) << logged.toStdString();
    EXPECT_TRUE(server.requests().isEmpty()) << "no request may reach a server that was not trusted";
}

TEST_F(ApiClientTls, UnknownAuthorityIsRefusedByDefault)
{
    ScopedApiEnvironment environment(server->baseUrl());
    expectRefusedForAnUnknownAuthority(call(), *server);
}

TEST_F(ApiClientTls, ConfiguredCaBundleIsTrusted)
{
    const QString caPath = certificates->path("ca.pem");
    ScopedApiEnvironment environment(server->baseUrl(), [caPath](Config& config) {
        config.api_ca_cert_path = QStringLiteral("  ") + caPath + QStringLiteral("  ");
    });
    EXPECT_EQ(run(call()).status_code, 200);
}

TEST_F(ApiClientTls, CaBundlePathExpandsEnvironmentVariables)
{
    qputenv("ZENTROVA_TEST_CA_DIR", QFileInfo(certificates->path("ca.pem")).absolutePath().toUtf8());
    ScopedApiEnvironment environment(server->baseUrl(), [](Config& config) {
        config.api_ca_cert_path = QStringLiteral("${ZENTROVA_TEST_CA_DIR}/ca.pem");
    });
    EXPECT_EQ(run(call()).status_code, 200);
}

TEST_F(ApiClientTls, MissingCaBundleFallsBackToDefaultVerification)
{
    ScopedApiEnvironment environment(server->baseUrl(), [](Config& config) {
        config.api_ca_cert_path = QStringLiteral("/nonexistent/zentrova-ca.pem");
    });
    expectRefusedForAnUnknownAuthority(call(), *server);
}

TEST_F(ApiClientTls, InsecureSettingSkipsVerification)
{
    ScopedApiEnvironment environment(server->baseUrl(), [](Config& config) { config.allow_insecure_ssl = true; });
    EXPECT_EQ(run(call()).status_code, 200);
}

TEST_F(ApiClientTls, MessageSendsVerifyLikeEveryOtherCall)
{
    const QString url = server->baseUrl() + "/api/app/message/send/";
    {
        ScopedApiEnvironment environment(server->baseUrl());
        expectRefusedForAnUnknownAuthority(postTo(url), *server);
    }
    const QString caPath = certificates->path("ca.pem");
    ScopedApiEnvironment environment(server->baseUrl(), [caPath](Config& config) { config.api_ca_cert_path = caPath; });
    EXPECT_EQ(run(postTo(url)).status_code, 200);
}

} // namespace
