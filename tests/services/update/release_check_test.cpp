// A release from the stand-in's release route to the Linux helper, the way
// "Check for updates" takes it: a build without a release key accepts the
// release service's unsigned manifest over verified TLS only; a build with
// a key refuses it.
#include "api/api_test_support.h"
#include "services/settings_manager.h"
#include "services/ui/version_guard_service.h"
#include "services/update/desktop_update.h"
#include "services/update/update_helpers.h"
#include "standin/standin_server.h"
#include "support/fake_dialog_service.h"
#include "support/loopback_http_server.h"
#include "support/scoped_user_folders.h"
#include "support/test_certificates.h"
#include "update_test_support.h"
#include "utils/async/blocking_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// The fixture serves a manifest from the standin server over TLS and the artifact from a separate
// mirror, next to a one-line AppImage in a temporary folder; quit is counted instead of ending the
// process.
class ReleaseCheck : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { certificates = new TestCertificates; }
    static void TearDownTestSuite() { delete certificates; }

    void SetUp() override
    {
        ASSERT_TRUE(certificates->ok) << "openssl could not make the test certificates";
        // Resets the settings singleton so values from an earlier test do not leak in; TearDown
        // resets it again.
        SettingsManager::reset_instance();
        set_update_trust_for_tests({certificates->authority()});
        standin.setTlsConfiguration(certificates->serverConfiguration());
        // listen returns the port it bound, and 0 means it could not listen.
        ASSERT_NE(standin.listen(), 0);
        // Recording requests lets the tests count calls to the release route with requestsTo.
        standin.setRecordRequests(true);
        // Points the API base URL at the standin server; it is held in a unique_ptr so a test can
        // replace it with another configuration.
        environment = std::make_unique<ScopedApiEnvironment>(standin.baseUrl().toString());
        mirror = std::make_unique<LoopbackHttpServer>(
            [this](const LoopbackHttpServer::Request&) {
                LoopbackHttpServer::Response response;
                response.body = bytes;
                return response;
            },
            certificates->serverConfiguration());
        // The manifest as the release service sends it: no signature.
        version = QStringLiteral("9.1.") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        manifest = manifest_for(bytes, mirror->baseUrl() + QStringLiteral("/Zentrova.AppImage"), version);
        standin.setRelease(manifest);

        current = installation.filePath(QStringLiteral("Zentrova.AppImage"));
        QFile file(current);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // APPIMAGE makes the check take the AppImage path and stage the new build beside current.
        qputenv("APPIMAGE", QFile::encodeName(current));
        // This process plays the old program and never ends: the helper
        // gives up at once and leaves the installation alone.
        set_helper_limits_for_tests({1, 1});

        VersionGuardService::Hooks hooks = VersionGuardService::default_hooks();
        // Counts quits, which the accepted update asks for so the helper can take over, instead of
        // ending the test process.
        hooks.quit = [this] { ++quits; };
        // Forces the Linux branch whatever machine runs the test.
        hooks.platform = QStringLiteral("linux");
        VersionGuardService::set_hooks(hooks);
    }

    void TearDown() override
    {
        // Restores the default hooks so the counting quit does not outlive this fixture.
        VersionGuardService::set_hooks(VersionGuardService::default_hooks());
        set_helper_limits_for_tests({});
        qunsetenv("APPIMAGE");
        set_update_trust_for_tests({});
        // The manifest is parsed again only to work out the cache folder of its release, which is
        // then removed.
        QDir(QFileInfo(update_cache_path(*parse_release_manifest(manifest))).absolutePath()).removeRecursively();
        environment.reset();
        SettingsManager::reset_instance();
    }

    // The staged name is the current file's name behind a dot, then the cleaned version, this
    // process's pid and ".new", all in the installation folder.
    QString staged() const
    {
        return installation.filePath(QStringLiteral(".Zentrova.AppImage.%1.%2.new")
                                         .arg(safe_version(version))
                                         .arg(QCoreApplication::applicationPid()));
    }

    // Blocks until the manual check finishes; the tests expect false when the program closes for
    // the helper and true when it goes on.
    bool check() { return blockingWait(VersionGuardService::check_manually(&parent)); }

    static TestCertificates* certificates;
    // 300000 'z' bytes followed by "new build", so the staged copy is easy to tell from the
    // one-line current file.
    const QByteArray bytes = QByteArray(300000, 'z') + "new build";
    ScopedUserFolders folders;
    FakeDialogService dialogs;
    StandinServer standin;
    std::unique_ptr<ScopedApiEnvironment> environment;
    std::unique_ptr<LoopbackHttpServer> mirror;
    QString version;
    Json manifest;
    QTemporaryDir installation;
    QString current;
    QWidget parent;
    int quits = 0;
};

TestCertificates* ReleaseCheck::certificates = nullptr;

