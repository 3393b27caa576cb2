/*
 * Builds a temporary certificate authority and, for each Host, a key and certificate signed by it,
 * by running the openssl tool into a temporary folder; ok records whether every step succeeded.
 * serverConfiguration() reads a host's files back, and ScopedTrustedAuthority adds the authority
 * to the process default TLS settings while it lives.
 */
#include "support/test_certificates.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QStringList>

namespace {

bool openssl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    // Fails when the tool cannot start, runs past 30 seconds, crashes or exits nonzero.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString prefixOf(TestCertificates::Host host)
{
    // Loopback files use the prefix "server" and Another files "another", for example server.pem
    // and another.key.
    return host == TestCertificates::Host::Loopback ? QStringLiteral("server") : QStringLiteral("another");
}

} // namespace

TestCertificates::TestCertificates()
{
    // Every key is an unencrypted P-256 EC key, which is why serverConfiguration reads it as
    // QSsl::Ec.
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    ok = openssl(QStringList{"req", "-x509"} + ec
                 + QStringList{"-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj",
                               "/CN=Zentrova Test CA"});
    const struct {
        Host host;
        QByteArray subject_alt_name;
        QString common_name;
    } servers[] = {
        {Host::Loopback, "IP:127.0.0.1", QStringLiteral("127.0.0.1")},
        {Host::Another, "DNS:" + kAnotherHost.toLatin1(), kAnotherHost},
    };
    for (const auto& server : servers) {
        const QString name = prefixOf(server.host);
        // Chaining on ok skips the remaining steps once one fails; the extension file gives the
        // subject alternative name and marks the certificate as not a CA.
        ok = ok && writeFile(path(name + ".ext"), "subjectAltName=" + server.subject_alt_name
                                                      + "\nbasicConstraints=CA:FALSE\n")
             && openssl(QStringList{"req"} + ec
                        + QStringList{"-keyout", path(name + ".key"), "-out", path(name + ".csr"), "-subj",
                                      "/CN=" + server.common_name})
             && openssl({"x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                         "-CAcreateserial", "-out", path(name + ".pem"), "-days", "2", "-extfile",
                         path(name + ".ext")});
    }
}

QSslCertificate TestCertificates::authority() const
{
    return QSslCertificate::fromPath(path("ca.pem")).value(0);
}

QSslConfiguration TestCertificates::serverConfiguration(Host host) const
{
    const QString name = prefixOf(host);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate::fromPath(path(name + ".pem")).value(0));
    QFile key(path(name + ".key"));
    key.open(QIODevice::ReadOnly);
    config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    // The server side does not ask clients for certificates.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

ScopedTrustedAuthority::ScopedTrustedAuthority(const QSslCertificate& authority)
    : m_saved(QSslConfiguration::defaultConfiguration())
{
    // Adding to a copy keeps every authority already trusted; the destructor restores the saved
    // copy, so nested scopes must end in reverse order.
    QSslConfiguration trusting = m_saved;
    trusting.addCaCertificate(authority);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

ScopedTrustedAuthority::~ScopedTrustedAuthority()
{
    QSslConfiguration::setDefaultConfiguration(m_saved);
}
