#pragma once
// The program's side of a self-update: asking the release service, fetching
// and verifying the artifact, and handing it to the platform's installer or
// update helper. Every step fails with DesktopUpdateError (the release check
// also passes on the server client's errors); nothing here shows a dialog,
// and nothing changes the installed program before launch_installer.
#include "services/update/update_manifest.h"

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>

#include <functional>
#include <optional>

// Bytes written so far and the manifest's size.
using UpdateProgress = std::function<void(qint64 done, qint64 total)>;
// Asked before every chunk; true stops the download.
using UpdateCancelled = std::function<bool()>;

inline constexpr qint64 kDownloadChunkBytes = 262144;
inline constexpr qint64 kHashBlockBytes = 1048576;
inline constexpr int kDownloadTimeoutMs = 60000;

// Asks the release service for a newer release of this platform; nullopt
// when there is none. A build made with a release key accepts only a
// manifest signed by it; a build without one asks only over TLS verified
// against the system's authorities.
QCoro::Task<std::optional<UpdateRelease>> check_for_update();

// The verified artifact in the cache: taken from an earlier attempt when it
// still verifies, else fetched anew in chunks. A failed or cancelled
// download leaves no file behind. Blocks in a nested event loop; the
// progress callback may process events.
QString download_update(const UpdateRelease& release, const UpdateProgress& progress = {},
                        const UpdateCancelled& cancelled = {});

// Size, SHA-256 and, where the platform asks for it, the signature.
void verify_artifact(const QString& path, const UpdateRelease& release);
void verify_artifact_on(const QString& path, const UpdateRelease& release, const QString& platform);

// Starts the installation; the caller then quits the program.
void launch_installer(const QString& path, const UpdateRelease& release);
void launch_installer_on(const QString& path, const UpdateRelease& release, const QString& platform,
                         const QString& arch);

// The Windows installer's switches, in order.
QStringList windows_installer_arguments(const QString& installer_path, const QString& locale);

// The TLS setting of the release check (without a release key) and of the
// download: peers verified against the system's authorities, whatever the
// backend's own CA bundle or allow_insecure_ssl say.
QSslConfiguration update_ssl_configuration();

// Test hook: certificate authorities update traffic trusts besides the
// system's (a test server's own CA); empty restores the system's alone.
void set_update_trust_for_tests(const QList<QSslCertificate>& authorities);
