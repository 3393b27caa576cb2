/*
 * Drives download_update against a loopback HTTPS server that only the test authority makes
 * trusted, serving a fixed 700000-byte artifact. Each test gets a version built from a UUID, so
 * cache folders from different tests do not collide. The tests check chunked progress,
 * cancellation between chunks, reuse or replacement of the cached file, and rejection of wrong
 * content or HTTP status. They also check refusal of an untrusted certificate and the per-platform
 * signature checks of verify_artifact_on. Tests change the fixture's response before calling
 * download_update, and error_of turns thrown DesktopUpdateError messages into strings that can be
 * compared.
 */
#include "services/update/desktop_update.h"
#include "services/update/update_platform_checks.h"
#include "support/loopback_http_server.h"
#include "support/test_certificates.h"
#include "update_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Fills each byte with (i * 131 + 7) & 0xff so the content varies and is the same on every run,
// which lets release_for's checksum match what the server sends; for example i = 0, 1, 2 give 7,
// 138 and 13 (269 & 0xff).
QByteArray artifact_bytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char((i * 131 + 7) & 0xff);
    }
    return bytes;
}

// Returns the message of a DesktopUpdateError thrown by step, or an empty string when step
// returns; any exception not caught as DesktopUpdateError escapes to the test.
QString error_of(const std::function<void()>& step)
{
    try {
        step();
        return {};
    } catch (const DesktopUpdateError& error) {
        return error.message();
    }
}

class UpdateDownload : public ::testing::Test
{
protected:
    // The certificates are made once per suite because making them runs openssl; each test reaches
    // them through the static pointer.
    static void SetUpTestSuite() { certificates = new TestCertificates; }
    static void TearDownTestSuite() { delete certificates; }

    void SetUp() override
    {
        ASSERT_TRUE(certificates->ok) << "openssl could not make the test certificates";
        // Only the test authority is trusted for update downloads, so the loopback server's
        // certificate verifies; TearDown clears the list again.
        set_update_trust_for_tests({certificates->authority()});
        server = std::make_unique<LoopbackHttpServer>(
            [this](const LoopbackHttpServer::Request&) { return response; }, certificates->serverConfiguration());
        // The handler captures this and returns response as it is when a request arrives, so a
        // test can change body or status at any point before it downloads.
        response.body = bytes;
        // Each test caches under a version of its own.
        version = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        // The release takes its size and checksum from bytes, so any served body other than bytes
        // must fail verification.
        release = release_for(bytes, server->baseUrl() + QStringLiteral("/Zentrova.AppImage"), version);
    }
    void TearDown() override
    {
        set_update_trust_for_tests({});
        // Removes the whole per-version cache folder, not only the file, so each test leaves
        // nothing behind.
        QDir(QFileInfo(update_cache_path(release)).absolutePath()).removeRecursively();
    }

    static TestCertificates* certificates;
    // Large enough to need several chunks: the first test expects at least three progress reports,
    // none larger than kDownloadChunkBytes.
    const QByteArray bytes = artifact_bytes(700000);
    LoopbackHttpServer::Response response;
    std::unique_ptr<LoopbackHttpServer> server;
    QString version;
    UpdateRelease release;
};

TestCertificates* UpdateDownload::certificates = nullptr;

} // namespace

TEST_F(UpdateDownload, StreamsInChunksReportsProgressAndLeavesAVerifiedFile)
{
    QList<qint64> reported;
    int cancel_questions = 0;
    const QString path = download_update(
        release, [&](qint64 done, qint64 total) {
            EXPECT_EQ(total, bytes.size());
            reported << done;
        },
        [&] {
            ++cancel_questions;
            return false;
        });
    EXPECT_EQ(path, update_cache_path(release));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    // The cached artifact must not be readable by group or others.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last(), bytes.size());
    EXPECT_GE(reported.size(), 3);
    // The cancel callback is asked at least once for every progress report, so a cancel can stop
    // the download between chunks.
    EXPECT_GE(cancel_questions, reported.size());
    qint64 previous = 0;
    // Progress must strictly grow, by at most one chunk at a time, and end at the full size.
    for (qint64 done : reported) {
        EXPECT_GT(done, previous);
        EXPECT_LE(done - previous, kDownloadChunkBytes);
        previous = done;
    }
    ASSERT_EQ(server->requests().size(), 1);
    // The artifact request carries neither the Cookie nor the X-App-Version header.
    EXPECT_TRUE(server->requests().first().header("Cookie").isEmpty());
    EXPECT_TRUE(server->requests().first().header("X-App-Version").isEmpty());
}

TEST_F(UpdateDownload, AVerifiedCachedFileIsUsedAndABrokenOneReplaced)
{
    // The first call downloads and verifies; the second call must return the cached file without a
    // request or any progress report.
    download_update(release);
    ASSERT_EQ(server->requests().size(), 1);
    bool progressed = false;
    download_update(release, [&](qint64, qint64) { progressed = true; });
    EXPECT_FALSE(progressed);
    EXPECT_EQ(server->requests().size(), 1);

    QFile cached(update_cache_path(release));
    ASSERT_TRUE(cached.open(QIODevice::ReadWrite));
    // Opening ReadWrite without Truncate overwrites only byte 0 (7 becomes 88, the code of 'X'),
    // so the size still matches and only the checksum shows the damage, which forces a second
    // request.
    cached.write("X");
    cached.close();
    download_update(release, [&](qint64, qint64) { progressed = true; });
    EXPECT_TRUE(progressed);
    EXPECT_EQ(server->requests().size(), 2);
}

