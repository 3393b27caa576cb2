/*
 * Runs table-driven cases over the desktop updater's platform checks: Windows Authenticode answers
 * from PowerShell, macOS pkgutil and codesign results, whether an artifact fits the machine before
 * launch, and the Windows installer switches. The decision functions take a ToolOutput and return
 * a CheckDecision holding an optional user-facing error and a list of log entries, so most cases
 * build fake tool output instead of running a tool. The one test that goes through
 * check_windows_signature replaces the process runner with set_update_tool_runner_for_tests and
 * clears it afterwards, so later tests get the normal runner back.
 */
#include "services/update/desktop_update.h"
#include "services/update/update_platform_checks.h"

#include <gtest/gtest.h>

namespace {

// Two distinct thumbprints. kPinned is passed as the only pinned signer in the decision tests, and
// kOther stands for a signer outside that list.
const QString kPinned = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
const QString kOther = QStringLiteral("FEDCBA9876543210FEDCBA9876543210FEDCBA98");

// Wraps JSON as a finished run with exit code 0, the JSON on standard output and no standard
// error. The last field is false here; the timeout test sets it to true and expects a timeout
// error.
ToolOutput answered(const QString& json)
{
    return ToolOutput{0, json, {}, false};
}

// Builds the object PowerShell is expected to print for a signature. An empty thumbprint becomes
// JSON null, as for an unsigned file. The chain text is inserted raw, so a case can give either an
// array or a bare string.
QString authenticode(const QString& status, const QString& thumbprint, const QString& chain,
                     const QString& message = QStringLiteral("Signature verified."))
{
    return QStringLiteral(R"({"Status":"%1","StatusMessage":"%2","Thumbprint":%3,"ChainStatus":%4})")
        .arg(status, message, thumbprint.isEmpty() ? QStringLiteral("null") : u'"' + thumbprint + u'"', chain);
}

} // namespace

TEST(WindowsSignerCheck, DecisionsOverPowerShellAnswers)
{
    // Error shared by every case where the tool did not run or its answer could not be parsed, as
    // distinct from a signature that was judged invalid.
    const QString unable = QStringLiteral("Unable to verify the Windows installer signature");
    struct Case {
        const char* name;
        ToolOutput output;
        // When set, this is the thumbprint the release manifest names. The cases show it is
        // compared ignoring blanks and letter case, and that the value AUTHENTICODE accepts any
        // pinned signer.
        std::optional<QString> expected;
        std::optional<QString> error;
        QString log; // the one log line, "" for none
    };
    const Case cases[] = {
        {"valid, pinned", answered(authenticode("Valid", kPinned, "[]")), {}, {}, {}},
        {"valid, expected thumbprint with blanks and lower case",
         answered(authenticode("Valid", kPinned, "[\"NoError\"]")), QStringLiteral("01234567 89abcdef0123456789abcdef01234567"),
         {}, {}},
        {"any pinned signer", answered(authenticode("Valid", kPinned, "[]")), QStringLiteral("AUTHENTICODE"), {}, {}},
        {"self-signed pinned certificate",
         answered(authenticode("UnknownError", kPinned, "[\"UntrustedRoot\", \"NoError\", \" \"]")), {}, {},
         QStringLiteral("Accepted Windows installer signed by the pinned Zentrova self-signed certificate ") + kPinned},
        {"chain status as a single text", answered(authenticode("UnknownError", kPinned, "\"UntrustedRoot\"")), {}, {},
         QStringLiteral("Accepted Windows installer signed by the pinned Zentrova self-signed certificate ") + kPinned},
        {"self-signed but revoked too",
         answered(authenticode("UnknownError", kPinned, "[\"Revoked\",\"UntrustedRoot\"]", " revoked ")), {},
         QStringLiteral("The Windows installer signature is not valid (UnknownError)"),
         QStringLiteral("Windows installer signature is not valid: status=UnknownError; chain=['Revoked', "
                        "'UntrustedRoot']; message=revoked")},
        {"expired, no message", answered(authenticode("NotTrusted", kPinned, "[\"NotTimeValid\"]", "")), {},
         QStringLiteral("The Windows installer signature is not valid (NotTrusted)"),
         QStringLiteral("Windows installer signature is not valid: status=NotTrusted; chain=['NotTimeValid']; "
                        "message=<none>")},
        {"status missing", answered(QStringLiteral(R"({"Thumbprint":"%1"})").arg(kPinned)), {},
         QStringLiteral("The Windows installer signature is not valid (Unknown)"),
         QStringLiteral("Windows installer signature is not valid: status=Unknown; chain=[]; message=<none>")},
        {"another signer than the manifest's", answered(authenticode("Valid", kPinned, "[]")), kOther,
         QStringLiteral("The Windows installer signer does not match the release manifest"), {}},
        {"valid but not pinned", answered(authenticode("Valid", kOther, "[]")), {},
         QStringLiteral("The Windows installer signer is not trusted by Zentrova"), {}},
        {"unsigned", answered(authenticode("NotSigned", {}, "[]")), {},
         QStringLiteral("The Windows installer signer is not trusted by Zentrova"), {}},
        {"PowerShell failed", ToolOutput{1, QStringLiteral("out"), QStringLiteral(" denied \n"), false}, {}, unable,
         QStringLiteral("Windows installer signature verification failed to run: denied")},
        {"PowerShell failed quietly", ToolOutput{2, QStringLiteral(" out "), {}, false}, {}, unable,
         QStringLiteral("Windows installer signature verification failed to run: out")},
        {"not JSON", answered(QStringLiteral(" garbage ")), {}, unable,
         QStringLiteral("Windows installer signature verification returned an invalid response: garbage")},
        {"empty", answered({}), {}, unable,
         QStringLiteral("Windows installer signature verification returned an invalid response: <empty>")},
    };
    for (const Case& c : cases) {
        // The third argument is the list of pinned thumbprints, here only kPinned, so a signature
        // from kOther is never trusted.
        const CheckDecision decision = decide_windows_signature(c.output, c.expected, {kPinned});
        EXPECT_EQ(decision.error, c.error) << c.name;
        QStringList lines;
        // Only the text of each log entry is compared and the first member is ignored. Lines are
        // joined with a bar, so a case with no log expects the empty string.
        for (const auto& [warning, line] : decision.log) {
            lines << line;
        }
        EXPECT_EQ(lines.join(u'|'), c.log) << c.name;
    }
}

