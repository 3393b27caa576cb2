/*
 * Carries a release from the server's manifest to a running installer. check_for_update sends this
 * installation's version, platform, architecture, channel and id, and verifies a signed manifest
 * when the build holds a release key. download_update reuses a cached artifact that still
 * verifies; otherwise fetch_artifact streams it to a private file inside a nested event loop, and
 * verify_artifact_on checks its size, SHA-256 and platform signature. launch_installer_on matches
 * the artifact to this system and starts the Windows installer, the macOS package or disk-image
 * helper, or the Linux AppImage helper. The only shared state is the extra certificate authorities
 * that the test hook sets.
 */
#include "services/update/desktop_update.h"

#include "api/account_endpoints.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "services/language_service.h"
#include "services/settings_manager.h"
#include "services/update/update_helpers.h"
#include "services/update/update_platform_checks.h"
#include "utils/logger.h"
#include "utils/private_temp_dir.h"
#include "utils/translation_marker.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

// How often a stalled download looks at the cancel request between chunks.
constexpr int kCancelPollMs = 100;

// Function-local static list, empty unless set_update_trust_for_tests fills it; read each time a
// TLS configuration is built.
QList<QSslCertificate>& extra_authorities()
{
    static QList<QSslCertificate> authorities;
    return authorities;
}

} // namespace

// Starts from the application's default TLS configuration, forces peer verification and adds any
// test authorities on top.
QSslConfiguration update_ssl_configuration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extra_authorities().isEmpty()) {
        configuration.addCaCertificates(extra_authorities());
    }
    return configuration;
}

