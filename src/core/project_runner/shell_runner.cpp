/*
 * Runs a script from the assistant inside the project folder with a chosen shell. run_script picks
 * the shell, works out the time-out, checks the script against the directory-change and PowerShell
 * rules, and writes it with a shell-specific preamble to a private temporary file. _execute then
 * starts the shell with stdout and stderr sent to temporary log files. On each pass it forwards
 * new output, writes typed input, probes whether the tree waits for input, and checks for
 * cancellation and the deadline, ending the whole process tree when either one is hit. The Windows
 * path and shell rules are plain string functions driven by a ShellPlatform, so they behave the
 * same on any host.
 */
#include "core/project_runner/shell_runner.h"

#include "core/projects/project_scanner.h"

#include "core/project_runner/file_system_actions.h"
#include "core/project_runner/shell_output_decoding.h"
#include "core/project_runner/stdin_wait_probe.h"
#include "utils/logger.h"
#include "utils/private_temp_dir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QString kTempFolderName = QStringLiteral("zentrova-shell");
// Each pass of the run loop waits up to this long for the shell to end, so output, input and
// cancellation are checked about ten times a second.
constexpr int kPollIntervalMs = 100;
// Passes without output or typed input before the first look at whether the
// script waits for input, and between two looks after it.
constexpr int kStdinProbeQuietPasses = 3;
// With these two values the probe looks after 3 quiet passes and then at passes 8, 13, 18 and so
// on.
constexpr int kStdinProbeEveryPasses = 5;
// The grace a stopped tree gets after SIGTERM or terminate() before it is killed by force.
constexpr int kTerminateWaitMs = 2000;
// The longest wait for taskkill to finish ending the tree.
constexpr int kTaskkillWaitMs = 5000;
// The wait for the shell to be reaped after SIGKILL.
constexpr int kReapWaitMs = 1000;
// The pause between checks on whether a signalled group still exists.
constexpr int kGroupPollMs = 20;
// At most eight grace periods are waited out at the same time; further stops wait in the pool's
// queue.
constexpr int kStopPoolThreads = 8;

// Tried in this order when the user names pwsh, and first among the defaults on Windows; the
// %LOCALAPPDATA% entry is expanded against the environment before use.
const QStringList kPwshPlaces = {
    QStringLiteral("C:\\Program Files\\PowerShell\\7\\pwsh.exe"),
    QStringLiteral("C:\\Program Files\\PowerShell\\7-preview\\pwsh.exe"),
    QStringLiteral("%LOCALAPPDATA%\\Microsoft\\WindowsApps\\pwsh.exe"),
};
const QString kWindowsPowerShellPlace =
    QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
// Used both for the name "cmd" and as a default on Windows.
const QString kCmdPlace = QStringLiteral("C:\\Windows\\System32\\cmd.exe");
// Git's bash places, tried after the PowerShell and cmd places when no shell is preferred on
// Windows.
const QStringList kGitBashPlaces = {
    QStringLiteral("C:\\Program Files\\Git\\usr\\bin\\bash.exe"),
    QStringLiteral("C:\\Program Files\\Git\\bin\\bash.exe"),
    QStringLiteral("C:\\Program Files (x86)\\Git\\usr\\bin\\bash.exe"),
    QStringLiteral("C:\\Program Files (x86)\\Git\\bin\\bash.exe"),
};
// Tried after $SHELL on other systems, each bash place before any sh place.
const QStringList kNixPlaces = {
    QStringLiteral("/bin/bash"), QStringLiteral("/usr/bin/bash"),
    QStringLiteral("/bin/sh"), QStringLiteral("/usr/bin/sh"),
};

// Lines that match one of these exactly, after trimming and lowercasing, are dropped from cmd and
// PowerShell scripts.
const QStringList kStrictModeLines = {
    QStringLiteral("set -e"), QStringLiteral("set -eu"),
    QStringLiteral("set -o pipefail"), QStringLiteral("set -euo pipefail"),
};

// Bash scripts stop at the first failing command and at a failure anywhere in a pipeline. The
// interpreter line is written even though _build_cmd passes the file to the shell directly.
const char kBashPreamble[] = "#!/usr/bin/env bash\nset -e\nset -o pipefail\n\n";
// Debian's sh (dash) stops a script at "set -o pipefail" as an illegal
// option; the option is taken only where the shell knows it.
const char kPosixShPreamble[] =
    "#!/usr/bin/env bash\nset -e\n(set -o pipefail) 2>/dev/null && set -o pipefail\n\n";
// Turns off command echo and switches the console code page with chcp before the script's own
// lines run.
const char kCmdPreamble[] = "@echo off\nchcp 65001 >nul\n";
// Makes errors stop the script and sets console input and output to UTF-8. Read-Host is replaced
// by a version that prints the prompt on stdout and reads raw bytes from standard input up to a
// line feed, dropping carriage returns. A line that begins with the __ZV_B64__: marker is
// base64-decoded after the marker's 11 characters are skipped.
const char kPowerShellPreamble[] =
    "$ErrorActionPreference = 'Stop'\n"
    "[Console]::InputEncoding = [System.Text.UTF8Encoding]::new($false)\n"
    "[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false)\n"
    "$OutputEncoding = [Console]::OutputEncoding\n"
    "function global:Read-Host {\n"
    "    param([Parameter(Position=0)][string]$Prompt)\n"
    "    if ($Prompt) { [Console]::Out.WriteLine($Prompt) }\n"
    "    $stdin = [Console]::OpenStandardInput()\n"
    "    $bytes = [System.Collections.Generic.List[byte]]::new()\n"
    "    while ($true) {\n"
    "        $b = $stdin.ReadByte()\n"
    "        if ($b -lt 0) { break }\n"
    "        if ($b -eq 10) { break }\n"
    "        if ($b -ne 13) { [void]$bytes.Add([byte]$b) }\n"
    "    }\n"
    "    $line = [System.Text.UTF8Encoding]::new($false).GetString($bytes.ToArray())\n"
    "    if ($line.StartsWith('__ZV_B64__:')) {\n"
    "        $encoded = $line.Substring(11)\n"
    "        return [System.Text.UTF8Encoding]::new($false).GetString([Convert]::FromBase64String($encoded))\n"
    "    }\n"
    "    return $line\n"
    "}\n";

