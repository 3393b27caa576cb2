/*
 * Tests ShellRunner's shell selection, script checks, command lines and process environment, plus
 * decode_shell_output, without consulting the real machine. FakeMachine describes a system as sets
 * and maps, and platform() turns it into a ShellPlatform whose callbacks answer file, search-path,
 * environment and cygpath questions from those fields. Windows paths are fixed strings, so the
 * same cases run on any host.
 */
#include "core/project_runner/shell_output_decoding.h"
#include "core/project_runner/shell_runner.h"

#include <QMap>
#include <QSet>

#include <functional>
#include <gtest/gtest.h>

namespace {

// A described machine: the files that exist, the commands on the search
// path and the environment.
struct FakeMachine {
    bool windows = true;
    QSet<QString> files;
    QMap<QString, QString> on_path;
    QMap<QString, QString> env;
    QString cygpath_result;

    // The lambdas capture this, so a ShellPlatform stays valid only while its FakeMachine lives,
    // and changes made to the machine afterwards are still seen through it.
    ShellPlatform platform() const
    {
        ShellPlatform p;
        p.windows = windows;
        p.file_exists = [this](const QString& path) { return files.contains(path); };
        // A command that is not on the path gives an empty string, because QMap::value returns a
        // default-constructed value.
        p.find_executable = [this](const QString& command) { return on_path.value(command); };
        p.env = [this](const QString& name) { return env.value(name); };
        // Ignores its argument and always answers with cygpath_result, which is empty unless a
        // test sets it.
        p.cygpath = [this](const QString&) { return cygpath_result; };
        return p;
    }
};

const QString kPwsh7 = QStringLiteral("C:\\Program Files\\PowerShell\\7\\pwsh.exe");
const QString kPwshPreview = QStringLiteral("C:\\Program Files\\PowerShell\\7-preview\\pwsh.exe");
const QString kPwshStore = QStringLiteral("C:\\Users\\me\\AppData\\Local\\Microsoft\\WindowsApps\\pwsh.exe");
const QString kPowerShell5 = QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
const QString kCmd = QStringLiteral("C:\\Windows\\System32\\cmd.exe");
const QString kGitBash = QStringLiteral("C:\\Program Files\\Git\\usr\\bin\\bash.exe");

// Sets LOCALAPPDATA so that candidates under the user's local app data, such as the Store pwsh
// path, can be formed.
FakeMachine windows_machine()
{
    FakeMachine machine;
    machine.env[QStringLiteral("LOCALAPPDATA")] = QStringLiteral("C:\\Users\\me\\AppData\\Local");
    return machine;
}

// A preference expands to its bare name first, then its known install paths, then the name with
// .exe. Quotes and spaces around it are stripped. bash has no install paths, and a preference that
// is empty after stripping gives no candidates.
TEST(ShellChoice, PreferenceCandidatesOnWindows)
{
    const FakeMachine machine = windows_machine();
    const ShellPlatform platform = machine.platform();
    EXPECT_EQ(ShellRunner::_preferred_candidates(QStringLiteral("pwsh"), platform),
              (QStringList{QStringLiteral("pwsh"), kPwsh7, kPwshPreview, kPwshStore, QStringLiteral("pwsh.exe")}));
    EXPECT_EQ(ShellRunner::_preferred_candidates(QStringLiteral(" \"powershell\" "), platform),
              (QStringList{QStringLiteral("powershell"), kPowerShell5, QStringLiteral("powershell.exe")}));
    EXPECT_EQ(ShellRunner::_preferred_candidates(QStringLiteral("cmd"), platform),
              (QStringList{QStringLiteral("cmd"), kCmd, QStringLiteral("cmd.exe")}));
    EXPECT_EQ(ShellRunner::_preferred_candidates(QStringLiteral("bash"), platform),
              (QStringList{QStringLiteral("bash"), QStringLiteral("bash.exe")}));
    EXPECT_EQ(ShellRunner::_preferred_candidates(QStringLiteral("\"\""), platform), QStringList());
}

TEST(ShellChoice, DetectionOnWindows)
{
    FakeMachine machine = windows_machine();
    machine.files = {kPowerShell5, kCmd, kGitBash};
    // No PowerShell 7 anywhere: the preference finds nothing, even though
    // Windows PowerShell exists.
    EXPECT_EQ(ShellRunner::detect_shell(QStringLiteral("pwsh"), machine.platform()), QString());
    // A bash preference looks on the search path only, never at Git's places.
    EXPECT_EQ(ShellRunner::detect_shell(QStringLiteral("bash"), machine.platform()), QString());
    // Once bash.exe is on the search path, that entry is returned for a bash preference.
    machine.on_path[QStringLiteral("bash.exe")] = QStringLiteral("C:\\msys\\bash.exe");
    EXPECT_EQ(ShellRunner::detect_shell(QStringLiteral("bash"), machine.platform()), QStringLiteral("C:\\msys\\bash.exe"));
    // A shell of the preferred name on the search path wins over install places.
    machine.files << kPwsh7;
    machine.on_path[QStringLiteral("pwsh")] = QStringLiteral("D:\\tools\\pwsh.exe");
    EXPECT_EQ(ShellRunner::detect_shell(QStringLiteral("pwsh"), machine.platform()), QStringLiteral("D:\\tools\\pwsh.exe"));
    // The powershell preference finds the System32 path because that file exists on this machine.
    EXPECT_EQ(ShellRunner::detect_shell(QStringLiteral("powershell"), machine.platform()), kPowerShell5);
    // Without a preference the PowerShell 7 places come first.
    EXPECT_EQ(ShellRunner::detect_shell(std::nullopt, machine.platform()), kPwsh7);
    machine.files.remove(kPwsh7);
    EXPECT_EQ(ShellRunner::detect_shell(std::nullopt, machine.platform()), kPowerShell5);
    machine.files = {kGitBash};
    // An empty preference behaves like none, so with only Git's bash present that path is found.
    EXPECT_EQ(ShellRunner::detect_shell(QString(), machine.platform()), kGitBash);
}

// Off Windows, a named preference resolves through the search path only. An absolute preference is
// accepted when the file exists. With no preference, /bin/sh is the fallback until SHELL names an
// existing shell, which then wins.
TEST(ShellChoice, DetectionOffWindows)
{
    FakeMachine machine;
    machine.windows = false;
    machine.files = {QStringLiteral("/bin/sh")};
    machine.on_path[QStringLiteral("zsh")] = QStringLiteral("/usr/bin/zsh");
    EXPECT_EQ(ShellRunner::detect_shell(QStringLiteral("zsh"), machine.platform()), QStringLiteral("/usr/bin/zsh"));
    EXPECT_EQ(ShellRunner::detect_shell(QStringLiteral("fish"), machine.platform()), QString());
    EXPECT_EQ(ShellRunner::detect_shell(QStringLiteral("/bin/sh"), machine.platform()), QStringLiteral("/bin/sh"));
    EXPECT_EQ(ShellRunner::detect_shell(std::nullopt, machine.platform()), QStringLiteral("/bin/sh"));
    machine.env[QStringLiteral("SHELL")] = QStringLiteral("/usr/bin/zsh");
    machine.files << QStringLiteral("/usr/bin/zsh");
    EXPECT_EQ(ShellRunner::detect_shell(std::nullopt, machine.platform()), QStringLiteral("/usr/bin/zsh"));
}

// On Windows the kind follows the path: cmd, powershell for either PowerShell, and bash for other
// shells, zsh included. wsl-bash applies only to the bash.exe under WindowsApps. Off Windows every
// path is bash.
TEST(ShellChoice, KindsByPlatform)
{
    const FakeMachine windows = windows_machine();
    FakeMachine posix;
    posix.windows = false;
    const struct {
        QString path;
        QString on_windows;
    } cases[] = {
        {kCmd, QStringLiteral("cmd")},
        {kPowerShell5, QStringLiteral("powershell")},
        {QStringLiteral("pwsh"), QStringLiteral("powershell")},
        {kGitBash, QStringLiteral("bash")},
        {QStringLiteral("C:\\Windows\\System32\\bash.exe"), QStringLiteral("bash")},
        {QStringLiteral("C:\\Users\\me\\AppData\\Local\\Microsoft\\WindowsApps\\bash.exe"), QStringLiteral("wsl-bash")},
        {QStringLiteral("C:\\tools\\zsh.exe"), QStringLiteral("bash")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellRunner::_classify_shell_kind(c.path, windows.platform()), c.on_windows) << c.path.toStdString();
        EXPECT_EQ(ShellRunner::_classify_shell_kind(c.path, posix.platform()), QStringLiteral("bash"));
    }
}

// A cd, CD, pushd, chdir or Set-Location to an absolute target outside the project is refused, and
// the message quotes the target as written. Targets under the project match case-insensitively and
// across slash styles. 'D:\work\..\other' is refused because it leaves the project. Relative and
// slash-rooted targets pass, and a cd that only appears as an argument to echo is ignored.
TEST(ShellChoice, ContractRefusesAbsoluteDirectoryChangesOutside)
{
    const FakeMachine machine = windows_machine();
    const QString project = QStringLiteral("D:\\work");
    const struct {
        QString script;
        QString shell;
        QString refused_target;  // empty: allowed
    } cases[] = {
        {QStringLiteral("cd C:\\Windows\ndir"), kGitBash, QStringLiteral("C:\\Windows")},
        {QStringLiteral("  CD \"C:\\Windows\"\n"), kGitBash, QStringLiteral("C:\\Windows")},
        {QStringLiteral("pushd 'C:/Program Files'\n"), kGitBash, QStringLiteral("C:/Program Files")},
        {QStringLiteral("Set-Location -Path C:\\Other;dir"), kPowerShell5, QStringLiteral("C:\\Other")},
        {QStringLiteral("chdir \\\\server\\share"), kCmd, QStringLiteral("\\\\server\\share")},
        {QStringLiteral("cd D:\\work\\sub"), kGitBash, QString()},
        {QStringLiteral("cd d:/WORK"), kGitBash, QString()},
        {QStringLiteral("cd D:\\work\\..\\other"), kGitBash, QStringLiteral("D:\\work\\..\\other")},
        {QStringLiteral("cd .."), kGitBash, QString()},
        {QStringLiteral("cd /tmp"), kGitBash, QString()},
        {QStringLiteral("echo cd C:\\Windows"), kGitBash, QString()},
    };
    for (const auto& c : cases) {
        const auto refusal = ShellRunner::validate_script_contract(project, c.script, c.shell, machine.platform());
        if (c.refused_target.isEmpty()) {
            EXPECT_FALSE(refusal.has_value()) << c.script.toStdString();
        } else {
            ASSERT_TRUE(refusal.has_value()) << c.script.toStdString();
            EXPECT_EQ(*refusal, QStringLiteral("run_shell_script refused: the script tries to change directory to an "
                                               "absolute path outside the current project (%1). The shell already "
                                               "runs in the project directory; retry without cd/Set-Location and use "
                                               "relative paths.")
                                    .arg(c.refused_target));
        }
    }
    // Off Windows every such target counts as outside.
    FakeMachine posix;
    // Off Windows a drive-letter target is always counted as outside, whatever the project path.
    posix.windows = false;
    EXPECT_TRUE(ShellRunner::validate_script_contract(QStringLiteral("/p"), QStringLiteral("cd C:\\x"),
                                                      QStringLiteral("/bin/bash"), posix.platform()).has_value());
}

// Only the Windows PowerShell path rejects a script with &&. The pwsh 7 and cmd paths accept the
// same script.
TEST(ShellChoice, AmpersandChainsOnlyRefusedByWindowsPowerShell)
{
    const FakeMachine machine = windows_machine();
    const QString script = QStringLiteral("npm ci && npm test");
    const auto refused = ShellRunner::validate_script_contract(QStringLiteral("D:\\w"), script, kPowerShell5,
                                                               machine.platform());
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, QStringLiteral("run_shell_script refused: Windows PowerShell does not support bash-style "
                                       "`&&` command chains. Retry using separate PowerShell lines or semicolons."));
    EXPECT_FALSE(ShellRunner::validate_script_contract(QStringLiteral("D:\\w"), script, kPwsh7, machine.platform()));
    EXPECT_FALSE(ShellRunner::validate_script_contract(QStringLiteral("D:\\w"), script, kCmd, machine.platform()));
}