namespace {

// Shared by the size check and by a file that cannot be opened for hashing.
[[noreturn]] void size_mismatch()
{
    throw DesktopUpdateError(N_(QStringLiteral("Downloaded update size does not match the release manifest")));
}

// Reads the file in 1 MiB blocks, so memory stays flat whatever the artifact's size. The hex
// digest is lower-case and is compared with the manifest's value as an exact string.
QString file_sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        size_mismatch();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block;
    while (!(block = file.read(kHashBlockBytes)).isEmpty()) {
        hash.addData(block);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Streams the artifact into the new file `path`, at most one chunk in
// memory, asking `cancelled` before each chunk.
void fetch_artifact(const QString& path, const UpdateRelease& release, const UpdateProgress& progress,
                    const UpdateCancelled& cancelled)
{
    std::unique_ptr<QFile> file;
    try {
        // The file is created privately, and PrivateDirError is turned into the update error type
        // so that callers catch a single kind.
        file = create_private_file(path);
    } catch (const PrivateDirError& error) {
        throw DesktopUpdateError(QString::fromUtf8(error.what()));
    }

    QNetworkAccessManager manager;
    // The download bypasses any proxy, and redirects are followed only when they do not step from
    // HTTPS down to HTTP.
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkRequest request{QUrl(release.artifact.url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The transfer is aborted when no data moves for 60 s; reply->error() then reports it.
    request.setTransferTimeout(kDownloadTimeoutMs);
    request.setSslConfiguration(update_ssl_configuration());
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Qt buffers at most one 262144-byte chunk, so a slow disk holds the network back instead of
    // filling memory.
    reply->setReadBufferSize(kDownloadChunkBytes);

    const qint64 total = release.artifact.size;
    qint64 written = 0;
    std::exception_ptr failure;
    bool draining = false;
    QEventLoop loop;
    // The first error wins: later ones are dropped, but each call still aborts the reply and
    // leaves the loop.
    auto stop = [&](std::exception_ptr error) {
        if (!failure) {
            failure = std::move(error);
        }
        reply->abort();
        loop.quit();
    };
    // Returns true once any failure has been recorded, which ends the drain loop, not only after a
    // cancellation.
    auto ask_cancel = [&] {
        if (!failure && cancelled && cancelled()) {
            stop(std::make_exception_ptr(DesktopUpdateCancelled(QStringLiteral("Update download cancelled"))));
        }
        return bool(failure);
    };
    // Status 0, before any headers, counts as not refused. A 404 with the phrase "Not Found"
    // becomes "HTTP 404 Not Found"; an empty phrase trims to "HTTP 404".
    auto http_refused = [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0 || (status >= 200 && status <= 299)) {
            return false;
        }
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        stop(std::make_exception_ptr(
            DesktopUpdateError(N_(QStringLiteral("Update download failed: {error}")),
                               {{QStringLiteral("error"), QStringLiteral("HTTP %1 %2").arg(status).arg(reason).trimmed()}})));
        return true;
    };
    auto drain = [&] {
        // The progress callback may process events and so re-enter here.
        if (draining) {
            return;
        }
        draining = true;
        // Before each chunk, the status and the cancel request are checked, in that order.
        while (!failure && reply->bytesAvailable() > 0 && !http_refused() && !ask_cancel()) {
            const QByteArray chunk = reply->read(kDownloadChunkBytes);
            // With total 1000 and 900 bytes written, a 200-byte chunk gives 1100, which is over
            // 1000, so the download stops. A download that is too short passes here and fails the
            // size check in verify_artifact.
            if (written + chunk.size() > total) {
                // More than announced: stop before the disk fills.
                stop(std::make_exception_ptr(
                    DesktopUpdateError(N_(QStringLiteral("Downloaded update size does not match the release manifest")))));
                break;
            }
            if (file->write(chunk) != chunk.size()) {
                stop(std::make_exception_ptr(
                    DesktopUpdateError(N_(QStringLiteral("Unable to write the update: {error}")), {{QStringLiteral("error"), file->errorString()}})));
                break;
            }
            written += chunk.size();
            if (progress) {
                progress(written, total);
            }
        }
        draining = false;
    };
    // Both handlers use the loop as their context, so they are disconnected once the loop is
    // destroyed.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
        drain();
        loop.quit();
    });
    // A stalled transfer sends no readyRead, so a 100 ms timer keeps asking whether the user
    // cancelled.
    QTimer cancel_poll;
    QObject::connect(&cancel_poll, &QTimer::timeout, &loop, ask_cancel);
    cancel_poll.start(kCancelPollMs);
    // A reply that has already finished never emits finished again, so it is drained directly.
    if (!reply->isFinished()) {
        loop.exec();
    } else {
        drain();
    }
    cancel_poll.stop();
    if (!failure) {
        // finished() may come while a nested progress callback drained.
        while (!reply->isFinished()) {
            QEventLoop wait;
            QObject::connect(reply.get(), &QNetworkReply::finished, &wait, &QEventLoop::quit);
            wait.exec();
        }
        drain();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Catches a refusal whose body was empty: the drain loop checks the status only while bytes
    // are waiting. http_refused records its error in failure, and that error is the one rethrown.
    if (http_refused()) {
        std::rethrow_exception(failure);
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw DesktopUpdateError(N_(QStringLiteral("Update download failed: {error}")), {{QStringLiteral("error"), reply->errorString()}});
    }
    // Unflushed data would fail the size check later; a flush error is reported as a write error
    // here.
    if (!file->flush()) {
        throw DesktopUpdateError(N_(QStringLiteral("Unable to write the update: {error}")), {{QStringLiteral("error"), file->errorString()}});
    }
    file->close();
}

// Any error resolving the locale is logged, and the empty result then picks the English installer.
QString installer_language()
{
    try {
        return LanguageService::currentLocale();
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Unable to resolve installer language: ") + QString::fromUtf8(error.what()));
        return {};
    }
}

void start_windows_installer(const QString& path)
{
    QProcess process;
    process.setProgram(path);
    process.setArguments(windows_installer_arguments(path, installer_language()));
#if defined(Q_OS_WIN)
    // The installer gets its own process group and no console from this program.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS;
    });
#endif
    if (!process.startDetached()) {
        throw DesktopUpdateError(N_(QStringLiteral("Unable to start the Windows installer")));
    }
}

void start_macos_package(const QString& path)
{
    // `open` hands the package to the system installer and returns.
    if (!QProcess::startDetached(QStringLiteral("/usr/bin/open"), {path})) {
        throw DesktopUpdateError(N_(QStringLiteral("Unable to open the macOS installer package")));
    }
}

