/*
 * Checks parse_release_manifest's rules, messages and the order it reports them in, and how
 * update_available decides whether a release is offered. It also checks the defaults for optional
 * members, verify_release_signature against TestReleaseKey keys, and the helpers that name
 * platforms, architectures, versions and cache paths. Each case starts from manifest_for(kBytes,
 * kUrl) and is edited through with, which changes a copy and leaves the base manifest untouched.
 */
#include "services/update/update_manifest.h"
#include "update_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// 9 bytes long, which is why the size "9" and 9.7 below still parse as a match.
const QByteArray kBytes = QByteArrayLiteral("new build");
const QString kUrl = QStringLiteral("https://downloads.example.com/Zentrova-9.1.0.AppImage");

// The error text of parsing `manifest`, "" when it parses.
QString parse_error(const Json& manifest)
{
    try {
        parse_release_manifest(manifest);
        return {};
    } catch (const DesktopUpdateError& error) {
        return error.message();
    }
}

// Takes the manifest by value, so change edits a copy and the caller's JSON is unchanged.
Json with(Json manifest, const std::function<void(Json&)>& change)
{
    change(manifest);
    return manifest;
}

} // namespace

TEST(UpdateManifest, EachRuleHasItsTextAndTheFirstBrokenRuleWins)
{
    const Json good = manifest_for(kBytes, kUrl);
    const QString no_artifact = QStringLiteral("Update manifest does not contain an artifact");
    const QString invalid = QStringLiteral("Invalid desktop update manifest");
    const QString checksum = QStringLiteral("Update artifact checksum or size is invalid");
    const QString https = QStringLiteral("Update artifact must use an absolute HTTPS URL");
    struct Case {
        const char* name;
        Json manifest;
        QString error;
    };
    // Reported order: a missing artifact object first, even when version is missing too; then any
    // missing or mistyped required key; then the checksum or a size that is zero or negative; then
    // the URL. An upper-case checksum, a size given as text and a fractional size all parse.
    const Case cases[] = {
        {"valid", good, {}},
        {"artifact not an object", with(good, [](Json& m) { m["artifact"] = "x"; }), no_artifact},
        {"artifact missing, version missing too",
         with(good, [](Json& m) { m.erase("artifact"); m.erase("version"); }), no_artifact},
        {"version missing", with(good, [](Json& m) { m.erase("version"); }), invalid},
        {"url missing", with(good, [](Json& m) { m["artifact"].erase("url"); }), invalid},
        {"size not a number", with(good, [](Json& m) { m["artifact"]["size"] = "nine"; }), invalid},
        {"size a boolean", with(good, [](Json& m) { m["artifact"]["size"] = true; }), invalid},
        {"missing key beats a bad checksum",
         with(good, [](Json& m) { m["artifact"].erase("kind"); m["artifact"]["sha256"] = "abc"; }), invalid},
        {"short checksum", with(good, [](Json& m) { m["artifact"]["sha256"] = "abc"; }), checksum},
        {"checksum not hex", with(good, [](Json& m) { m["artifact"]["sha256"] = std::string(64, 'g'); }), checksum},
        {"size zero", with(good, [](Json& m) { m["artifact"]["size"] = 0; }), checksum},
        {"bad checksum beats a plain-HTTP URL",
         with(good, [](Json& m) { m["artifact"]["size"] = -1; m["artifact"]["url"] = "http://x/y"; }), checksum},
        {"plain HTTP", with(good, [](Json& m) { m["artifact"]["url"] = "http://downloads.example.com/a"; }), https},
        {"no host", with(good, [](Json& m) { m["artifact"]["url"] = "https:///a.AppImage"; }), https},
        {"relative", with(good, [](Json& m) { m["artifact"]["url"] = "/a.AppImage"; }), https},
        {"upper-case checksum",
         with(good, [](Json& m) { m["artifact"]["sha256"] = sha256_hex(kBytes).toUpper().toStdString(); }), {}},
        {"size as text", with(good, [](Json& m) { m["artifact"]["size"] = "9"; }), {}},
        {"size with a fraction", with(good, [](Json& m) { m["artifact"]["size"] = 9.7; }), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_error(c.manifest), c.error) << c.name;
    }
}

