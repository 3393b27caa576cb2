/*
 * Turns the update server's JSON answer into an UpdateRelease and checks an Ed25519 signature over
 * a fixed text statement built from it. parse_release_manifest returns nothing when no update is
 * offered, and throws DesktopUpdateError when the manifest is malformed. release_statement
 * rebuilds the signed bytes, and verify_release_signature checks them against the key from
 * update_public_key, which is a build-time define unless a test has replaced it.
 * DesktopUpdateError keeps its untranslated text and named values, so what() holds the filled
 * source text while shown() translates when it is called. The remaining functions turn system
 * names and versions into the platform, architecture and file-name forms used for the update
 * folders and cache paths.
 */
#include "services/update/update_manifest.h"

#include "api/endpoint_support.h"
#include "utils/private_temp_dir.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <openssl/evp.h>

#include <cmath>
#include <memory>

#ifndef ZENTROVA_UPDATE_PUBLIC_KEY
// Without the define, the key is empty, and verify_release_signature throws its no-key error.
#define ZENTROVA_UPDATE_PUBLIC_KEY ""
#endif
#ifndef ZENTROVA_WINDOWS_SIGNER_THUMBPRINT
// Without the define, pinned_windows_signers returns an empty list.
#define ZENTROVA_WINDOWS_SIGNER_THUMBPRINT ""
#endif

namespace {

// Ed25519 raw public keys are 32 bytes and signatures are 64 bytes.
constexpr int kEd25519KeyBytes = 32;
constexpr int kEd25519SignatureBytes = 64;

// Set only through set_update_public_key_for_tests; when it holds no value, the build's key is
// used.
std::optional<QByteArray>& test_public_key()
{
    static std::optional<QByteArray> key;
    return key;
}

[[noreturn]] void invalid_manifest()
{
    throw DesktopUpdateError(N_(QStringLiteral("Invalid desktop update manifest")));
}

// A missing member counts as false; a present one is judged by endpoint::truthy.
bool truthy_member(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && endpoint::truthy(*found);
}

// A required text member; numbers are taken as their text.
QString required_text(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        invalid_manifest();
    }
    // Strings are taken as they are, and integers as decimal text (version 3 becomes "3"); floats,
    // booleans, null, arrays and objects are rejected.
    if (found->is_string()) {
        return toQString(found->get<std::string>());
    }
    if (found->is_number() && !found->is_number_float()) {
        return QString::number(found->get<qint64>());
    }
    invalid_manifest();
}

QString optional_text(const Json& object, const char* key)
{
    const auto found = object.find(key);
    // A missing or non-string member gives an empty string instead of an error.
    if (found == object.end() || !found->is_string()) {
        return {};
    }
    return toQString(found->get<std::string>());
}

qint64 required_size(const Json& object)
{
    const auto found = object.find("size");
    if (found == object.end() || found->is_boolean()) {
        invalid_manifest();
    }
    // Accepts an integer, a float truncated toward zero (1048576.9 becomes 1048576) or a trimmed
    // decimal string (" 2048 " becomes 2048). Negative values pass here and are rejected by
    // parse_release_manifest.
    if (found->is_number_integer()) {
        return found->get<qint64>();
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // The 9.0e18 bound keeps the truncated value inside the qint64 range, whose maximum is
        // about 9.22e18.
        if (!std::isfinite(value) || std::fabs(value) > 9.0e18) {
            invalid_manifest();
        }
        return qint64(std::trunc(value));
    }
    if (found->is_string()) {
        bool ok = false;
        const qint64 value = toQString(found->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) {
            return value;
        }
    }
    invalid_manifest();
}

bool is_sha256_hex(const QString& text)
{
    // Exactly 64 lowercase hex digits; read_artifact lowercases first, so uppercase digits in a
    // manifest still pass.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

UpdateArtifact read_artifact(const Json& artifact)
{
    UpdateArtifact result;
    result.platform = required_text(artifact, "platform");
    result.arch = required_text(artifact, "arch");
    result.kind = required_text(artifact, "kind");
    result.url = required_text(artifact, "url");
    result.sha256 = required_text(artifact, "sha256").toLower();
    result.size = required_size(artifact);
    // The member is stored only when it is a non-empty string; an absent signature and an empty
    // one both give "signature=" in the statement.
    const QString signature = optional_text(artifact, "signature");
    if (!signature.isEmpty()) {
        result.signature = signature;
    }
    return result;
}

} // namespace