// Leaves DesktopUpdateError untouched and rewraps any other std::exception with its message, so
// the helpers fail with the one error type. Exceptions not derived from std::exception pass
// through unchanged.
template <typename Step>
auto as_update_error(Step step)
{
    try {
        return step();
    } catch (const DesktopUpdateError&) {
        throw;
    } catch (const std::exception& error) {
        throw DesktopUpdateError(QString::fromUtf8(error.what()));
    }
}

} // namespace

QCoro::Task<std::optional<UpdateRelease>> check_for_update()
{
    SettingsManager& settings = SettingsManager::instance();
    // A new installation id must be on disk before the server sees it.
    settings.save_settings();
    Json payload = Json::object();
    payload["current_version"] = toStd(ApiEnvironment::current().build_settings().app_version);
    payload["platform"] = toStd(desktop_platform());
    payload["arch"] = toStd(desktop_arch());
    payload["channel"] = toStd(settings.app_settings.update_channel());
    payload["installation_id"] = toStd(settings.app_settings.installation_id());
    // A build made with a release key trusts a manifest for its signature,
    // whatever carried it. Without one the release service's certificate is
    // all that vouches for the checksum, so the manifest comes only over
    // TLS verified against the system's authorities.
    const QByteArray public_key = update_public_key();
    std::optional<QSslConfiguration> ssl;
    // With no release key, the API base URL must use HTTPS, and the manifest request gets the TLS
    // configuration that verifies peers; with a key, ssl stays nullopt.
    if (public_key.isEmpty()) {
        if (QUrl(get_api_base_url()).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
            throw DesktopUpdateError(N_(QStringLiteral("Updates are only accepted from a release service reached over HTTPS")));
        }
        ssl = update_ssl_configuration();
    }
    const Json manifest = co_await desktop_update_manifest(std::move(payload), std::move(ssl));
    std::optional<UpdateRelease> release = parse_release_manifest(manifest);
    // The signature is checked only when a release came back and the build holds a key; nullopt
    // passes through unchecked.
    if (release && !public_key.isEmpty()) {
        verify_release_signature(*release, public_key);
    }
    co_return release;
}

QString download_update(const UpdateRelease& release, const UpdateProgress& progress, const UpdateCancelled& cancelled)
{
    const QString path = update_cache_path(release);
    const QFileInfo cached(path);
    // exists() is false for a dangling link, so isSymLink catches it as well. verify_artifact
    // rejects any link, and the path is then removed before fetching.
    if (cached.exists() || cached.isSymLink()) {
        try {
            verify_artifact(path, release);
            log_info(QStringLiteral("Desktop update taken from the cache"),
                     {{QStringLiteral("version"), release.version}, {QStringLiteral("path"), path}});
            return path;
        } catch (const DesktopUpdateError&) {
            QFile::remove(path);
        }
    }
    try {
        fetch_artifact(path, release, progress, cancelled);
        verify_artifact(path, release);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    log_info(QStringLiteral("Desktop update downloaded and verified"),
             {{QStringLiteral("version"), release.version}, {QStringLiteral("path"), path}});
    return path;
}

void verify_artifact(const QString& path, const UpdateRelease& release)
{
    verify_artifact_on(path, release, desktop_platform());
}

// Checks run in the order size, SHA-256, platform signature. Platforms other than windows and
// macos stop after the checksum. A signature is required when the build demands one or when the
// manifest carries one; otherwise its check is skipped with a warning.
void verify_artifact_on(const QString& path, const UpdateRelease& release, const QString& platform)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != release.artifact.size) {
        size_mismatch();
    }
    if (file_sha256(path) != release.artifact.sha256) {
        throw DesktopUpdateError(N_(QStringLiteral("Downloaded update checksum does not match the release manifest")));
    }
    if (platform != QStringLiteral("windows") && platform != QStringLiteral("macos")) {
        return;
    }
    const bool required = ApiEnvironment::current().build_settings().requires_update_signature()
                          || release.artifact.signature.has_value();
    if (!required) {
        log_warning(QStringLiteral("Platform signature verification skipped outside production"));
        return;
    }
    if (platform == QStringLiteral("windows")) {
        check_windows_signature(path, release.artifact.signature);
    } else {
        check_macos_signature(path);
    }
}