// Normalising trims blank lines at both ends, drops a shebang and any strict-mode lines that the
// header adds itself (matched case-insensitively), and turns CRLF into LF. For bash the header
// sets -e and pipefail. Given /usr/bin/sh as the shell path, pipefail is first tried in a
// subshell, so it is set only where that works. cmd gets echo off and code page 65001.
TEST(ShellChoice, ScriptNormalisationAndFiles)
{
    EXPECT_EQ(ShellRunner::_normalize_script_for_shell(QStringLiteral("\n  \n#!/bin/sh\nset -euo pipefail\necho hi\r\n\n"),
                                                       QStringLiteral("bash")),
              QStringLiteral("set -euo pipefail\necho hi"));
    EXPECT_EQ(ShellRunner::_normalize_script_for_shell(QStringLiteral("set -e\n  SET -O PIPEFAIL \nWrite-Output 1"),
                                                       QStringLiteral("powershell")),
              QStringLiteral("Write-Output 1"));

    EXPECT_EQ(ShellRunner::_script_file_bytes(QStringLiteral("echo a\r\necho b\r\n"), QStringLiteral("bash")),
              QByteArray("#!/usr/bin/env bash\nset -e\nset -o pipefail\n\necho a\necho b\n"));
    EXPECT_EQ(ShellRunner::_script_file_bytes(QStringLiteral("echo a"), QStringLiteral("bash"), QStringLiteral("/usr/bin/sh")),
              QByteArray("#!/usr/bin/env bash\nset -e\n(set -o pipefail) 2>/dev/null && set -o pipefail\n\necho a\n"));
    EXPECT_EQ(ShellRunner::_script_file_bytes(QStringLiteral("dir"), QStringLiteral("cmd")),
              QByteArray("@echo off\nchcp 65001 >nul\ndir\n"));
    // The PowerShell file starts with a UTF-8 BOM and error preference Stop. Substring(11) skips
    // exactly the 11 characters of the '__ZV_B64__:' marker. The line count of 23 pins the whole
    // generated prelude.
    const QByteArray ps = ShellRunner::_script_file_bytes(QStringLiteral("Read-Host 'Name'"), QStringLiteral("powershell"));
    EXPECT_TRUE(ps.startsWith("\xEF\xBB\xBF$ErrorActionPreference = 'Stop'\n"));
    EXPECT_TRUE(ps.contains("    if ($line.StartsWith('__ZV_B64__:')) {\n        $encoded = $line.Substring(11)\n"));
    EXPECT_TRUE(ps.endsWith("    return $line\n}\nRead-Host 'Name'\n"));
    EXPECT_EQ(ps.count('\n'), 23);
}