TEST(UpdateManifest, OnlyATrueUpdateAvailableOffersARelease)
{
    const Json offers = manifest_for(kBytes, kUrl);
    // false, null, 0, an empty string and an empty array each yield no release, without the
    // artifact rules causing an error.
    for (const Json& flag : {Json(false), Json(nullptr), Json(0), Json(""), Json::array()}) {
        EXPECT_FALSE(parse_release_manifest(with(offers, [&](Json& m) { m["update_available"] = flag; })))
            << flag.dump();
    }
    // A manifest that only says no, or an empty object, also yields no release instead of an
    // error.
    EXPECT_FALSE(parse_release_manifest(Json{{"update_available", false}}));
    EXPECT_FALSE(parse_release_manifest(Json::object()));
    // 1 and "yes" both offer the release.
    EXPECT_TRUE(parse_release_manifest(with(offers, [](Json& m) { m["update_available"] = 1; })));
    EXPECT_TRUE(parse_release_manifest(with(offers, [](Json& m) { m["update_available"] = "yes"; })));
}

TEST(UpdateManifest, OptionalMembersTakeTheirDefaults)
{
    const Json bare = with(manifest_for(kBytes, kUrl), [](Json& m) {
        m.erase("channel");
        m.erase("mandatory");
        m.erase("release_notes");
        // The upper-case checksum must come back lower-case, equal to sha256_hex, and the size "9"
        // must come back as the number 9.
        m["artifact"]["sha256"] = sha256_hex(kBytes).toUpper().toStdString();
        m["artifact"]["size"] = "9";
        // An empty signature gives the same result as no signature.
        m["artifact"]["signature"] = "";
    });
    const UpdateRelease release = *parse_release_manifest(bare);
    EXPECT_EQ(release.channel, QStringLiteral("stable"));
    EXPECT_FALSE(release.mandatory);
    EXPECT_EQ(release.release_notes, QString());
    EXPECT_TRUE(release.min_supported_version.is_null());
    EXPECT_EQ(release.artifact.sha256, sha256_hex(kBytes));
    EXPECT_EQ(release.artifact.size, 9);
    EXPECT_FALSE(release.artifact.signature);

    const UpdateRelease full = *parse_release_manifest(with(bare, [](Json& m) {
        m["channel"] = "beta";
        // "yes" makes mandatory true, and min_supported_version is kept as the raw JSON value
        // "1.0".
        m["mandatory"] = "yes";
        m["min_supported_version"] = "1.0";
        m["artifact"]["signature"] = "AUTHENTICODE";
    }));
    EXPECT_EQ(full.channel, QStringLiteral("beta"));
    EXPECT_TRUE(full.mandatory);
    EXPECT_EQ(full.min_supported_version, Json("1.0"));
    EXPECT_EQ(full.artifact.signature, QStringLiteral("AUTHENTICODE"));
}

TEST(UpdateManifest, OnlyAManifestSignedByTheBuildsKeyIsAccepted)
{
    TestReleaseKey key;
    const Json signed_manifest = key.signed_manifest(manifest_for(kBytes, kUrl));
    const UpdateRelease release = *parse_release_manifest(signed_manifest);
    EXPECT_NO_THROW(verify_release_signature(release, update_public_key()));

    const QString refused = QStringLiteral("The update manifest is not signed by Zentrova");
    auto error_of = [](const UpdateRelease& candidate, const QByteArray& public_key) {
        try {
            verify_release_signature(candidate, public_key);
            return QString();
        } catch (const DesktopUpdateError& error) {
            return error.message();
        }
    };
    // Whatever decides what gets installed, or whether it may be declined,
    // is covered by the signature.
    const std::function<void(Json&)> tampering[] = {
        [](Json& m) { m["version"] = "9.1.1"; },
        [](Json& m) { m["mandatory"] = true; },
        [](Json& m) { m["artifact"]["sha256"] = sha256_hex("other").toStdString(); },
        [](Json& m) { m["artifact"]["size"] = 10; },
        [](Json& m) { m["artifact"]["kind"] = "dmg"; },
        [](Json& m) { m["release_signature"] = "not base64!"; },
        [](Json& m) { m.erase("release_signature"); },
    };
    for (const auto& tamper : tampering) {
        EXPECT_EQ(error_of(*parse_release_manifest(with(signed_manifest, tamper)), update_public_key()), refused);
    }
    // The artifact may move to another mirror.
    EXPECT_EQ(error_of(*parse_release_manifest(with(signed_manifest, [](Json& m) {
                  m["artifact"]["url"] = "https://mirror.example.org/z.AppImage";
              })),
                       update_public_key()),
              QString());

    TestReleaseKey other;
    // A different key is refused with the same message, while an empty key has a message of its
    // own.
    EXPECT_EQ(error_of(release, other.public_key()), refused);
    EXPECT_EQ(error_of(release, QByteArray()), QStringLiteral("This build has no key to verify updates with"));
}