namespace {

// The values are the program's own names and the system's reasons, which
// hold no "{name}" places of their own.
QString filled(QString text, const DesktopUpdateError::Values& values)
{
    // Each value is substituted in its own format_named pass, in the order of values.
    for (const auto& [name, value] : values) {
        text = format_named(text, {{name, value}});
    }
    return text;
}

} // namespace

// what() receives the filled source text, while text_id_ keeps the untranslated message for
// shown().
DesktopUpdateError::DesktopUpdateError(const QString& message, const Values& values)
    : std::runtime_error(filled(message, values).toStdString()), text_id_(message), values_(values)
{
}

QString DesktopUpdateError::shown() const
{
    // The translation is looked up at the time of the call and only then filled, so the shown text
    // follows the current language.
    return filled(_(text_id_), values_);
}

std::optional<UpdateRelease> parse_release_manifest(const Json& manifest)
{
    // A non-object answer, or one without a truthy update_available, means there is no update, not
    // an error.
    if (!manifest.is_object() || !truthy_member(manifest, "update_available")) {
        return std::nullopt;
    }
    const auto artifact = manifest.find("artifact");
    if (artifact == manifest.end() || !artifact->is_object()) {
        throw DesktopUpdateError(N_(QStringLiteral("Update manifest does not contain an artifact")));
    }
    UpdateRelease release;
    release.version = required_text(manifest, "version");
    release.artifact = read_artifact(*artifact);
    // The size must be positive, and the checksum must be 64 hex digits after lowercasing.
    if (!is_sha256_hex(release.artifact.sha256) || release.artifact.size <= 0) {
        throw DesktopUpdateError(N_(QStringLiteral("Update artifact checksum or size is invalid")));
    }
    // StrictMode rejects malformed URLs; the download must be HTTPS with a host.
    const QUrl url(release.artifact.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
        throw DesktopUpdateError(N_(QStringLiteral("Update artifact must use an absolute HTTPS URL")));
    }
    release.channel = optional_text(manifest, "channel");
    if (release.channel.isEmpty()) {
        // Defaults to "stable" before signing is checked, so a manifest without a channel must be
        // signed with channel=stable.
        release.channel = QStringLiteral("stable");
    }
    release.mandatory = truthy_member(manifest, "mandatory");
    // Kept as raw Json; when the member is absent, it is a null Json value.
    release.min_supported_version = manifest.value("min_supported_version", Json());
    release.release_notes = optional_text(manifest, "release_notes");
    // Trimmed and taken as Latin-1 bytes for the strict Base64 decoding in
    // verify_release_signature.
    release.release_signature = optional_text(manifest, "release_signature").trimmed().toLatin1();
    return release;
}

QByteArray release_statement(const UpdateRelease& release)
{
    const UpdateArtifact& artifact = release.artifact;
    // The signer must produce these bytes exactly: a fixed first line, then key=value lines in
    // this order, each ending in '\n'. The URL and the release notes are not among them; the
    // download is bound through its size and sha256.
    const QStringList lines{
        QStringLiteral("zentrova-desktop-release-v1"),
        QStringLiteral("version=") + release.version,
        QStringLiteral("channel=") + release.channel,
        QStringLiteral("mandatory=") + (release.mandatory ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("platform=") + artifact.platform,
        QStringLiteral("arch=") + artifact.arch,
        QStringLiteral("kind=") + artifact.kind,
        QStringLiteral("size=") + QString::number(artifact.size),
        QStringLiteral("sha256=") + artifact.sha256,
        QStringLiteral("signature=") + artifact.signature.value_or(QString()),
    };
    return (lines.join(u'\n') + u'\n').toUtf8();
}

void verify_release_signature(const UpdateRelease& release, const QByteArray& public_key_base64)
{
    // A key that does not decode to exactly 32 bytes stops the check before any signature is
    // looked at.
    const QByteArray key = QByteArray::fromBase64(public_key_base64.trimmed());
    if (key.size() != kEd25519KeyBytes) {
        throw DesktopUpdateError(N_(QStringLiteral("This build has no key to verify updates with")));
    }
    // AbortOnBase64DecodingErrors makes any invalid character fail the decoding instead of being
    // skipped.
    const auto decoded = QByteArray::fromBase64Encoding(release.release_signature,
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray statement = release_statement(release);
    bool valid = false;
    // A signature that fails to decode or has the wrong length leaves valid false, and so gives
    // the not-signed error.
    if (decoded && decoded.decoded.size() == kEd25519SignatureBytes) {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(key.constData()), key.size()),
            &EVP_PKEY_free);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // Ed25519 in OpenSSL takes no digest (the null arguments) and a one-shot EVP_DigestVerify
        // over the whole statement.
        valid = pkey && context
                && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) == 1
                && EVP_DigestVerify(context.get(),
                                    reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
                                    decoded.decoded.size(),
                                    reinterpret_cast<const unsigned char*>(statement.constData()),
                                    statement.size())
                       == 1;
    }
    if (!valid) {
        throw DesktopUpdateError(N_(QStringLiteral("The update manifest is not signed by Zentrova")));
    }
}

