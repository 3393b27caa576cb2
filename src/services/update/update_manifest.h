#pragma once
// The release service's answer as the program reads it: the error kinds of
// every update step, the release and artifact records, the manifest rules,
// the names this machine reports, and the release signature that makes a
// manifest trustworthy beyond the TLS connection it came over.
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

// Every update step fails with this. Its text is an English text id whose
// "{name}" places `values` fill (a reason from the system or the server
// stays as it comes): what() and message() read English, for the log;
// shown() reads the interface language, for the user.
class DesktopUpdateError : public std::runtime_error
{
public:
    using Values = QList<std::pair<QString, QString>>;
    explicit DesktopUpdateError(const QString& message, const Values& values = {});
    QString message() const { return QString::fromUtf8(what()); }
    QString shown() const;

private:
    QString text_id_;
    Values values_;
};

// The user cancelled the download.
class DesktopUpdateCancelled : public DesktopUpdateError
{
public:
    using DesktopUpdateError::DesktopUpdateError;
};

struct UpdateArtifact
{
    QString platform;
    QString arch;
    QString kind;
    QString url;
    QString sha256; // 64 lower-case hexadecimal digits
    qint64 size = 0;
    // Windows: the expected signer thumbprint, or "AUTHENTICODE".
    std::optional<QString> signature;
};

struct UpdateRelease
{
    QString version;
    QString channel;
    bool mandatory = false;
    Json min_supported_version; // carried unchanged; null when absent
    QString release_notes;
    UpdateArtifact artifact;
    // The Ed25519 signature over release_statement(), base64; empty when
    // the manifest carries none.
    QByteArray release_signature;
};

// Reads a manifest; nullopt when it offers no update. Throws
// DesktopUpdateError with the first rule the manifest breaks.
std::optional<UpdateRelease> parse_release_manifest(const Json& manifest);

// The exact bytes the release service signs: everything that decides what
// gets installed and whether the user may decline it.
QByteArray release_statement(const UpdateRelease& release);

// Throws DesktopUpdateError unless `release` carries a valid signature by
// the build's release key (base64 of the 32-byte Ed25519 public key).
void verify_release_signature(const UpdateRelease& release, const QByteArray& public_key_base64);

// The release key this build was made with (empty when none was given).
QByteArray update_public_key();
// The SHA-1 thumbprints allowed to sign the Windows installer (upper case).
QStringList pinned_windows_signers();
// Test hook: replaces the build's release key; empty restores it.
void set_update_public_key_for_tests(const QByteArray& public_key_base64);

// "windows", "macos", "linux", or the system's name in lower case.
QString desktop_platform();
QString platform_name_of(const QString& kernel_or_system);
// The machine name normalised: x86_64, arm64, or as given.
QString desktop_arch();
QString normalize_arch(const QString& machine);

// The version as it may appear in a file name: runs of other characters
// than letters, digits, ".", "_" and "-" become "_", leading and trailing
// ".", "_" and "-" go, "unknown" when nothing is left.
QString safe_version(const QString& version);

// Per-user folder <temp>/Zentrova/<name> (mode 0700, created when missing).
QString update_temp_folder(const QString& name);
// Where the artifact of `release` is cached; its folders are created.
QString update_cache_path(const UpdateRelease& release);