// Returns "<missing>" when the file cannot be opened, so a comparison with real content fails
// visibly.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST_F(ReleaseCheck, ABuildWithoutAKeyIsOfferedTheUnsignedReleaseAndHandsItToTheHelper)
{
    // Queues one answer that accepts the offered update.
    dialogs.answers.append(FakeDialogService::Answer{.accept = true, .check_tools = {}});
    EXPECT_FALSE(check()) << "the program closes for the helper";
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("A newer version of Zentrova is available."));
    EXPECT_TRUE(dialogs.shown.first().detailed_text.contains(QStringLiteral("New version: ") + version));
    EXPECT_EQ(quits, 1);

    // Exactly one request reaches the release route and one reaches the mirror: the artifact is
    // downloaded once.
    EXPECT_EQ(standin.requestsTo(QStringLiteral("desktop/releases/latest/")).size(), 1);
    EXPECT_EQ(mirror->requests().size(), 1);
    EXPECT_EQ(read(staged()), bytes) << "the verified AppImage is staged beside the current one";
    // The helper runs detached, so its log is polled for up to 30000 ms until it reports its
    // start.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return read(update_helper_log_path()).contains("Linux update helper started for " + version.toUtf8()); },
        30000));
}

TEST_F(ReleaseCheck, ABuildWithAKeyRefusesTheSameManifest)
{
    // With key in scope the check runs as a keyed build, which must refuse the unsigned manifest.
    TestReleaseKey key;
    // A keyed build asks with the backend's own TLS settings.
    const QString ca = certificates->path(QStringLiteral("ca.pem"));
    // The old environment is reset first so it is gone before the new one, with the test CA as the
    // backend's CA bundle, takes its place.
    environment.reset();
    environment = std::make_unique<ScopedApiEnvironment>(standin.baseUrl().toString(),
                                                         [ca](Config& config) { config.api_ca_cert_path = ca; });
    // A failed check leaves the program running, so check returns true.
    EXPECT_TRUE(check());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("Failed to check for updates"));
    EXPECT_EQ(dialogs.shown.first().detailed_text, QStringLiteral("The update manifest is not signed by Zentrova"));
    // Refused before any download: the mirror is never asked and nothing is staged.
    EXPECT_TRUE(mirror->requests().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(staged()));

    // Signed by the build's key, the same release is offered.
    standin.setRelease(key.signed_manifest(manifest));
    dialogs.shown.clear();
    // No answer is queued this time, so the offer is declined.
    EXPECT_TRUE(check()) << "declined: the program goes on";
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("A newer version of Zentrova is available."));
}

TEST_F(ReleaseCheck, WithoutAKeyOnlyAVerifiedHttpsReleaseServiceIsAsked)
{
    struct Case {
        const char* name;
        bool plain_http;       // the release service over plain HTTP
        bool trust_test_ca;    // the test CA among the trusted ones
        bool backend_insecure; // allow_insecure_ssl and a CA bundle with the test CA
        const char* error;     // the start of the detail shown
    };
    const Case cases[] = {
        {"plain HTTP", true, true, false, "Updates are only accepted from a release service reached over HTTPS"},
        {"an authority the system does not know", false, false, false, "A secure connection to the server could not be made: SSL handshake failed"},
        {"whatever the backend's TLS settings", false, false, true, "A secure connection to the server could not be made: SSL handshake failed"},
    };
    // A second server without TLS, holding the same manifest, for the plain-HTTP case.
    StandinServer plain;
    ASSERT_NE(plain.listen(), 0);
    plain.setRelease(manifest);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        const QString ca = certificates->path(QStringLiteral("ca.pem"));
        environment.reset();
        environment = std::make_unique<ScopedApiEnvironment>(
            (c.plain_http ? plain.baseUrl() : standin.baseUrl()).toString(), [&](Config& config) {
                if (c.backend_insecure) {
                    config.allow_insecure_ssl = true;
                    config.api_ca_cert_path = ca;
                }
            });
        // Trust in the test CA is switched on or off per case; with it off, the standin server's
        // certificate cannot verify.
        set_update_trust_for_tests(c.trust_test_ca ? QList<QSslCertificate>{certificates->authority()}
                                                   : QList<QSslCertificate>{});
        EXPECT_TRUE(check());
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("Failed to check for updates"));
        EXPECT_TRUE(dialogs.shown.first().detailed_text.startsWith(QString::fromUtf8(c.error)))
            << dialogs.shown.first().detailed_text.toStdString();
    }
    // The plain-HTTP service is refused before its release route is asked at all.
    EXPECT_TRUE(plain.requestsTo(QStringLiteral("desktop/releases/latest/")).isEmpty());
    EXPECT_TRUE(mirror->requests().isEmpty());
    // No case may download the artifact or close the program.
    EXPECT_EQ(quits, 0);
}