// cmd runs the file with /d /c. PowerShell runs it with no logo, no profile and a bypassed
// execution policy. A bash on Windows gets one -lc string that changes into the project and then
// runs the file, with drive paths turned into /c/... for Git's bash and /mnt/c/... for the WSL
// bash.
TEST(ShellChoice, CommandLinesAndShellPaths)
{
    FakeMachine machine = windows_machine();
    const ShellPlatform platform = machine.platform();
    const QString script = QStringLiteral("C:\\Users\\me\\AppData\\Local\\Temp\\zentrova-shell\\abc.sh");
    const QString project = QStringLiteral("C:\\Users\\me\\proj");
    EXPECT_EQ(ShellRunner::_build_cmd(kCmd, script, project, platform),
              (QStringList{kCmd, QStringLiteral("/d"), QStringLiteral("/c"), script}));
    EXPECT_EQ(ShellRunner::_build_cmd(kPwsh7, script, project, platform),
              (QStringList{kPwsh7, QStringLiteral("-NoLogo"), QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                           QStringLiteral("Bypass"), QStringLiteral("-File"), script}));
    EXPECT_EQ(ShellRunner::_build_cmd(kGitBash, script, project, platform),
              (QStringList{kGitBash, QStringLiteral("-lc"),
                           QStringLiteral("cd \"/c/Users/me/proj\" && bash \"/c/Users/me/AppData/Local/Temp/zentrova-shell/abc.sh\"")}));
    const QString wsl = QStringLiteral("C:\\Users\\me\\AppData\\Local\\Microsoft\\WindowsApps\\bash.exe");
    EXPECT_EQ(ShellRunner::_build_cmd(wsl, script, project, platform).last(),
              QStringLiteral("cd \"/mnt/c/Users/me/proj\" && bash \"/mnt/c/Users/me/AppData/Local/Temp/zentrova-shell/abc.sh\""));

    // When cygpath gives an answer, bash uses it as it is.
    machine.cygpath_result = QStringLiteral("/cygdrive/c/Users/me/proj");
    EXPECT_EQ(ShellRunner::_to_shell_path(project, QStringLiteral("bash"), machine.platform()),
              QStringLiteral("/cygdrive/c/Users/me/proj"));
    // For wsl-bash the path is normalised directly: doubled slashes and '..' collapse, and D:
    // becomes /mnt/d, so 'D:/a//b/../c' gives '/mnt/d/a/c'.
    EXPECT_EQ(ShellRunner::_to_shell_path(QStringLiteral("D:/a//b/../c"), QStringLiteral("wsl-bash"), machine.platform()),
              QStringLiteral("/mnt/d/a/c"));

    FakeMachine posix;
    posix.windows = false;
    // Off Windows the script file is passed straight to the shell with no cd, and paths stay
    // unchanged.
    EXPECT_EQ(ShellRunner::_build_cmd(QStringLiteral("/usr/bin/zsh"), QStringLiteral("/t/a.sh"), QStringLiteral("/p"),
                                      posix.platform()),
              (QStringList{QStringLiteral("/usr/bin/zsh"), QStringLiteral("/t/a.sh")}));
    EXPECT_EQ(ShellRunner::_to_shell_path(QStringLiteral("/p/x"), QStringLiteral("bash"), posix.platform()),
              QStringLiteral("/p/x"));
    // The taskkill arguments end the process with its whole tree (/T) and force it (/F).
    EXPECT_EQ(ShellRunner::_taskkill_args(4242),
              (QStringList{QStringLiteral("/PID"), QStringLiteral("4242"), QStringLiteral("/T"), QStringLiteral("/F")}));
}