// A start failure because the shell program or the project folder is gone.
class ShellFileNotFound : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Directory changes to absolute Windows places ("C:\..." or "\\server"),
// the only ones that can leave the project folder unnoticed.
const QRegularExpression& absolute_location_change_re()
{
    // Matches a directory change at the start of a line, with an optional -LiteralPath or -Path.
    // Group 2 is a quoted target (closed by the same quote) and group 3 a bare target that ends at
    // whitespace, ;, & or |. For example `cd "C:\work dir"` gives group 2 "C:\work dir", and `cd
    // C:\tmp; ls` gives group 3 "C:\tmp". A relative `cd src` does not match.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(?:Set-Location|cd|chdir|pushd)\b(?:\s+-(?:LiteralPath|Path))?\s+)"
                       R"((?:(["'])((?:[A-Za-z]:[\\/]|\\\\)[^\n]*?)\1|((?:[A-Za-z]:[\\/]|\\\\)[^\s;&|]*)))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return re;
}

// --- Windows path rules as plain text operations ---

bool win_is_sep(QChar ch)
{
    return ch == u'/' || ch == u'\\';
}

bool win_has_drive(const QString& path)
{
    // Only an ASCII letter counts as a drive, and "C:" alone has a drive without being absolute.
    return path.size() >= 2 && path[1] == u':'
           && ((path[0] >= u'a' && path[0] <= u'z') || (path[0] >= u'A' && path[0] <= u'Z'));
}

bool win_is_absolute(const QString& path)
{
    // "C:\x" and "C:/x" are absolute, but "C:x" is drive-relative and is not. Without a drive,
    // only a leading pair of separators (\\server) counts, so "\x" is not absolute.
    if (win_has_drive(path)) {
        return path.size() >= 3 && win_is_sep(path[2]);
    }
    return path.size() >= 2 && win_is_sep(path[0]) && win_is_sep(path[1]);
}

QString win_basename(const QString& path)
{
    // The cut is the last separator, or the drive colon at index 1. So "C:\a\b" gives "b",
    // "C:pwsh.exe" gives "pwsh.exe", and a path with neither is returned whole.
    qsizetype cut = -1;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (win_is_sep(path[i]) || (i == 1 && path[i] == u':')) {
            cut = i;
        }
    }
    return path.mid(cut + 1);
}

// The path with "\" separators, "." and ".." segments resolved and repeated
// separators collapsed; the drive (or "\\server") stays in front.
QString win_normpath(const QString& path)
{
    // For example "C:/a/./b/../c//d" becomes "C:\a\c\d", the relative "..\x" stays "..\x", and the
    // rooted "\..\x" becomes "\x".
    QString prefix;
    QString rest = path;
    if (win_has_drive(path)) {
        prefix = path.left(2);
        rest = path.mid(2);
    } else if (path.size() >= 2 && win_is_sep(path[0]) && win_is_sep(path[1])) {
        prefix = QStringLiteral("\\\\");
        rest = path.mid(2);
    }
    const bool rooted = !rest.isEmpty() && win_is_sep(rest[0]);
    QStringList parts;
    for (const QString& part : rest.split(QRegularExpression(QStringLiteral(R"([\\/]+)")), Qt::SkipEmptyParts)) {
        if (part == u".") {
            continue;
        }
        if (part == u"..") {
            // ".." removes the last real segment. A leading ".." is kept only in a relative path,
            // so "../.." stays "..\.." and a rooted path never climbs above its root.
            if (!parts.isEmpty() && parts.last() != u"..") {
                parts.removeLast();
            } else if (!rooted) {
                parts.append(part);
            }
            continue;
        }
        parts.append(part);
    }
    return prefix + (rooted ? QStringLiteral("\\") : QString()) + parts.join(u'\\');
}