QByteArray update_public_key()
{
    if (test_public_key()) {
        return *test_public_key();
    }
    return QByteArrayLiteral(ZENTROVA_UPDATE_PUBLIC_KEY);
}

void set_update_public_key_for_tests(const QByteArray& public_key_base64)
{
    // An empty argument clears the override, and the build key applies again.
    if (public_key_base64.isEmpty()) {
        test_public_key().reset();
    } else {
        test_public_key() = public_key_base64;
    }
}

QStringList pinned_windows_signers()
{
    QString thumbprint = QStringLiteral(ZENTROVA_WINDOWS_SIGNER_THUMBPRINT);
    // Whitespace is dropped and the letters are uppercased, so "ab cd" becomes "ABCD".
    thumbprint.remove(QRegularExpression(QStringLiteral("\\s")));
    if (thumbprint.isEmpty()) {
        return {};
    }
    return {thumbprint.toUpper()};
}

QString platform_name_of(const QString& kernel_or_system)
{
    // Windows and macOS kernel names are mapped; anything else, such as "linux", is returned
    // lowercased and unchanged.
    const QString name = kernel_or_system.trimmed().toLower();
    if (name == QStringLiteral("windows") || name == QStringLiteral("winnt")) {
        return QStringLiteral("windows");
    }
    if (name == QStringLiteral("darwin") || name == QStringLiteral("macos")) {
        return QStringLiteral("macos");
    }
    return name;
}

QString desktop_platform()
{
    return platform_name_of(QSysInfo::kernelType());
}

QString normalize_arch(const QString& machine)
{
    // Hyphens become underscores first, so "X86-64" also maps to "x86_64"; unknown names are
    // returned lowercased.
    QString name = machine.trimmed().toLower().replace(u'-', u'_');
    if (name == QStringLiteral("amd64") || name == QStringLiteral("x64") || name == QStringLiteral("x86_64")) {
        return QStringLiteral("x86_64");
    }
    if (name == QStringLiteral("aarch64") || name == QStringLiteral("arm64")) {
        return QStringLiteral("arm64");
    }
    return name;
}

QString desktop_arch()
{
    return normalize_arch(QSysInfo::currentCpuArchitecture());
}

QString safe_version(const QString& version)
{
    // Each run of other characters becomes one underscore, and dots, underscores and hyphens at
    // either end are stripped; "../1.2 rc" becomes ".._1.2_rc" and then "1.2_rc", so the result
    // cannot leave its folder. An empty result becomes "unknown".
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    static const QRegularExpression edges(QStringLiteral("^[._-]+|[._-]+$"));
    QString safe = version;
    safe.replace(unsafe, QStringLiteral("_"));
    safe.remove(edges);
    return safe.isEmpty() ? QStringLiteral("unknown") : safe;
}

QString update_temp_folder(const QString& name)
{
    try {
        // Any PrivateDirError becomes a DesktopUpdateError whose text is the system's message, not
        // a translatable one.
        const QString folder = private_temp_dir(QStringLiteral("Zentrova")) + u'/' + name;
        ensure_private_dir(folder);
        return folder;
    } catch (const PrivateDirError& error) {
        throw DesktopUpdateError(QString::fromUtf8(error.what()));
    }
}

QString update_cache_path(const UpdateRelease& release)
{
    const QString version = safe_version(release.version);
    // One folder per safe version, so downloads of different releases never share a path.
    const QString folder = update_temp_folder(QStringLiteral("updates")) + u'/' + version;
    try {
        ensure_private_dir(folder);
    } catch (const PrivateDirError& error) {
        throw DesktopUpdateError(QString::fromUtf8(error.what()));
    }
    static const QHash<QString, QString> extensions{
        {QStringLiteral("installer"), QStringLiteral(".exe")},
        {QStringLiteral("pkg"), QStringLiteral(".pkg")},
        {QStringLiteral("dmg"), QStringLiteral(".dmg")},
        {QStringLiteral("appimage"), QStringLiteral(".AppImage")},
    };
    // Unknown kinds get ".bin"; for version 2.1.0 and kind "dmg", the name ends in "-2.1.0.dmg".
    return folder + QStringLiteral("/Zentrova-") + version
           + extensions.value(release.artifact.kind, QStringLiteral(".bin"));
}
