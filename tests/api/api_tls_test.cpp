#include "api_test_support.h"
#include "support/loopback_http_server.h"
#include "support/test_certificates.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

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

// The refusal names the handshake or the certificate; a closed port or a
// reset connection would not.
bool refusedForTheCertificate(const QString& message)
{
    return message.contains(QStringLiteral("SSL"), Qt::CaseInsensitive)
           || message.contains(QStringLiteral("certificate"), Qt::CaseInsensitive);
}

TEST_F(ApiClientTls, UnknownAuthorityIsRefusedByDefault)
{
    ScopedApiEnvironment environment(server->baseUrl());
    const auto error = runExpecting<ApiConnectionError>(call());
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("HTTP Request error: "))) << error->what();
    EXPECT_TRUE(refusedForTheCertificate(error->message())) << error->what();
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
    const auto error = runExpecting<ApiConnectionError>(call());
    ASSERT_TRUE(error);
    EXPECT_TRUE(refusedForTheCertificate(error->message())) << error->what();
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
        EXPECT_TRUE(runExpecting<ApiConnectionError>(postTo(url)));
    }
    const QString caPath = certificates->path("ca.pem");
    ScopedApiEnvironment environment(server->baseUrl(), [caPath](Config& config) { config.api_ca_cert_path = caPath; });
    EXPECT_EQ(run(postTo(url)).status_code, 200);
}

} // namespace