// %NAME%, $NAME and ${NAME} replaced by the variable's value when it is set.
QString win_expand_vars(const QString& text, const ShellPlatform& platform)
{
    // Variables that are unset or empty keep their original text, so "%NOPE%\x" comes back
    // unchanged.
    static const QRegularExpression re(QStringLiteral(R"(%([^%]+)%|\$\{([^}]+)\}|\$([A-Za-z0-9_]+))"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        QString name = match.captured(1);
        if (name.isEmpty()) {
            name = match.captured(2);
        }
        if (name.isEmpty()) {
            name = match.captured(3);
        }
        const QString value = platform.env(name);
        out += value.isEmpty() ? match.captured(0) : value;
        last = match.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// Windows paths compare without regard to case, so both sides of a comparison go through here.
QString win_normcase(const QString& path)
{
    return win_normpath(path).toLower();
}

// Whitespace is trimmed only before the quotes are removed, so spaces inside the quotes stay in
// the result.
QString strip_candidate(const QString& text)
{
    QString value = text.trimmed();
    while (value.startsWith(u'"')) {
        value.remove(0, 1);
    }
    while (value.endsWith(u'"')) {
        value.chop(1);
    }
    return value;
}

// Plain sh and dash get the preamble that tests pipefail before turning it on.
bool is_plain_posix_sh(const QString& shell_path)
{
    const QString name = win_basename(shell_path).toLower();
    return name == u"sh" || name == u"dash" || name == u"sh.exe";
}

// Fixed install places exist only for the three Windows shell names; any other name has none.
QStringList known_places(const QString& name, const ShellPlatform& platform)
{
    if (name == u"pwsh") {
        QStringList places;
        for (const QString& place : kPwshPlaces) {
            places << win_expand_vars(place, platform);
        }
        return places;
    }
    if (name == u"powershell") {
        return {kWindowsPowerShellPlace};
    }
    if (name == u"cmd") {
        return {kCmdPlace};
    }
    return {};
}

// A known name and its .exe form, so "bash" also tries "bash.exe". A name that already ends in
// .exe is not in the list and gets no aliases.
QStringList aliases_of(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("bash"), QStringLiteral("sh"), QStringLiteral("zsh"),
        QStringLiteral("cmd"), QStringLiteral("powershell"), QStringLiteral("pwsh"),
    };
    if (!names.contains(name)) {
        return {};
    }
    return {name, name + QStringLiteral(".exe")};
}

// Empty values and duplicates are skipped, so the first position of a candidate wins.
void append_unique(QStringList& list, const QString& value)
{
    if (!value.isEmpty() && !list.contains(value)) {
        list.append(value);
    }
}

// --- live output ---

// Where one output file has been read up to, and the bytes read but not
// yet handed over. Only whole lines are handed over while the shell runs,
// so that a multi-byte character is never cut in two; a partial line that
// stays unfinished for a pass (a prompt waiting for input) goes out as far
// as its last whole character.
struct OutputCursor {
    // Passed to the output callback as the stream's name.
    QString stream_name;
    QString path;
    // How many bytes of the file have been consumed so far, whether handed over or still pending.
    qint64 offset = 0;
    // Bytes already read but held back until a line or a character is complete.
    QByteArray pending;
    int quiet_passes = 0;  // passes without new bytes while some are pending
};

// How long the cut end of a multi-byte character may wait for its rest
// before it is handed over as it is (output that is not UTF-8 at all).
constexpr int kMaxQuietPasses = 5;

// Hands the stream's new output to `callback`; answers whether any arrived.
bool pump_output(OutputCursor& cursor, const ShellOutputCallback& callback, bool final_pass)
{
    // Without a callback the file is never read here; the final text is still read from the whole
    // file after the run.
    if (!callback) {
        return false;
    }
    auto [bytes, offset] = ShellRunner::_read_incremental_text_file(cursor.path, cursor.offset);
    cursor.offset = offset;
    // A pass is stalled when it added no new bytes.
    const bool stalled = bytes.isEmpty();
    cursor.pending += bytes;
    if (cursor.pending.isEmpty()) {
        return false;
    }
    // Counts stalled passes in a row while bytes are pending; any new byte resets it to zero.
    cursor.quiet_passes = stalled ? cursor.quiet_passes + 1 : 0;
    qsizetype cut = 0;
    // Suppose pending is "ab\ncd" after new bytes arrive: "ab\n" goes out and "cd" waits. If the
    // next pass adds nothing, "cd" goes out up to its last whole character. After more than
    // kMaxQuietPasses stalled passes, or on the final pass, everything goes out, including a cut
    // character.
    if (final_pass || cursor.quiet_passes > kMaxQuietPasses) {
        cut = cursor.pending.size();
    } else if (stalled) {
        cut = utf8_complete_prefix_length(cursor.pending);
    } else {
        // lastIndexOf gives -1 when there is no line feed, so the cut is 0 and nothing is handed
        // over.
        cut = cursor.pending.lastIndexOf('\n') + 1;
    }
    if (cut > 0) {
        const QString text = ShellRunner::_decode_text(cursor.pending.left(cut));
        cursor.pending.remove(0, cut);
        callback(cursor.stream_name, text);
    }
    // Reports whether new bytes arrived, not whether any were handed over; the input-wait probe
    // uses this as its sign of activity.
    return !stalled;
}

bool host_is_windows()
{
    return ShellPlatform::host().windows;
}

#ifdef Q_OS_UNIX
// Signal 0 only tests, and a negative id names the whole group. EPERM means the group exists but
// may not be signalled, which still counts as alive.
bool group_alive(pid_t group)
{
    return ::kill(-group, 0) == 0 || errno == EPERM;
}

// Where the grace periods of stopped groups are waited out, so that the
// thread that asked for the stop goes on at once. At exit the pool waits
// for the last one, so no group is left running past its grace period.
QThreadPool& stop_pool()
{
    // A subclass, so that the name and thread limit are set once when the static pool is built.
    struct StopPool : QThreadPool {
        StopPool()
        {
            setObjectName(QStringLiteral("process-group-stops"));
            setMaxThreadCount(kStopPoolThreads);
        }
    };
    static StopPool pool;
    return pool;
}
#endif

// The file stays on disk after the QTemporaryFile object is gone, so QProcess can open it by name
// for the shell; _execute's cleanup deletes it.
QString create_output_file(const QString& folder, const QString& suffix)
{
    QTemporaryFile file(folder + QStringLiteral("/XXXXXXXXXX") + suffix);
    file.setAutoRemove(false);
    if (!file.open()) {
        throw std::runtime_error(QStringLiteral("Cannot create %1 in %2: %3")
                                     .arg(suffix, folder, file.errorString()).toStdString());
    }
    return file.fileName();
}

}  // namespace

// ---------------------------------------------------------------------------
// Shell choice and script files

QString ShellRunner::_resolve_shell_candidate(const QString& candidate, const ShellPlatform& platform)
{
    // A quoted or padded candidate is stripped first, and nothing at all gives empty.
    const QString value = strip_candidate(candidate);
    if (value.isEmpty()) {
        return {};
    }
    // An absolute path is taken directly only when the file exists. A bare name, a relative path
    // or a missing absolute file goes to find_executable instead.
    const bool absolute = platform.windows ? win_is_absolute(value) : value.startsWith(u'/');
    if (absolute && platform.file_exists(value)) {
        return value;
    }
    return platform.find_executable(value);
}

QStringList ShellRunner::_preferred_candidates(const QString& preferred, const ShellPlatform& platform)
{
    const QString value = strip_candidate(preferred);
    if (value.isEmpty()) {
        return {};
    }
    QStringList candidates{value};
    // The lowercased base name decides the extra candidates. For "pwsh" the list is "pwsh", then
    // the three pwsh places, then "pwsh.exe". For "C:\Tools\pwsh.exe" the name is "pwsh.exe",
    // which has no places or aliases, so only the path itself is tried.
    const QString name = (platform.windows ? win_basename(value) : value.mid(value.lastIndexOf(u'/') + 1)).toLower();
    if (platform.windows) {
        for (const QString& place : known_places(name, platform)) {
            append_unique(candidates, place);
        }
    }
    for (const QString& alias : aliases_of(name)) {
        append_unique(candidates, alias);
        if (platform.windows) {
            for (const QString& place : known_places(alias, platform)) {
                append_unique(candidates, place);
            }
        }
    }
    return candidates;
}

QString ShellRunner::detect_shell(const std::optional<QString>& preferred, const ShellPlatform& platform)
{
    // A preference containing only spaces counts as none. With a real preference only its own
    // candidates are tried, so a named shell that cannot be found gives empty instead of the
    // default.
    if (preferred && !preferred->trimmed().isEmpty()) {
        for (const QString& candidate : _preferred_candidates(*preferred, platform)) {
            const QString resolved = _resolve_shell_candidate(candidate, platform);
            if (!resolved.isEmpty()) {
                return resolved;
            }
        }
        return {};
    }
    // On Windows the order is the pwsh places, Windows PowerShell, cmd, the Git bash places,
    // $SHELL, then bash. Elsewhere it is $SHELL, the four fixed places, bash, then sh.
    QStringList candidates;
    if (platform.windows) {
        candidates << known_places(QStringLiteral("pwsh"), platform) << kWindowsPowerShellPlace << kCmdPlace
                   << kGitBashPlaces;
    }
    append_unique(candidates, platform.env(QStringLiteral("SHELL")));
    if (!platform.windows) {
        candidates << kNixPlaces;
    }
    candidates << QStringLiteral("bash");
    if (!platform.windows) {
        candidates << QStringLiteral("sh");
    }
    for (const QString& candidate : candidates) {
        const QString resolved = _resolve_shell_candidate(candidate, platform);
        if (!resolved.isEmpty()) {
            return resolved;
        }
    }
    return {};
}

QString ShellRunner::_classify_shell_kind(const QString& shell_path, const ShellPlatform& platform)
{
    // On other systems every shell, zsh and sh included, is treated as the bash kind.
    if (!platform.windows) {
        return _SHELL_KIND_BASH;
    }
    const QString name = win_basename(shell_path).toLower();
    if (name == u"cmd" || name == u"cmd.exe") {
        return _SHELL_KIND_CMD;
    }
    if (name == u"pwsh" || name == u"powershell" || name == u"pwsh.exe" || name == u"powershell.exe") {
        return _SHELL_KIND_POWERSHELL;
    }
    // Only a bash inside a WindowsApps folder counts as WSL. Slashes are turned into backslashes
    // and the text lowercased first, so a path written with "/" matches too, while Git's bash
    // stays plain bash.
    if ((name == u"bash" || name == u"bash.exe")
        && QString(shell_path).replace(u'/', u'\\').toLower().contains(QStringLiteral("\\windowsapps\\bash.exe"))) {
        return _SHELL_KIND_WSL_BASH;
    }
    return _SHELL_KIND_BASH;
}

bool ShellRunner::_is_absolute_path_inside_project(const QString& target, const QString& project_dir,
                                                   const ShellPlatform& platform)
{
    // On other systems no target counts as inside, so every match of the directory-change pattern
    // is refused there.
    if (!platform.windows) {
        return false;
    }
    // Both sides are expanded, normalised and lowercased. With project "C:\Work\App", the target
    // "c:/work/app/src" becomes "c:\work\app\src", which starts with "c:\work\app\" and is inside.
    // "C:\Work\AppOld" lacks that trailing separator and is outside.
    const QString folder = win_normcase(win_expand_vars(project_dir, platform));
    const QString place = win_normcase(win_expand_vars(target, platform));
    if (!win_is_absolute(folder) || !win_is_absolute(place)) {
        return false;
    }
    if (place == folder) {
        return true;
    }
    const QString prefix = folder.endsWith(u'\\') ? folder : folder + u'\\';
    return place.startsWith(prefix);
}

std::optional<QString> ShellRunner::validate_script_contract(const QString& project_dir,
                                                             const QString& script_content,
                                                             const QString& shell_path,
                                                             const ShellPlatform& platform)
{
    // The first target outside the project ends the check with a refusal; targets inside the
    // project are let through.
    auto it = absolute_location_change_re().globalMatch(script_content);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Group 2 holds a quoted target and group 3 a bare one.
        const QString target = (match.hasCaptured(2) ? match.captured(2) : match.captured(3)).trimmed();
        if (target.isEmpty() || _is_absolute_path_inside_project(target, project_dir, platform)) {
            continue;
        }
        return QStringLiteral(
                   "run_shell_script refused: the script tries to change directory to an absolute path "
                   "outside the current project (%1). The shell already runs in the project directory; "
                   "retry without cd/Set-Location and use relative paths.")
            .arg(target);
    }
    // Applies only to Windows PowerShell (powershell.exe), not pwsh. Any "&&" anywhere in the text
    // refuses, even one inside a string.
    if (platform.windows && _classify_shell_kind(shell_path, platform) == _SHELL_KIND_POWERSHELL
        && win_basename(shell_path).toLower() == u"powershell.exe"
        && script_content.contains(QStringLiteral("&&"))) {
        return QStringLiteral(
            "run_shell_script refused: Windows PowerShell does not support bash-style `&&` command "
            "chains. Retry using separate PowerShell lines or semicolons.");
    }
    return std::nullopt;
}