// The installer path is built to contain PowerShell syntax. It must reach the script only through
// the ZENTROVA_VERIFY_PATH environment variable, so none of it can be read as part of the command.
TEST(WindowsSignerCheck, ThePathTravelsInTheEnvironmentNeverOnTheCommandLine)
{
    QString program;
    QStringList arguments;
    QString verify_path;
    int timeout = 0;
    // The fake runner records what it was asked to start and answers with the timeout flag set, so
    // check_windows_signature is expected to throw the timeout error.
    set_update_tool_runner_for_tests(
        [&](const QString& p, const QStringList& a, const QProcessEnvironment& environment, int t) {
            program = p;
            arguments = a;
            verify_path = environment.value(QStringLiteral("ZENTROVA_VERIFY_PATH"));
            timeout = t;
            return ToolOutput{0, {}, {}, true};
        });
    const QString installer = QStringLiteral("/tmp/Zentrova '; Remove-Item C:\\ -Recurse; '.exe");
    try {
        check_windows_signature(installer, std::nullopt);
        ADD_FAILURE() << "a timed-out check passed";
    } catch (const DesktopUpdateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Timed out verifying the Windows installer signature"));
    }
    // Clears the fake runner so later tests use the normal one again.
    set_update_tool_runner_for_tests({});
    EXPECT_EQ(program, windows_powershell_path(qEnvironmentVariable("SystemRoot")));
    // With no SystemRoot given, the path falls back to the default Windows folder.
    EXPECT_EQ(windows_powershell_path({}), QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    EXPECT_EQ(arguments.mid(0, 3), (QStringList{"-NoProfile", "-NonInteractive", "-Command"}));
    // Three fixed switches plus one script argument; the script names the variable instead of
    // embedding the path.
    EXPECT_EQ(arguments.size(), 4);
    EXPECT_FALSE(arguments.join(u' ').contains(QStringLiteral("Remove-Item")));
    EXPECT_TRUE(arguments.last().contains(QStringLiteral("$env:ZENTROVA_VERIFY_PATH")));
    EXPECT_EQ(verify_path, installer);
    // The runner receives the shared signature timeout constant.
    EXPECT_EQ(timeout, kSignatureToolTimeoutMs);
}

// macos_signature_command picks the tool from the file extension, compared without regard to case
// as the .PKG case shows. Packages go to pkgutil and disk images to codesign with deep, strict
// checking; any other extension throws.
TEST(MacSignatureCheck, ToolsLabelsAndDecisions)
{
    const MacSignatureCommand package = macos_signature_command(QStringLiteral("/u/Zentrova-2.PKG"));
    EXPECT_EQ(package.program, QStringLiteral("/usr/sbin/pkgutil"));
    EXPECT_EQ(package.arguments, (QStringList{"--check-signature", "/u/Zentrova-2.PKG"}));
    EXPECT_EQ(package.label, QStringLiteral("package"));
    const MacSignatureCommand image = macos_signature_command(QStringLiteral("/u/Zentrova-2.dmg"));
    EXPECT_EQ(image.program, QStringLiteral("/usr/bin/codesign"));
    EXPECT_EQ(image.arguments, (QStringList{"--verify", "--deep", "--strict", "--verbose=2", "/u/Zentrova-2.dmg"}));
    EXPECT_EQ(image.label, QStringLiteral("disk image"));
    EXPECT_THROW(macos_signature_command(QStringLiteral("/u/Zentrova.zip")), DesktopUpdateError);

    struct Case {
        ToolOutput output;
        std::optional<QString> error;
        QString log;
    };
    // Exit code 0 passes with no log. A nonzero code fails, logging trimmed stderr, or stdout when
    // stderr is blank.
    const Case cases[] = {
        {ToolOutput{0, QStringLiteral("Status: signed by a developer certificate"), {}, false}, {}, {}},
        {ToolOutput{1, QStringLiteral("Status: no signature"), QStringLiteral("  "), false},
         QStringLiteral("The macOS package signature is not valid"),
         QStringLiteral("macOS package signature is not valid: Status: no signature")},
        {ToolOutput{3, {}, QStringLiteral("a sealed resource is missing\n"), false},
         QStringLiteral("The macOS package signature is not valid"),
         QStringLiteral("macOS package signature is not valid: a sealed resource is missing")},
    };
    for (const Case& c : cases) {
        // The label passed in appears in both the error text and the log line.
        const CheckDecision decision = decide_macos_signature(c.output, QStringLiteral("package"));
        EXPECT_EQ(decision.error, c.error);
        // Only the first log line is compared, and it counts as empty when nothing was logged.
        EXPECT_EQ(decision.log.isEmpty() ? QString() : decision.log.first().second, c.log);
    }
}

// Every case must be refused before anything starts. The operating system is checked first, then
// the CPU, then the kind and extension expected for the platform. A universal artifact passes the
// CPU check, the kind and the extension must agree, and an unsupported platform is named in the
// message.
TEST(UpdateLaunch, TheArtifactMustFitThisMachineAndItsKind)
{
    // Only the version is set once; the artifact fields are overwritten for each case.
    UpdateRelease release;
    release.version = QStringLiteral("9.1.0");
    struct Case {
        const char* name;
        QString platform, arch, kind, path;
        QString machine_platform, machine_arch;
        QString error;
    };
    const Case cases[] = {
        {"other system", "windows", "x86_64", "installer", "/c/a.exe", "linux", "x86_64",
         "Update artifact does not match this operating system"},
        {"other CPU", "linux", "arm64", "appimage", "/a.AppImage", "linux", "x86_64",
         "Update artifact does not match this CPU architecture"},
        {"windows zip", "windows", "universal", "zip", "/c/a.exe", "windows", "arm64", "Expected a Windows installer"},
        {"windows msi", "windows", "x86_64", "installer", "/c/a.msi", "windows", "x86_64", "Expected a Windows installer"},
        {"macos pkg named dmg", "macos", "universal", "pkg", "/a.dmg", "macos", "arm64",
         "Expected a signed macOS package or disk image"},
        {"macos zip", "macos", "universal", "zip", "/a.zip", "macos", "arm64",
         "Expected a signed macOS package or disk image"},
        {"linux deb", "linux", "x86_64", "deb", "/a.deb", "linux", "x86_64",
         "Automatic Linux update requires an AppImage installation"},
        {"other system", "freebsd", "x86_64", "tarball", "/a.tgz", "freebsd", "x86_64",
         "Automatic update is not supported on freebsd"},
    };
    for (const Case& c : cases) {
        release.artifact.platform = c.platform;
        release.artifact.arch = c.arch;
        release.artifact.kind = c.kind;
        try {
            // The machine's platform and CPU are passed in as arguments, so every case can run on
            // any host.
            launch_installer_on(c.path, release, c.machine_platform, c.machine_arch);
            ADD_FAILURE() << c.name << ": launched";
        } catch (const DesktopUpdateError& error) {
            EXPECT_EQ(error.message(), c.error) << c.name;
        }
    }
}

// Six fixed switches come first. They are followed by /LANG taken from the locale and by /LOG,
// which points to a file beside the installer with .exe replaced by .install.log.
TEST(UpdateLaunch, WindowsInstallerSwitches)
{
    const QStringList expected_head{"/VERYSILENT", "/NORESTART", "/CLOSEAPPLICATIONS", "/FORCECLOSEAPPLICATIONS",
                                    "/NORESTARTAPPLICATIONS", "/ZENTROVARESTART"};
    // The locale has a leading blank and mixed case, and it still maps to russian. en_US and an
    // empty locale both map to english.
    const QStringList russian = windows_installer_arguments(QStringLiteral("/tmp/u/Zentrova-9.1.0.exe"), QStringLiteral(" RU_ru"));
    EXPECT_EQ(russian.mid(0, 6), expected_head);
    EXPECT_EQ(russian.mid(6), (QStringList{"/LANG=russian", "/LOG=/tmp/u/Zentrova-9.1.0.install.log"}));
    EXPECT_EQ(windows_installer_arguments(QStringLiteral("/tmp/u/Zentrova-9.1.0.exe"), QStringLiteral("en_US"))[6],
              QStringLiteral("/LANG=english"));
    EXPECT_EQ(windows_installer_arguments(QStringLiteral("/tmp/u/Zentrova-9.1.0.exe"), {})[6],
              QStringLiteral("/LANG=english"));
}