TEST(UpdateManifest, PlatformAndArchitectureNames)
{
    const std::pair<QString, QString> platforms[] = {
        {QStringLiteral("winnt"), QStringLiteral("windows")}, {QStringLiteral("Windows"), QStringLiteral("windows")},
        {QStringLiteral("darwin"), QStringLiteral("macos")},  {QStringLiteral("linux"), QStringLiteral("linux")},
        {QStringLiteral("FreeBSD"), QStringLiteral("freebsd")},
    };
    for (const auto& [system, expected] : platforms) {
        EXPECT_EQ(platform_name_of(system), expected) << system.toStdString();
    }
    const std::pair<QString, QString> machines[] = {
        {QStringLiteral(" AMD64 "), QStringLiteral("x86_64")}, {QStringLiteral("x64"), QStringLiteral("x86_64")},
        {QStringLiteral("x86-64"), QStringLiteral("x86_64")},  {QStringLiteral("aarch64"), QStringLiteral("arm64")},
        {QStringLiteral("ARM64"), QStringLiteral("arm64")},    {QStringLiteral("riscv64"), QStringLiteral("riscv64")},
    };
    for (const auto& [machine, expected] : machines) {
        EXPECT_EQ(normalize_arch(machine), expected) << machine.toStdString();
    }
    // The suite expects to run on Linux.
    EXPECT_EQ(desktop_platform(), QStringLiteral("linux"));
}

TEST(UpdateManifest, SafeVersionsAndCachePaths)
{
    const std::pair<QString, QString> versions[] = {
        {QStringLiteral("9.1.0"), QStringLiteral("9.1.0")},
        {QStringLiteral("9.1.0 beta/2"), QStringLiteral("9.1.0_beta_2")},
        {QStringLiteral("..//..//x"), QStringLiteral("x")},
        {QStringLiteral("-_."), QStringLiteral("unknown")},
        {QString(), QStringLiteral("unknown")},
    };
    for (const auto& [version, expected] : versions) {
        EXPECT_EQ(safe_version(version), expected) << version.toStdString();
    }

    UpdateRelease release = release_for(kBytes, kUrl, QStringLiteral("9.1 rc/1"));
    const std::pair<QString, QString> kinds[] = {
        {QStringLiteral("installer"), QStringLiteral(".exe")}, {QStringLiteral("pkg"), QStringLiteral(".pkg")},
        {QStringLiteral("dmg"), QStringLiteral(".dmg")},       {QStringLiteral("appimage"), QStringLiteral(".AppImage")},
        {QStringLiteral("zip"), QStringLiteral(".bin")},
    };
    for (const auto& [kind, extension] : kinds) {
        release.artifact.kind = kind;
        const QString path = update_cache_path(release);
        // The path ends in updates/<cleaned version>/<app>-<cleaned version><extension>, here with
        // 9.1_rc_1.
        EXPECT_TRUE(path.endsWith(QStringLiteral("/Zentrova/updates/9.1_rc_1/Zentrova-9.1_rc_1") + extension))
            << path.toStdString();
        const QFileInfo folder(QFileInfo(path).absolutePath());
        // update_cache_path creates the folder itself, with no read for group or others and no
        // execute for others.
        EXPECT_TRUE(folder.isDir());
        EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
                  QFileDevice::Permissions());
    }
    // Removes the folder that the path lookups above created.
    QDir(QFileInfo(update_cache_path(release)).absolutePath()).removeRecursively();
}
