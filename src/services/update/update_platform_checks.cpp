/*
 * Runs the platform's signature tool on a downloaded installer and turns what it printed into a
 * CheckDecision, which apply_decision then writes to the log and, on refusal, throws as a
 * DesktopUpdateError. On Windows, check_windows_signature hands the file's absolute path to a
 * fixed PowerShell script through an environment variable. decide_windows_signature then tests the
 * reported thumbprint against the manifest's expectation and the pinned signers before it reads
 * the Authenticode status. On macOS, macos_signature_command picks pkgutil or codesign by
 * extension, and decide_macos_signature accepts exit code 0 only. Both checks run their tool
 * through the one process-wide ToolRunner that tests may replace; the decide functions start no
 * process.
 */
#include "services/update/update_platform_checks.h"

#include "services/update/update_manifest.h"
#include "utils/logger.h"
#include "utils/translation_marker.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// Prints one compact JSON object; the file's path comes from the environment
// so that no part of it is ever parsed as PowerShell.
const QString kAuthenticodeScript = QStringLiteral(
    "$ErrorActionPreference = 'Stop'; "
    "$path = $env:ZENTROVA_VERIFY_PATH; "
    "$signature = Get-AuthenticodeSignature -LiteralPath $path; "
    "$certificate = $signature.SignerCertificate; "
    "$thumbprint = $null; $chainStatus = @(); "
    "if ($certificate -ne $null) { "
    "$thumbprint = $certificate.Thumbprint; "
    "$chain = New-Object System.Security.Cryptography.X509Certificates.X509Chain; "
    "$chain.ChainPolicy.RevocationMode = [System.Security.Cryptography.X509Certificates.X509RevocationMode]::NoCheck; "
    "[void]$chain.Build($certificate); "
    "$chainStatus = @($chain.ChainStatus | ForEach-Object { $_.Status.ToString() }) }; "
    "[pscustomobject]@{ Status = $signature.Status.ToString(); StatusMessage = $signature.StatusMessage; "
    "Thumbprint = $thumbprint; ChainStatus = $chainStatus } | ConvertTo-Json -Compress");

// The single runner slot, a function-local static created on first use. It stays empty until
// update_tool_runner fills it or a test installs a runner.
ToolRunner& installed_runner()
{
    static ToolRunner runner;
    return runner;
}

// Thumbprints are compared with all whitespace removed and in upper case, so "ab cd 12" and
// "ABCD12" match; the pinned list is expected in upper case already.
QString without_blanks_upper(const QString& text)
{
    QString result = text;
    result.remove(QRegularExpression(QStringLiteral("\\s")));
    return result.toUpper();
}

// Null, numbers, objects and missing keys all read as empty text rather than their printed form,
// so a null Thumbprint becomes "".
QString json_text(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

// Takes ChainStatus as an array or a single string, drops blanks and "NoError", removes repeats
// and sorts. The exact comparison with {"UntrustedRoot"} therefore ignores order and duplicates:
// ["UntrustedRoot", "NoError", "UntrustedRoot"] becomes ["UntrustedRoot"].
QStringList chain_status_names(const QJsonValue& value)
{
    QStringList raw;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            raw << json_text(item);
        }
    } else if (value.isString()) {
        raw << value.toString();
    }
    QSet<QString> names;
    for (const QString& name : raw) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty() && trimmed != QStringLiteral("NoError")) {
            names.insert(trimmed);
        }
    }
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// A refusal carries the short error that is thrown and, optionally, one detailed warning that only
// reaches the log.
CheckDecision refuse(const QString& error, const QString& warning = {})
{
    CheckDecision decision;
    if (!warning.isEmpty()) {
        decision.log.append({true, warning});
    }
    decision.error = error;
    return decision;
}

} // namespace