QString ShellRunner::_normalize_script_for_shell(const QString& script, const QString& shell_kind)
{
    // Line endings are made LF, leading blank lines are dropped, and one leading interpreter line
    // is removed, because the preamble starts the file.
    QStringList lines = QString(script).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty()) {
        lines.removeFirst();
    }
    if (!lines.isEmpty() && lines.first().startsWith(QStringLiteral("#!"))) {
        lines.removeFirst();
    }
    if (shell_kind == _SHELL_KIND_POWERSHELL || shell_kind == _SHELL_KIND_CMD) {
        // Only exact matches go, so a line like "set -e # stop early" stays in the script.
        lines.removeIf([](const QString& line) { return kStrictModeLines.contains(line.trimmed().toLower()); });
    }
    // Newlines left at either end are trimmed; _script_file_bytes adds back exactly one at the
    // end.
    QString joined = lines.join(u'\n');
    while (joined.startsWith(u'\n')) {
        joined.remove(0, 1);
    }
    while (joined.endsWith(u'\n')) {
        joined.chop(1);
    }
    return joined;
}

QByteArray ShellRunner::_script_file_bytes(const QString& content, const QString& shell_kind,
                                           const QString& shell_path)
{
    QByteArray bytes;
    if (shell_kind == _SHELL_KIND_POWERSHELL) {
        bytes += "\xEF\xBB\xBF";
        bytes += kPowerShellPreamble;
    } else if (shell_kind == _SHELL_KIND_CMD) {
        bytes += kCmdPreamble;
    } else if (is_plain_posix_sh(shell_path)) {
        bytes += kPosixShPreamble;
    } else {
        bytes += kBashPreamble;
    }
    bytes += _normalize_script_for_shell(content, shell_kind).toUtf8();
    // Makes sure the script's last line ends with a line feed.
    bytes += '\n';
    return bytes;
}

