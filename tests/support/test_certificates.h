#pragma once
// A throw-away CA and two server certificates signed by it, made with the
// openssl tool, for tests of TLS verification: one for 127.0.0.1, where the
// loopback servers listen, and one for another host name, which a client
// that checks names refuses there even when it trusts the CA.
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

class TestCertificates
{
public:
    enum class Host { Loopback, Another };

    // The host name the Another certificate is made for.
    static inline const QString kAnotherHost = QStringLiteral("another-host.test");

    TestCertificates();

    bool ok = false;

    QSslCertificate authority() const;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A server's TLS settings presenting the certificate for `host`.
    QSslConfiguration serverConfiguration(Host host = Host::Loopback) const;

private:
    QTemporaryDir m_dir;
};

// Adds the test CA to the process's default TLS settings while it lives,
// for code that takes those settings as they are (the web tools).
class ScopedTrustedAuthority
{
public:
    explicit ScopedTrustedAuthority(const QSslCertificate& authority);
    ~ScopedTrustedAuthority();
    ScopedTrustedAuthority(const ScopedTrustedAuthority&) = delete;
    ScopedTrustedAuthority& operator=(const ScopedTrustedAuthority&) = delete;

private:
    QSslConfiguration m_saved;
};