// A program that cannot start throws. A run that exceeds the timeout is killed, given up to a
// second to end, and flagged timed_out instead of thrown, so the caller picks the message. A run
// that did not exit normally reports -1, so a killed run never reads as exit code 0.
ToolRunner default_tool_runner()
{
    return [](const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
              int timeout_ms) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForStarted(timeout_ms)) {
            throw DesktopUpdateError(N_(QStringLiteral("Unable to start {program}: {error}")),
                                     {{QStringLiteral("program"), QFileInfo(program).fileName()},
                                      {QStringLiteral("error"), process.errorString()}});
        }
        ToolOutput output;
        if (!process.waitForFinished(timeout_ms)) {
            process.kill();
            process.waitForFinished(1000);
            output.timed_out = true;
        }
        output.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        output.standard_output = QString::fromUtf8(process.readAllStandardOutput());
        output.standard_error = QString::fromUtf8(process.readAllStandardError());
        return output;
    };
}

// Fills the slot with the default runner whenever it is empty, so a test that installs an empty
// runner restores the default on the next call. The returned reference is to the slot itself.
const ToolRunner& update_tool_runner()
{
    if (!installed_runner()) {
        installed_runner() = default_tool_runner();
    }
    return installed_runner();
}

void set_update_tool_runner_for_tests(ToolRunner runner)
{
    installed_runner() = std::move(runner);
}

// Every log line is written, in order, before the throw, so a refusal's details reach the log even
// though the thrown error holds only the short text.
void apply_decision(const CheckDecision& decision)
{
    for (const auto& [warning, line] : decision.log) {
        if (warning) {
            log_warning(line);
        } else {
            log_info(line);
        }
    }
    if (decision.error) {
        throw DesktopUpdateError(*decision.error);
    }
}

// Falls back to C:\Windows when SystemRoot is empty and names the program by its full path, so no
// PATH search picks the executable.
QString windows_powershell_path(const QString& system_root)
{
    const QString root = system_root.isEmpty() ? QStringLiteral("C:\\Windows") : system_root;
    return root + QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

QStringList windows_signature_arguments()
{
    return {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
            kAuthenticodeScript};
}

// Checks run in a fixed order: the tool failing, an unreadable answer, a manifest mismatch, the
// pinned signers, then the status. An empty expectation or "AUTHENTICODE" skips only the manifest
// comparison. Pinning always applies, so an answer without a thumbprint fails unless the pinned
// list holds "".
CheckDecision decide_windows_signature(const ToolOutput& output, const std::optional<QString>& expected,
                                       const QStringList& pinned_signers)
{
    const QString unable = QStringLiteral("Unable to verify the Windows installer signature");
    if (output.exit_code != 0) {
        // Prefers standard error for the reason and falls back to standard output when it is
        // blank.
        const QString reason = output.standard_error.trimmed().isEmpty() ? output.standard_output.trimmed()
                                                                         : output.standard_error.trimmed();
        return refuse(unable, QStringLiteral("Windows installer signature verification failed to run: ") + reason);
    }
    const QString trimmed = output.standard_output.trimmed();
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject()) {
        return refuse(unable, QStringLiteral("Windows installer signature verification returned an invalid response: ")
                                  + (trimmed.isEmpty() ? QStringLiteral("<empty>") : trimmed));
    }
    const QJsonObject answer = document.object();
    const QString wanted = without_blanks_upper(expected.value_or(QString()));
    const QString actual = without_blanks_upper(json_text(answer.value(QStringLiteral("Thumbprint"))));
    if (!wanted.isEmpty() && wanted != QStringLiteral("AUTHENTICODE") && wanted != actual) {
        return refuse(QStringLiteral("The Windows installer signer does not match the release manifest"));
    }
    // This test runs even when the manifest named the signer, so a manifest cannot bring in a
    // thumbprint the build does not pin.
    if (!pinned_signers.contains(actual)) {
        return refuse(QStringLiteral("The Windows installer signer is not trusted by Zentrova"));
    }
    QString status = json_text(answer.value(QStringLiteral("Status")));
    if (status.isEmpty()) {
        status = QStringLiteral("Unknown");
    }
    const QStringList chain = chain_status_names(answer.value(QStringLiteral("ChainStatus")));
    CheckDecision decision;
    if (status == QStringLiteral("Valid")) {
        return decision;
    }
    // Windows reports a self-signed certificate as UnknownError with only UntrustedRoot in the
    // chain. The signer is already known to be pinned here, so this case is accepted with an info
    // line. Any further chain problem, for example a second status name, falls through to a
    // refusal.
    if (status == QStringLiteral("UnknownError") && chain == QStringList{QStringLiteral("UntrustedRoot")}) {
        decision.log.append(
            {false, QStringLiteral("Accepted Windows installer signed by the pinned Zentrova self-signed certificate ")
                        + actual});
        return decision;
    }
    QStringList quoted;
    for (const QString& name : chain) {
        quoted << u'\'' + name + u'\'';
    }
    const QString message = json_text(answer.value(QStringLiteral("StatusMessage"))).trimmed();
    return refuse(QStringLiteral("The Windows installer signature is not valid (") + status + u')',
                  QStringLiteral("Windows installer signature is not valid: status=") + status + QStringLiteral("; chain=[")
                      + quoted.join(QStringLiteral(", ")) + QStringLiteral("]; message=")
                      + (message.isEmpty() ? QStringLiteral("<none>") : message));
}