TEST_F(UpdateDownload, CancelStopsBeforeTheNextChunkAndLeavesNoFile)
{
    int chunks = 0;
    bool cancel = false;
    try {
        download_update(
            release, [&](qint64, qint64) {
                ++chunks;
                cancel = true;
            },
            [&] { return cancel; });
        // Reached only when download_update returns instead of throwing.
        FAIL() << "the download ended";
    } catch (const DesktopUpdateCancelled& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Update download cancelled"));
    }
    EXPECT_EQ(chunks, 1);
    EXPECT_FALSE(QFileInfo::exists(update_cache_path(release)));
}

TEST_F(UpdateDownload, WrongContentSizeOrStatusFailsAndLeavesNoFile)
{
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        QString error;
    };
    QByteArray altered = bytes;
    // Flipping the lowest bit of byte 100 ((100 * 131 + 7) & 0xff = 51, so 51 becomes 50) keeps
    // the size right and must fail on the checksum alone.
    altered[100] = char(altered[100] ^ 1);
    const QString size = QStringLiteral("Downloaded update size does not match the release manifest");
    // Both a 1000-byte body and a 1000000-byte body are reported as a size mismatch, and a 404
    // reports its status and reason phrase.
    const Case cases[] = {
        {"one byte changed", altered, 200,
         QStringLiteral("Downloaded update checksum does not match the release manifest")},
        {"shorter", bytes.left(1000), 200, size},
        {"longer", bytes + QByteArray(300000, 'x'), 200, size},
        {"not found", "gone", 404, QStringLiteral("Update download failed: HTTP 404 Not Found")},
    };
    for (const Case& c : cases) {
        response.body = c.body;
        response.status = c.status;
        EXPECT_EQ(error_of([&] { download_update(release); }), c.error) << c.name;
        // No file may stay at the cache path after any of these failures.
        EXPECT_FALSE(QFileInfo::exists(update_cache_path(release))) << c.name;
    }
}

TEST_F(UpdateDownload, AnUntrustedCertificateIsRefusedWhateverTheBackendsTlsSettings)
{
    // With the test authority gone, only the system authorities remain trusted for the download.
    set_update_trust_for_tests({});
    const QString ca = certificates->path("ca.pem");
    // Backend settings that allow insecure SSL and name the test CA must not make the download
    // accept the loopback certificate.
    ScopedBuildSettings settings([ca](Config& config) {
        config.allow_insecure_ssl = true;
        config.api_ca_cert_path = ca;
    });
    const QString error = error_of([&] { download_update(release); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Update download failed: "))) << error.toStdString();
    // Only the prefix and a mention of SSL or a certificate are checked; the rest of the text is
    // not pinned down.
    EXPECT_TRUE(error.contains(QStringLiteral("SSL"), Qt::CaseInsensitive)
                || error.contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(update_cache_path(release)));
}

TEST_F(UpdateDownload, PlatformSignatureChecksRunInProductionOrWhenTheManifestNamesASigner)
{
    // One verified file is checked under every case below, without downloading it again.
    const QString path = download_update(release);
    QStringList programs;
    // Every external tool the check starts is recorded and exits with code 1, so any signature
    // check that runs must fail.
    set_update_tool_runner_for_tests([&](const QString& program, const QStringList&, const QProcessEnvironment&, int) {
        programs << program;
        return ToolOutput{1, {}, QStringLiteral("no signature"), false};
    });
    struct Case {
        const char* name;
        QString platform;
        QString env;
        std::optional<QString> signature;
        QString error;
        QString program;
    };
    // Linux checks only the checksum, even in prod. Windows dev skips the tool unless the manifest
    // names a signer. " PreProd " with spaces and mixed case still counts as needing the check.
    // macOS production refuses the artifact without starting any tool.
    const Case cases[] = {
        {"linux: checksum only", QStringLiteral("linux"), QStringLiteral("prod"), {}, {}, {}},
        {"windows dev, no signer: skipped", QStringLiteral("windows"), QStringLiteral("dev"), {}, {}, {}},
        {"windows dev, a signer named", QStringLiteral("windows"), QStringLiteral("dev"), QStringLiteral("AUTHENTICODE"),
         QStringLiteral("Unable to verify the Windows installer signature"), QStringLiteral("powershell.exe")},
        {"windows preprod", QStringLiteral("windows"), QStringLiteral(" PreProd "), {},
         QStringLiteral("Unable to verify the Windows installer signature"), QStringLiteral("powershell.exe")},
        {"macos production", QStringLiteral("macos"), QStringLiteral("production"), {},
         QStringLiteral("Expected a signed macOS package or disk image"), {}},
    };
    for (const Case& c : cases) {
        programs.clear();
        ScopedBuildSettings settings([&](Config& config) { config.app_env = c.env; });
        UpdateRelease variant = release;
        variant.artifact.signature = c.signature;
        EXPECT_EQ(error_of([&] { verify_artifact_on(path, variant, c.platform); }), c.error) << c.name;
        // Only the part after the last backslash is compared, so a full path ending in
        // powershell.exe still matches.
        EXPECT_EQ(programs.isEmpty() ? QString() : programs.first().section(u'\\', -1), c.program) << c.name;
    }
    // Clears the runner so later tests start real tools again.
    set_update_tool_runner_for_tests({});
}