// UTF-8 settings are added only where they are missing. A POSIX shell keeps the inherited LANG but
// gains LC_ALL plus the Python UTF-8 variables. cmd gets CHCP 65001 and no LC_ALL, and PowerShell
// gets no CHCP.
TEST(ShellChoice, ProcessEnvironmentAddsOnlyWhatIsMissing)
{
    FakeMachine windows = windows_machine();
    FakeMachine posix;
    posix.windows = false;
    QProcessEnvironment base;
    base.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
    const QProcessEnvironment unix_env = ShellRunner::_build_process_env(QStringLiteral("bash"), posix.platform(), base);
    EXPECT_EQ(unix_env.value(QStringLiteral("LANG")), QStringLiteral("ru_RU.UTF-8"));
    EXPECT_EQ(unix_env.value(QStringLiteral("LC_ALL")), QStringLiteral("C.UTF-8"));
    EXPECT_EQ(unix_env.value(QStringLiteral("PYTHONUTF8")), QStringLiteral("1"));
    EXPECT_EQ(unix_env.value(QStringLiteral("PYTHONIOENCODING")), QStringLiteral("utf-8"));
    EXPECT_FALSE(unix_env.contains(QStringLiteral("CHCP")));
    const QProcessEnvironment cmd_env = ShellRunner::_build_process_env(QStringLiteral("cmd"), windows.platform(), {});
    EXPECT_EQ(cmd_env.value(QStringLiteral("CHCP")), QStringLiteral("65001"));
    EXPECT_FALSE(cmd_env.contains(QStringLiteral("LC_ALL")));
    EXPECT_FALSE(ShellRunner::_build_process_env(QStringLiteral("powershell"), windows.platform(), {})
                     .contains(QStringLiteral("CHCP")));
}

