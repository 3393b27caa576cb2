// zentrova-standin: the stand-in backend as a process, for running the
// client on one machine. Sign-in codes are printed on standard output.
#include "standin/standin_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>

#include <cstdio>

namespace {

// Writes one line and flushes at once, so each sign-in code and status line shows up right away
// even when standard output is a pipe or a file and not a terminal.
void printLine(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

// Exit codes: 2 when a state, script, release or TLS file cannot be used, 1 when the port is
// invalid or cannot be bound, otherwise whatever the event loop returns once it ends.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zentrova-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the Zentrova backend (HTTP JSON on 127.0.0.1)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (default 8765)."),
                                        QStringLiteral("N"), QStringLiteral("8765"));
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("JSON file to load the state from (when it exists) and save it to."),
        QStringLiteral("FILE"));
    const QCommandLineOption scriptOption(
        QStringLiteral("script"), QStringLiteral("JSON file with fixed assistant replies."),
        QStringLiteral("FILE"));
    const QCommandLineOption otpOption(QStringLiteral("otp-digits"),
                                       QStringLiteral("Digits of a sign-in code (4 to 8)."),
                                       QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption starterOption(
        QStringLiteral("starter-project"),
        QStringLiteral("Give every account that signs in without a project one by this name."),
        QStringLiteral("NAME"));
    const QCommandLineOption releaseOption(
        QStringLiteral("release"),
        QStringLiteral("JSON file with the release manifest to offer to every update check (default: no "
                       "update; also read from ZENTROVA_STANDIN_RELEASE)."),
        QStringLiteral("FILE"));
    const QCommandLineOption tlsCertOption(
        QStringLiteral("tls-cert"),
        QStringLiteral("PEM certificate to serve HTTPS with (with --tls-key); plain HTTP without."),
        QStringLiteral("FILE"));
    const QCommandLineOption tlsKeyOption(QStringLiteral("tls-key"),
                                          QStringLiteral("PEM private key of --tls-cert."), QStringLiteral("FILE"));
    parser.addOptions({portOption, stateOption, scriptOption, otpOption, starterOption, releaseOption, tlsCertOption,
                       tlsKeyOption});
    parser.process(app);

    StandinServer server;
    server.setRecordRequests(false);
    server.setOtpLength(parser.value(otpOption).toInt());

    // With --state, an existing file is loaded first and the same path is then used for
    // autosaving; a path that does not exist yet starts from fresh state and is created by the
    // autosave.
    const QString statePath = parser.value(stateOption);
    if (!statePath.isEmpty()) {
        QString error;
        if (QFileInfo::exists(statePath) && !server.loadStateFile(statePath, &error)) {
            printLine(QStringLiteral("Cannot load state from %1: %2").arg(statePath, error));
            return 2;
        }
        server.setAutosavePath(statePath);
    }
    // After the state file: its own settings must not undo the option.
    server.setStarterProject(parser.value(starterOption));
    // The script must parse as JSON of any kind; parsing runs without exceptions, so a malformed
    // file gives a discarded value and the process stops with code 2.
    const QString scriptPath = parser.value(scriptOption);
    if (!scriptPath.isEmpty()) {
        QFile file(scriptPath);
        const bool opened = file.open(QIODevice::ReadOnly);
        const QByteArray bytes = opened ? file.readAll() : QByteArray();
        const Json script = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (!opened || script.is_discarded()) {
            printLine(QStringLiteral("Cannot read the script %1").arg(scriptPath));
            return 2;
        }
        server.loadScript(script);
    }

    // Offered only when asked for, so normal runs see no update (also when
    // a saved state file still holds an offer of an earlier run).
    server.setRelease(Json());
    // The --release option takes precedence; the environment variable is read only when the option
    // is absent or empty.
    QString releasePath = parser.value(releaseOption);
    if (releasePath.isEmpty()) {
        releasePath = qEnvironmentVariable("ZENTROVA_STANDIN_RELEASE");
    }
    if (!releasePath.isEmpty()) {
        QFile file(releasePath);
        const bool opened = file.open(QIODevice::ReadOnly);
        const QByteArray bytes = opened ? file.readAll() : QByteArray();
        const Json release = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        // Unlike the script, the manifest must be a JSON object; an array or a plain number is
        // refused.
        if (!opened || !release.is_object()) {
            printLine(QStringLiteral("Cannot read the release manifest %1").arg(releasePath));
            return 2;
        }
        server.setRelease(release);
        printLine(QStringLiteral("Offering the release manifest of %1").arg(releasePath));
    }

    // Either TLS option alone enters this branch, so both must be readable: a missing certificate
    // gives an empty chain and a missing key gives a null key, and either one stops the process.
    if (parser.isSet(tlsCertOption) || parser.isSet(tlsKeyOption)) {
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(parser.value(tlsCertOption), QSsl::Pem);
        QFile keyFile(parser.value(tlsKeyOption));
        const QByteArray pem = keyFile.open(QIODevice::ReadOnly) ? keyFile.readAll() : QByteArray();
        // The key type is not named on the command line, so an RSA reading is tried first and an
        // EC reading only when that gives a null key.
        QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) {
            key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
        }
        if (chain.isEmpty() || key.isNull()) {
            printLine(QStringLiteral("Cannot read the TLS certificate and key"));
            return 2;
        }
        // Starts from the default configuration, so only the certificate chain and private key
        // differ from the platform's defaults.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(key);
        server.setTlsConfiguration(tls);
    }

    // Connected before listening, so every code issued for a request is printed; this is the only
    // place codes reach the user.
    QObject::connect(&server, &StandinServer::otpIssued, [](const QString& email, const QString& code) {
        printLine(QStringLiteral("Sign-in code for %1: %2").arg(email, code));
    });

    bool portOk = false;
    // The port is parsed here, after every other option, so a bad port is reported only once all
    // the files have been read.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535 || server.listen(quint16(port)) == 0) {
        printLine(QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(parser.value(portOption)));
        return 1;
    }
    // The printed URL comes from the server itself, so it shows the port actually bound and, with
    // TLS, the HTTPS form.
    printLine(QStringLiteral("Stand-in backend listening on %1").arg(server.baseUrl().toString()));
    return app.exec();
}