// The path reaches the script only as ZENTROVA_VERIFY_PATH in a copy of the system environment. A
// timeout throws before any decision is made, and the pinned signers are read fresh on each call.
void check_windows_signature(const QString& path, const std::optional<QString>& expected)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZENTROVA_VERIFY_PATH"), QFileInfo(path).absoluteFilePath());
    const QString powershell = windows_powershell_path(qEnvironmentVariable("SystemRoot"));
    const ToolOutput output
        = update_tool_runner()(powershell, windows_signature_arguments(), environment, kSignatureToolTimeoutMs);
    if (output.timed_out) {
        throw DesktopUpdateError(N_(QStringLiteral("Timed out verifying the Windows installer signature")));
    }
    apply_decision(decide_windows_signature(output, expected, pinned_windows_signers()));
}

// Chooses by extension, ignoring case: ".pkg" runs pkgutil --check-signature, ".dmg" runs codesign
// --verify --deep --strict. Any other file throws before a tool is run. The label goes into every
// message of the check.
MacSignatureCommand macos_signature_command(const QString& path)
{
    if (path.endsWith(QStringLiteral(".pkg"), Qt::CaseInsensitive)) {
        return {QStringLiteral("/usr/sbin/pkgutil"), {QStringLiteral("--check-signature"), path},
                QStringLiteral("package")};
    }
    if (path.endsWith(QStringLiteral(".dmg"), Qt::CaseInsensitive)) {
        return {QStringLiteral("/usr/bin/codesign"),
                {QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"),
                 QStringLiteral("--verbose=2"), path},
                QStringLiteral("disk image")};
    }
    throw DesktopUpdateError(N_(QStringLiteral("Expected a signed macOS package or disk image")));
}

// Only the exit code decides; the output is read just to give the reason for a refusal.
CheckDecision decide_macos_signature(const ToolOutput& output, const QString& label)
{
    if (output.exit_code == 0) {
        return {};
    }
    const QString reason = output.standard_error.trimmed().isEmpty() ? output.standard_output.trimmed()
                                                                     : output.standard_error.trimmed();
    return refuse(QStringLiteral("The macOS ") + label + QStringLiteral(" signature is not valid"),
                  QStringLiteral("macOS ") + label + QStringLiteral(" signature is not valid: ") + reason);
}

void check_macos_signature(const QString& path)
{
    const MacSignatureCommand command = macos_signature_command(path);
    const ToolOutput output = update_tool_runner()(command.program, command.arguments,
                                                   QProcessEnvironment::systemEnvironment(), kSignatureToolTimeoutMs);
    if (output.timed_out) {
        throw DesktopUpdateError(QStringLiteral("Timed out verifying the macOS ") + command.label
                                 + QStringLiteral(" signature"));
    }
    apply_decision(decide_macos_signature(output, command.label));
}
