#pragma once
// A throw-away CA and a server certificate for 127.0.0.1 signed by it, made
// with the openssl tool, for tests of TLS verification.
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringList>
#include <QTemporaryDir>

class TestCertificates
{
public:
    QSslCertificate authority() const { return QSslCertificate::fromPath(path("ca.pem")).value(0); }

    TestCertificates()
    {
        QFile ext(path("server.ext"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        ext.close();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        ok = openssl(QStringList{"req", "-x509"} + ec
                     + QStringList{"-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj", "/CN=Zentrova Test CA"})
             && openssl(QStringList{"req"} + ec
                        + QStringList{"-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=127.0.0.1"})
             && openssl({"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                         "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile", path("server.ext")});
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QSslConfiguration serverConfiguration() const
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate::fromPath(path("server.pem")).value(0));
        QFile key(path("server.key"));
        key.open(QIODevice::ReadOnly);
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        return config;
    }

    bool ok = false;

private:
    static bool openssl(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
};