QString ShellRunner::_temp_dir()
{
    return private_temp_dir(kTempFolderName);
}

QString ShellRunner::_write_tmp_script(const QString& /*project_dir*/, const QString& content,
                                       const QString& shell_kind, const QString& shell_path)
{
    // The extension matches the shell kind, because cmd and PowerShell decide how to run a file
    // from its extension.
    const QString suffix = shell_kind == _SHELL_KIND_CMD          ? QStringLiteral(".cmd")
                           : shell_kind == _SHELL_KIND_POWERSHELL ? QStringLiteral(".ps1")
                                                                  : QStringLiteral(".sh");
    // Created exclusively (O_EXCL) under a name nobody can guess beforehand.
    QTemporaryFile file(_temp_dir() + QStringLiteral("/XXXXXXXXXX") + suffix);
    // The file outlives this object; run_script deletes it with _cleanup after the run.
    file.setAutoRemove(false);
    if (!file.open()) {
        throw std::runtime_error(
            QStringLiteral("Cannot create a script file: %1").arg(file.errorString()).toStdString());
    }
    const QByteArray bytes = _script_file_bytes(content, shell_kind, shell_path);
    // A short write or failed flush removes the file before throwing, so no half-written script is
    // left behind.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.remove();
        throw std::runtime_error(QStringLiteral("Cannot write the script file: %1").arg(error).toStdString());
    }
    file.close();
    // Execute permission only matters to shells that run the file directly;
    // a failure here changes nothing for the run.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return file.fileName();
}

QStringList ShellRunner::_build_cmd(const QString& shell_path, const QString& script_path,
                                    const QString& project_dir, const ShellPlatform& platform)
{
    // On other systems the shell is handed the file directly, so the interpreter line in the
    // preamble is not used.
    if (!platform.windows) {
        return {shell_path, script_path};
    }
    const QString kind = _classify_shell_kind(shell_path, platform);
    if (kind == _SHELL_KIND_CMD) {
        // /d skips cmd's AutoRun commands, and /c runs the file and then exits.
        return {shell_path, QStringLiteral("/d"), QStringLiteral("/c"), script_path};
    }
    if (kind == _SHELL_KIND_POWERSHELL) {
        // No banner, no profile, and the execution policy bypassed for this process only, so a
        // .ps1 file runs without signing.
        return {shell_path, QStringLiteral("-NoLogo"), QStringLiteral("-NoProfile"),
                QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"), QStringLiteral("-File"),
                script_path};
    }
    // Bash on Windows (Git or WSL) runs as a login shell that changes to the project in its own
    // path form and then runs the script. For example, with WSL, project "C:\Work\App" gives cd
    // "/mnt/c/Work/App".
    return {shell_path, QStringLiteral("-lc"),
            QStringLiteral("cd \"%1\" && bash \"%2\"")
                .arg(_to_shell_path(project_dir, kind, platform), _to_shell_path(script_path, kind, platform))};
}

QString ShellRunner::_to_shell_path(const QString& path, const QString& shell_kind, const ShellPlatform& platform)
{
    if (!platform.windows) {
        return path;
    }
    // The path is normalised first, so mixed separators and ".." segments are resolved before
    // conversion.
    const QString absolute = win_normpath(path);
    const bool has_drive = win_has_drive(absolute);
    const QString drive = has_drive ? absolute.left(1).toLower() : QString();
    const QString rest = QString(has_drive ? absolute.mid(2) : absolute).replace(u'\\', u'/');
    // WSL paths are built by hand under /mnt, with the drive letter lowercased; cygpath is never
    // asked.
    if (shell_kind == _SHELL_KIND_WSL_BASH) {
        return has_drive ? QStringLiteral("/mnt/") + drive + rest : rest;
    }
    // For other bash kinds cygpath's answer is preferred when it gives one.
    if (platform.cygpath) {
        const QString converted = platform.cygpath(absolute);
        if (!converted.isEmpty()) {
            return converted;
        }
    }
    // Without cygpath, "C:\Work\App" becomes "/c/Work/App"; a path with no drive only has its
    // separators turned into "/".
    return has_drive ? u'/' + drive + rest : rest;
}

// ---------------------------------------------------------------------------
// Runs

