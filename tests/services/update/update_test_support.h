/*
 * Helpers for the signed update manifest. TestReleaseKey creates an Ed25519 key with OpenSSL and
 * installs its public half as the update key for as long as it lives. manifest_for and release_for
 * build a Linux x86_64 AppImage offer whose hash and size match the given bytes.
 * ScopedBuildSettings overrides the build settings until it goes out of scope. Keep only one
 * TestReleaseKey alive at a time, because its destructor resets the installed key to empty.
 */
#pragma once
// Shared pieces of the update tests: a release key made for the test, and
// signed releases of given bytes.
#include "api/api_environment.h"
#include "services/update/update_manifest.h"

#include <QCryptographicHash>
#include <QString>

#include <openssl/evp.h>

#include <functional>
#include <memory>

// An Ed25519 key pair made for one test, installed as the build's release
// key while it lives.
class TestReleaseKey
{
public:
    TestReleaseKey()
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        EVP_PKEY* key = nullptr;
        // If creating the context or the key fails, key stays null and public_key_ stays empty,
        // and that empty value is what gets installed.
        if (context && EVP_PKEY_keygen_init(context.get()) == 1) {
            EVP_PKEY_keygen(context.get(), &key);
        }
        key_.reset(key);
        // An Ed25519 public key is 32 bytes; the raw bytes are stored base64-encoded.
        unsigned char raw[32];
        size_t length = sizeof raw;
        if (key_ && EVP_PKEY_get_raw_public_key(key_.get(), raw, &length) == 1) {
            public_key_ = QByteArray(reinterpret_cast<const char*>(raw), int(length)).toBase64();
        }
        set_update_public_key_for_tests(public_key_);
    }
    // Resets the installed key to empty when the object is destroyed. Copying is removed because a
    // single object owns both the key and the installed setting.
    ~TestReleaseKey() { set_update_public_key_for_tests({}); }
    TestReleaseKey(const TestReleaseKey&) = delete;
    TestReleaseKey& operator=(const TestReleaseKey&) = delete;

    QByteArray public_key() const { return public_key_; }

    // The base64 Ed25519 signature of `message`.
    QByteArray sign(const QByteArray& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // An Ed25519 signature is 64 bytes. The algorithm takes no separate digest, so the
        // one-shot DigestSign is used with a null digest. Any failure returns an empty array.
        unsigned char signature[64];
        size_t length = sizeof signature;
        if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1
            || EVP_DigestSign(context.get(), signature, &length,
                              reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
                   != 1) {
            return {};
        }
        return QByteArray(reinterpret_cast<const char*>(signature), int(length)).toBase64();
    }

    // Signs the manifest as the release service would.
    Json signed_manifest(Json manifest) const
    {
        // The signed statement is derived from the parsed release, not from the raw JSON. A
        // manifest that fails to parse is returned unsigned.
        const std::optional<UpdateRelease> release = parse_release_manifest(manifest);
        if (release) {
            manifest["release_signature"] = sign(release_statement(*release)).toStdString();
        }
        return manifest;
    }

private:
    // Starts null with its deleter attached, so a failed key generation still leaves a valid,
    // empty owner.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
    QByteArray public_key_;
};

inline QString sha256_hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A manifest offering `bytes` as this machine's AppImage at `url`.
inline Json manifest_for(const QByteArray& bytes, const QString& url, const QString& version = QStringLiteral("9.1.0"))
{
    return Json{{"update_available", true},
                {"version", version.toStdString()},
                {"channel", "stable"},
                {"mandatory", false},
                {"release_notes", "Faster sync."},
                {"artifact",
                 {{"platform", "linux"},
                  {"arch", "x86_64"},
                  {"kind", "appimage"},
                  {"url", url.toStdString()},
                  {"sha256", sha256_hex(bytes).toStdString()},
                  {"size", bytes.size()}}}};
}

inline UpdateRelease release_for(const QByteArray& bytes, const QString& url,
                                 const QString& version = QStringLiteral("9.1.0"))
{
    // The optional is dereferenced without a check, so this relies on manifest_for's output
    // parsing.
    return *parse_release_manifest(manifest_for(bytes, url, version));
}

// Build settings for the update code while it lives; restores the defaults.
class ScopedBuildSettings
{
public:
    // The adjust callback is captured by copy. On every call it builds a fresh default Config and
    // applies adjust to it.
    explicit ScopedBuildSettings(std::function<void(Config&)> adjust)
    {
        ApiEnvironment::current().build_settings = [adjust] {
            Config config;
            adjust(config);
            return config;
        };
    }
    // Resets the whole ApiEnvironment to its defaults, not only build_settings, so any other
    // overrides made in the meantime are also undone.
    ~ScopedBuildSettings() { ApiEnvironment::current() = ApiEnvironment::defaults(); }
};