QStringList windows_installer_arguments(const QString& installer_path, const QString& locale)
{
    // "ru-RU" and " RU" pick russian; "", "de" and anything else pick english.
    const QString language
        = locale.trimmed().toLower().startsWith(QStringLiteral("ru")) ? QStringLiteral("russian") : QStringLiteral("english");
    const QFileInfo installer(installer_path);
    // An installer at C:/x/setup-2.0.exe logs to C:/x/setup-2.0.install.log.
    const QString log = installer.absolutePath() + u'/' + installer.completeBaseName() + QStringLiteral(".install.log");
    return {QStringLiteral("/VERYSILENT"),
            QStringLiteral("/NORESTART"),
            QStringLiteral("/CLOSEAPPLICATIONS"),
            QStringLiteral("/FORCECLOSEAPPLICATIONS"),
            QStringLiteral("/NORESTARTAPPLICATIONS"),
            QStringLiteral("/ZENTROVARESTART"),
            QStringLiteral("/LANG=") + language,
            QStringLiteral("/LOG=") + log};
}

void launch_installer(const QString& path, const UpdateRelease& release)
{
    launch_installer_on(path, release, desktop_platform(), desktop_arch());
}

void launch_installer_on(const QString& path, const UpdateRelease& release, const QString& platform,
                         const QString& arch)
{
    const UpdateArtifact& artifact = release.artifact;
    // The platform must match exactly, and the architecture must match or be "universal": a
    // universal artifact passes on arm64 and on x64 alike.
    if (artifact.platform != platform) {
        throw DesktopUpdateError(N_(QStringLiteral("Update artifact does not match this operating system")));
    }
    if (artifact.arch != arch && artifact.arch != QStringLiteral("universal")) {
        throw DesktopUpdateError(N_(QStringLiteral("Update artifact does not match this CPU architecture")));
    }
    if (platform == QStringLiteral("windows")) {
        if (artifact.kind != QStringLiteral("installer") || !path.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
            throw DesktopUpdateError(N_(QStringLiteral("Expected a Windows installer")));
        }
        start_windows_installer(path);
    } else if (platform == QStringLiteral("macos")) {
        const bool package = artifact.kind == QStringLiteral("pkg") && path.endsWith(QStringLiteral(".pkg"), Qt::CaseInsensitive);
        const bool image = artifact.kind == QStringLiteral("dmg") && path.endsWith(QStringLiteral(".dmg"), Qt::CaseInsensitive);
        // The manifest's kind and the file's extension must agree. A dmg goes to the disk-image
        // helper and a pkg to the system installer; any other pair is refused.
        if (image) {
            as_update_error([&] { return launch_macos_dmg_helper(path, release.version); });
        } else if (package) {
            start_macos_package(path);
        } else {
            throw DesktopUpdateError(N_(QStringLiteral("Expected a signed macOS package or disk image")));
        }
    } else if (platform == QStringLiteral("linux")) {
        if (artifact.kind != QStringLiteral("appimage")) {
            throw DesktopUpdateError(N_(QStringLiteral("Automatic Linux update requires an AppImage installation")));
        }
        as_update_error([&] {
            // The AppImage is staged with the manifest's size and checksum, and the helper
            // receives both the current and the staged path.
            const auto [current, staged] = stage_linux_appimage(path, release.version, artifact.size, artifact.sha256);
            return launch_linux_appimage_helper(current, staged, release.version);
        });
    } else {
        throw DesktopUpdateError(N_(QStringLiteral("Automatic update is not supported on {platform}")), {{QStringLiteral("platform"), platform}});
    }
    log_info(QStringLiteral("Desktop update installer launched"),
             {{QStringLiteral("version"), release.version}, {QStringLiteral("path"), path}});
}

void set_update_trust_for_tests(const QList<QSslCertificate>& authorities)
{
    // Replaces the whole list, so an empty list leaves only the default configuration's
    // authorities.
    extra_authorities() = authorities;
}