int ShellRunner::_timeout_for(const Json& timeout_seconds)
{
    // Integers are used as they are, and true and false become 1 and 0. Floats are cut toward
    // zero, so 2.9 becomes 2. Text counts only when it is an optional sign followed by digits.
    // Null, arrays, objects, "1.5" and non-finite numbers give DEFAULT_TIMEOUT, and every other
    // value is clamped to the MIN_TIMEOUT to MAX_TIMEOUT range.
    std::optional<long long> value;
    if (timeout_seconds.is_number_integer()) {
        value = timeout_seconds.get<long long>();
    } else if (timeout_seconds.is_boolean()) {
        value = timeout_seconds.get<bool>() ? 1 : 0;
    } else if (timeout_seconds.is_number_float()) {
        const double number = timeout_seconds.get<double>();
        if (std::isfinite(number) && std::abs(number) < 1e15) {
            // The 1e15 bound keeps the cast within the range of long long.
            value = static_cast<long long>(number);  // cut toward zero
        }
    } else if (timeout_seconds.is_string()) {
        static const QRegularExpression whole(QStringLiteral(R"(^\s*[+-]?\d+\s*$)"));
        const QString text = QString::fromStdString(timeout_seconds.get<std::string>());
        if (whole.match(text).hasMatch()) {
            bool ok = false;
            const qlonglong parsed = text.trimmed().toLongLong(&ok);
            // The digits were already checked, so toLongLong fails only on overflow; the sign then
            // picks the end of the range, so a huge negative number gives MIN_TIMEOUT.
            value = ok ? parsed : (text.contains(u'-') ? MIN_TIMEOUT : MAX_TIMEOUT);
        }
    }
    if (!value) {
        return DEFAULT_TIMEOUT;
    }
    return static_cast<int>(std::clamp<long long>(*value, MIN_TIMEOUT, MAX_TIMEOUT));
}