// Numbers are truncated and clamped to 10..300, so 45.9 gives 45, 1000 gives 300, and zero or a
// negative gives 10. Strings count only when they hold a whole number after trimming. Anything
// else, such as '45.5', null or an array, gives the 120 default, while a number string too large
// for an int still clamps to 300.
TEST(ShellChoice, TimeoutClamp)
{
    const std::pair<Json, int> cases[] = {
        {Json(5), 10}, {Json(1000), 300}, {Json(0), 10}, {Json(-7), 10}, {Json(45.9), 45},
        {Json("45"), 45}, {Json(" 60 "), 60}, {Json("abc"), 120}, {Json("45.5"), 120},
        {Json(), 120}, {Json::array(), 120}, {Json("99999999999999999999999"), 300},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(ShellRunner::_timeout_for(value), expected) << value.dump();
    }
}

// Encodings are tried in turn and the first that fits is kept: UTF-8 with any BOM dropped, then
// Windows-1251, then CP866, as the table's comments show. Empty input gives an empty string, and a
// lone lead byte of a two-byte UTF-8 sequence fails UTF-8 and falls through to the next encoding.
TEST(ShellOutputDecoding, FirstEncodingThatFits)
{
    const struct {
        QByteArray raw;
        QString expected;
    } cases[] = {
        {QByteArray(), QString()},
        {QByteArray("plain"), QStringLiteral("plain")},
        {QByteArray("\xEF\xBB\xBF" "bom"), QStringLiteral("bom")},
        {QStringLiteral("привет").toUtf8(), QStringLiteral("привет")},
        // Windows-1251 text of a Cyrillic console tool.
        {QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2"), QStringLiteral("Привет")},
        // 0x98 is undefined in Windows-1251, so CP866 decodes the text.
        {QByteArray("\x8f\xe0\xa8\x98"), QStringLiteral("ПриШ")},
        // Half of a two-byte UTF-8 character.
        {QByteArray("\xd0"), QStringLiteral("Р")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_shell_output(c.raw), c.expected) << c.raw.toHex().toStdString();
    }
}

}  // namespace