QProcessEnvironment ShellRunner::_build_process_env(const QString& shell_kind, const ShellPlatform& platform,
                                                    const QProcessEnvironment& base)
{
    QProcessEnvironment env = base;
    // Only fills in names the base environment lacks, so a LANG or PYTHONIOENCODING the user
    // already has is kept.
    const auto set_default = [&env](const QString& name, const QString& value) {
        if (!env.contains(name)) {
            env.insert(name, value);
        }
    };
    // Child Python interpreters read and write UTF-8, whatever the console.
    set_default(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    set_default(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    if (!platform.windows) {
        set_default(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        set_default(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    } else if (shell_kind == _SHELL_KIND_CMD) {
        set_default(QStringLiteral("CHCP"), QStringLiteral("65001"));
    }
    return env;
}

QStringList ShellRunner::_taskkill_args(qint64 pid)
{
    // /T ends the whole tree under the process, and /F forces it.
    return {QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/T"), QStringLiteral("/F")};
}

void ShellRunner::_isolate_process_group(QProcess& process, bool show_console)
{
#ifdef Q_OS_UNIX
    Q_UNUSED(show_console);
    // setsid runs in the child before the shell starts, so the shell leads a new session and
    // process group whose id equals its pid. The stop functions signal that group.
    process.setChildProcessModifier([] { ::setsid(); });
#endif
#ifdef Q_OS_WIN
    // Each shell on Windows gets its own process group. A console window appears only when
    // show_console is set; otherwise the shell runs with no window and hidden.
    process.setCreateProcessArgumentsModifier([show_console](QProcess::CreateProcessArguments* args) {
        args->flags |= CREATE_NEW_PROCESS_GROUP;
        if (show_console) {
            args->flags |= CREATE_NEW_CONSOLE;
        } else {
            args->flags |= CREATE_NO_WINDOW;
            args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
            args->startupInfo->wShowWindow = SW_HIDE;
        }
    });
#endif
}

void ShellRunner::_terminate_process_tree(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
#ifdef Q_OS_UNIX
    // The shell leads a session of its own, so its id is also the id of the
    // group that holds every process it started.
    const auto group = static_cast<pid_t>(process.processId());
    // When signalling the group fails, the shell alone is signalled.
    if (::kill(-group, SIGTERM) != 0) {
        ::kill(group, SIGTERM);
    }
    // One deadline covers both the wait for the shell and the wait for the rest of its group, so
    // the whole grace is at most kTerminateWaitMs before SIGKILL.
    QDeadlineTimer deadline(kTerminateWaitMs);
    process.waitForFinished(static_cast<int>(deadline.remainingTime()));
    while (group_alive(group) && !deadline.hasExpired()) {
        QThread::msleep(kGroupPollMs);
    }
    // Whatever survived the grace, the shell or any other member of its group, is killed by force,
    // and the shell is then reaped.
    if (process.state() != QProcess::NotRunning || group_alive(group)) {
        ::kill(-group, SIGKILL);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kReapWaitMs);
        }
    }
#else
    // On Windows, taskkill ends the tree by force with its output discarded. If the shell still
    // runs after that, terminate() is tried, and after the grace it is killed.
    QProcess taskkill;
    taskkill.setStandardOutputFile(QProcess::nullDevice());
    taskkill.setStandardErrorFile(QProcess::nullDevice());
    taskkill.start(QStringLiteral("taskkill"), _taskkill_args(process.processId()));
    taskkill.waitForFinished(kTaskkillWaitMs);
    if (process.waitForFinished(0) || process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (process.waitForFinished(kTerminateWaitMs)) {
        return;
    }
    process.kill();
#endif
}

// Unlike _terminate_process_tree, this returns at once: the grace and any SIGKILL happen on the
// stop pool.
void ShellRunner::_end_process_tree(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
#ifdef Q_OS_UNIX
    const auto leader = static_cast<pid_t>(process.processId());
    if (leader <= 0) {
        // Not started yet: a signal to 0 would reach this program's own group.
        return;
    }
    // The group when the shell leads one (it always should), else the shell.
    const pid_t target = ::kill(-leader, SIGTERM) == 0 ? -leader : leader;
    if (target == leader) {
        ::kill(leader, SIGTERM);
    }
    // The lambda keeps its own copy of the target, which may be a pid or a negative group id, and
    // signal 0 tests whichever it is.
    stop_pool().start([target] {
        const auto alive = [target] { return ::kill(target, 0) == 0 || errno == EPERM; };
        const QDeadlineTimer deadline(kTerminateWaitMs);
        while (alive() && !deadline.hasExpired()) {
            QThread::msleep(kGroupPollMs);
        }
        if (alive()) {
            ::kill(target, SIGKILL);
        }
    });
#else
    // taskkill ends the whole tree by force; nobody needs to wait for it.
    if (!QProcess::startDetached(QStringLiteral("taskkill"), _taskkill_args(process.processId()))) {
        // If taskkill cannot even be started, only the shell itself is killed.
        process.kill();
    }
#endif
}

// Any failure returns the offset unchanged, so the next pass tries again from the same place; a
// successful read goes to the current end of the file.
std::pair<QByteArray, qint64> ShellRunner::_read_incremental_text_file(const QString& path, qint64 offset)
{
    if (path.isEmpty()) {
        return {{}, offset};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return {{}, offset};
    }
    const QByteArray bytes = file.readAll();
    return {bytes, offset + bytes.size()};
}

QString ShellRunner::_decode_text(const QByteArray& raw)
{
    return decode_shell_output(raw);
}

// A missing or unreadable file gives empty text, and the result is trimmed, so output that is only
// whitespace adds no STDOUT or STDERR block.
QString ShellRunner::_read_text_file(const QString& path)
{
    if (path.isEmpty()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return _decode_text(file.readAll()).trimmed();
}

// Empty paths are skipped, since script_path is still empty when no script was written.
void ShellRunner::_cleanup(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (!path.isEmpty()) {
            QFile::remove(path);
        }
    }
}

ShellExecutionResult ShellRunner::_execute(const QString& shell_path, const QString& script_path,
                                           const QString& project_dir, int timeout, bool show_console,
                                           const CancelEventPtr& cancel_event,
                                           const ShellOutputCallback& output_callback,
                                           const ShellInputReader& input_reader,
                                           const ShellInputWaitCallback& input_wait)
{
    const QStringList cmd = _build_cmd(shell_path, script_path, project_dir);
    const QString kind = _classify_shell_kind(shell_path);
    const QString folder = _temp_dir();

    QStringList output_files;
    // The destructor removes the log files on every way out, including a throw from the second
    // create_output_file or from a failed start.
    struct Cleanup {
        QStringList& files;
        ~Cleanup() { ShellRunner::_cleanup(files); }
    } cleanup{output_files};
    output_files << create_output_file(folder, QStringLiteral(".stdout.log"));
    output_files << create_output_file(folder, QStringLiteral(".stderr.log"));
    OutputCursor out{QStringLiteral("stdout"), output_files[0], 0, {}, 0};
    OutputCursor err{QStringLiteral("stderr"), output_files[1], 0, {}, 0};

    QProcess process;
    process.setProgram(cmd.first());
    process.setArguments(cmd.mid(1));
    process.setWorkingDirectory(project_dir);
    // Output goes straight into files, and live output is read back from them by offset on each
    // pass.
    process.setStandardOutputFile(out.path);
    process.setStandardErrorFile(err.path);
    process.setProcessEnvironment(_build_process_env(kind));
    if (!input_reader) {
        // Nobody can type: a script that reads its input gets end-of-file
        // at once instead of waiting for the time-out.
        process.setStandardInputFile(QProcess::nullDevice());
    }
    // Must come before start(), because these modifiers only act while the process is being
    // created.
    _isolate_process_group(process, show_console);

    process.start();
    // A failed start is put down to a missing shell program, then a missing project folder, then
    // any other cause. The first two become "run_shell_script failed:" lines without a logged
    // warning.
    if (!process.waitForStarted()) {
        if (!QFileInfo::exists(cmd.first())) {
            throw ShellFileNotFound(QStringLiteral("No such file or directory: '%1'").arg(cmd.first()).toStdString());
        }
        if (!QFileInfo(project_dir).isDir()) {
            throw ShellFileNotFound(QStringLiteral("No such file or directory: '%1'").arg(project_dir).toStdString());
        }
        throw std::runtime_error(process.errorString().toStdString());
    }

    // Both streams are pumped on every pass, because each result is taken before they are
    // combined.
    const auto emit_live_output = [&](bool final_pass) {
        const bool out_arrived = pump_output(out, output_callback, final_pass);
        const bool err_arrived = pump_output(err, output_callback, final_pass);
        return out_arrived || err_arrived;
    };
    // Returns whether anything was written.
    const auto flush_pending_input = [&] {
        if (!input_reader) {
            return false;
        }
        QStringList items;
        try {
            items = input_reader();
        } catch (...) {
            // A failing reader means no input this pass.
        }
        // Each item is a copy, so on Windows its LF can become CRLF: "yes\n" is written as
        // "yes\r\n".
        for (QString item : items) {
            if (host_is_windows()) {
                item.replace(u'\n', QStringLiteral("\r\n"));
            }
            if (process.write(item.toUtf8()) < 0) {
                // The shell has closed its input (or ended); typed text has
                // nowhere to go, which is no reason to abandon the run.
                log_warning(QStringLiteral("Typed input could not reach the shell"),
                            {{QStringLiteral("error"), process.errorString()}});
            }
        }
        if (!items.isEmpty()) {
            // A zero wait pushes the buffered bytes toward the shell without blocking the loop.
            process.waitForBytesWritten(0);
        }
        return !items.isEmpty();
    };
    std::optional<StdinWaitProbe> probe;
    // The probe is built only when someone can type and someone listens for input waits.
    if (input_reader && input_wait) {
        probe.emplace(process.processId());
    }
    int quiet_passes = 0;
    bool reading = false;
    // A program that prints nothing before it reads (`read x`) would wait
    // unseen until its time-out: once the output has gone quiet, the probe
    // looks at what the tree is doing now and then.
    const auto watch_input_wait = [&](bool active) {
        if (!probe || !probe->available()) {
            return;
        }
        // Activity resets the count to zero and reports "not reading" at once. Quiet passes ask
        // the probe at passes 3, 8, 13 and so on, and input_wait is called only when the answer
        // changes.
        quiet_passes = active ? 0 : quiet_passes + 1;
        bool now = reading;
        if (active) {
            now = false;
        } else if (quiet_passes == kStdinProbeQuietPasses
                   || (quiet_passes > kStdinProbeQuietPasses
                       && (quiet_passes - kStdinProbeQuietPasses) % kStdinProbeEveryPasses == 0)) {
            now = probe->reading();
        }
        if (now != reading) {
            reading = now;
            input_wait(reading);
        }
    };
    // The tree is ended before the last output is read, so the result holds everything the scripts
    // wrote. The exit code is always -1, and a stop that is not a cancel counts as a time-out.
    const auto stopped = [&](bool cancelled) {
        _terminate_process_tree(process);
        emit_live_output(true);
        ShellExecutionResult result;
        result.exit_code = -1;
        result.stdout_text = _read_text_file(out.path);
        result.stderr_text = _read_text_file(err.path);
        result.cancelled = cancelled;
        result.timed_out = !cancelled;
        return result;
    };

    // The deadline starts only after the shell has started.
    const QDeadlineTimer deadline{std::chrono::seconds(timeout)};
    while (true) {
        const bool output_arrived = emit_live_output(false);
        const bool input_written = flush_pending_input();
        watch_input_wait(output_arrived || input_written);
        // Output and input are handled before these checks, so what arrived just before a stop is
        // still handed over. Cancel wins over the time-out, and both are checked before the
        // shell's end, so a shell that ended in the pass where the deadline passed still counts as
        // timed out.
        if (cancel_event && cancel_event->is_set()) {
            return stopped(true);
        }
        if (deadline.hasExpired()) {
            return stopped(false);
        }
        if (process.state() == QProcess::NotRunning) {
            break;
        }
        // Doubles as the pause between passes; returns early when the shell ends.
        process.waitForFinished(kPollIntervalMs);
    }
    // The final pass hands over any bytes still held back, cut characters included.
    emit_live_output(true);
    ShellExecutionResult result;
    // A shell that crashed reports -1 instead of its exit code.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.stdout_text = _read_text_file(out.path);
    result.stderr_text = _read_text_file(err.path);
    return result;
}

ReturnActions ShellRunner::run_script(const QString& project_dir, const std::optional<QString>& script,
                                      const Json& timeout_seconds, const std::optional<QString>& shell,
                                      bool show_console, const CancelEventPtr& cancel_event,
                                      const ShellOutputCallback& output_callback,
                                      const ShellInputReader& input_reader,
                                      const ShellInputWaitCallback& input_wait)
{
    const QString content = clean_string(script);
    // A script of only whitespace gets this message before any shell is looked for.
    if (content.trimmed().isEmpty()) {
        return {ReturnAction(QStringLiteral("run_shell_script: script is empty, nothing to execute."))};
    }
    const QString shell_path = detect_shell(shell);
    if (shell_path.isEmpty()) {
        // With no preference, the message names the shell "default".
        const QString name = shell.value_or(QString()).isEmpty() ? QStringLiteral("default") : *shell;
        return {ReturnAction(QStringLiteral("run_shell_script: shell '%1' not found. Install it or provide a "
                                            "valid shell path in app settings.")
                                 .arg(name))};
    }
    const int timeout = _timeout_for(timeout_seconds);

    ReturnActions lines;
    QString script_path;
    try {
        const QString kind = _classify_shell_kind(shell_path);
        // A refusal is returned as the only line, before any file is written.
        if (const auto refusal = validate_script_contract(project_dir, content, shell_path)) {
            return {ReturnAction(*refusal)};
        }
        script_path = _write_tmp_script(project_dir, content, kind, shell_path);
        // The "Executing" line always comes before the result lines, and any later error line
        // follows it.
        lines << ReturnAction(QStringLiteral("Executing shell script via: %1 (timeout %2s)")
                                  .arg(shell_path, QString::number(timeout)));
        const ShellExecutionResult result = _execute(shell_path, script_path, project_dir, timeout, show_console,
                                                     cancel_event, output_callback, input_reader, input_wait);
        if (result.cancelled) {
            lines << ReturnAction(QStringLiteral("run_shell_script was cancelled by user."));
        } else if (result.timed_out) {
            lines << ReturnAction(QStringLiteral("run_shell_script timed out after %1s.").arg(timeout));
        } else {
            lines << ReturnAction(QStringLiteral("Exit code: %1").arg(result.exit_code));
            // The console note is added only on Windows, where show_console gives the shell a
            // window of its own.
            if (show_console && host_is_windows()) {
                lines << ReturnAction(QStringLiteral("Output was shown in the external console window."));
            }
            if (!result.stdout_text.isEmpty()) {
                lines << ReturnAction(QStringLiteral("STDOUT:\n") + result.stdout_text);
            }
            if (!result.stderr_text.isEmpty()) {
                lines << ReturnAction(QStringLiteral("STDERR:\n") + result.stderr_text);
            }
        }
    } catch (const ShellFileNotFound& error) {
        lines << ReturnAction(QStringLiteral("run_shell_script failed: ") + QString::fromStdString(error.what()));
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Shell script run failed"),
                    {{QStringLiteral("error"), QString::fromStdString(error.what())}});
        lines << ReturnAction(QStringLiteral("run_shell_script error: ") + QString::fromStdString(error.what()));
    }
    // Runs after a success and after a caught error; script_path is still empty when the script
    // was never written.
    _cleanup({script_path});
    return lines;
}
