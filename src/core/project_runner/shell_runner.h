#pragma once
// Runs the assistant's shell scripts in a project folder: picks the shell and
// its kind, refuses scripts that leave the project by an absolute cd, writes
// the script with a preamble that fits the shell into the private shell temp
// folder, runs it with live output, typed input, a time-out and Stop, and
// reports the outcome as status lines and stream blocks.
#include "core/project_runner/cancel_event.h"
#include "core/project_runner/return_action.h"
#include "core/project_runner/shell_platform.h"
#include "utils/json.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QProcess;

// Receives ("stdout" or "stderr", decoded text) on the running thread.
using ShellOutputCallback = std::function<void(const QString& stream_name, const QString& chunk)>;
// Returns the texts to write to the shell's standard input now (possibly none).
using ShellInputReader = std::function<QStringList()>;
// Told on the running thread when the script starts (true) or stops (false)
// sitting in a read of its standard input, as far as the system shows it
// (StdinWaitProbe); never called where it cannot be seen.
using ShellInputWaitCallback = std::function<void(bool reading)>;

struct ShellExecutionResult {
    int exit_code = -1;  // -1 when the shell was stopped
    QString stdout_text;
    QString stderr_text;
    bool cancelled = false;
    bool timed_out = false;
};

class ShellRunner
{
public:
    static inline const QString _SHELL_KIND_BASH = QStringLiteral("bash");
    static inline const QString _SHELL_KIND_WSL_BASH = QStringLiteral("wsl-bash");
    static inline const QString _SHELL_KIND_CMD = QStringLiteral("cmd");
    static inline const QString _SHELL_KIND_POWERSHELL = QStringLiteral("powershell");

    static constexpr int MIN_TIMEOUT = 10;
    static constexpr int MAX_TIMEOUT = 300;
    static constexpr int DEFAULT_TIMEOUT = 120;

    // --- shell choice and script files ---

    // The resolved shell for a preference (a name such as "pwsh" or a path);
    // empty when nothing resolves. A preference never falls back to another shell.
    static QString detect_shell(const std::optional<QString>& preferred = std::nullopt,
                                const ShellPlatform& platform = ShellPlatform::host());
    static QStringList _preferred_candidates(const QString& preferred, const ShellPlatform& platform);
    static QString _resolve_shell_candidate(const QString& candidate, const ShellPlatform& platform);
    static QString _classify_shell_kind(const QString& shell_path,
                                        const ShellPlatform& platform = ShellPlatform::host());
    // A refusal text, or nothing when the script may run.
    static std::optional<QString> validate_script_contract(
        const QString& project_dir, const QString& script_content, const QString& shell_path,
        const ShellPlatform& platform = ShellPlatform::host());
    static bool _is_absolute_path_inside_project(const QString& target, const QString& project_dir,
                                                 const ShellPlatform& platform);
    static QString _normalize_script_for_shell(const QString& script, const QString& shell_kind);
    // The bytes of a script file: the kind's preamble, the normalised script
    // and one line feed (UTF-8, with a byte-order mark for PowerShell).
    // `shell_path`, when given, lets a plain POSIX sh skip the pipefail
    // option it does not know instead of failing every script on it.
    static QByteArray _script_file_bytes(const QString& content, const QString& shell_kind,
                                         const QString& shell_path = {});
    static QString _write_tmp_script(const QString& project_dir, const QString& content,
                                     const QString& shell_kind, const QString& shell_path = {});
    static QStringList _build_cmd(const QString& shell_path, const QString& script_path,
                                  const QString& project_dir,
                                  const ShellPlatform& platform = ShellPlatform::host());
    static QString _temp_dir();
    static QString _to_shell_path(const QString& path, const QString& shell_kind = QStringLiteral("bash"),
                                  const ShellPlatform& platform = ShellPlatform::host());

    // --- runs ---

    static ReturnActions run_script(const QString& project_dir, const std::optional<QString>& script,
                                    const Json& timeout_seconds, const std::optional<QString>& shell,
                                    bool show_console, const CancelEventPtr& cancel_event = {},
                                    const ShellOutputCallback& output_callback = {},
                                    const ShellInputReader& input_reader = {},
                                    const ShellInputWaitCallback& input_wait = {});
    // The time-out in seconds for a tool argument: whole numbers (and
    // whole-number text) clamped to 10..300, fractions cut toward zero,
    // anything else 120.
    static int _timeout_for(const Json& timeout_seconds);
    static ShellExecutionResult _execute(const QString& shell_path, const QString& script_path,
                                         const QString& project_dir, int timeout, bool show_console,
                                         const CancelEventPtr& cancel_event,
                                         const ShellOutputCallback& output_callback,
                                         const ShellInputReader& input_reader,
                                         const ShellInputWaitCallback& input_wait = {});
    static QProcessEnvironment _build_process_env(
        const QString& shell_kind, const ShellPlatform& platform = ShellPlatform::host(),
        const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment());
    // Starts the process in a group of its own, so that stopping it reaches
    // everything it started; on Windows the console is shown or hidden.
    static void _isolate_process_group(QProcess& process, bool show_console);
    // Stops a started shell and everything it started: on POSIX the shell
    // runs in a session of its own, so its whole process group is signalled
    // (SIGTERM, then SIGKILL to what is left after a grace period of 2 s).
    // Returns when the group has ended: for worker threads.
    static void _terminate_process_tree(QProcess& process);
    // The same without waiting, for the GUI thread: SIGTERM now, and the
    // grace period and the SIGKILL on a worker thread, which needs nothing
    // of `process` afterwards (it may be deleted at once).
    static void _end_process_tree(QProcess& process);
    static QStringList _taskkill_args(qint64 pid);
    static QString _read_text_file(const QString& path);
    static std::pair<QByteArray, qint64> _read_incremental_text_file(const QString& path, qint64 offset);
    static QString _decode_text(const QByteArray& raw);
    static void _cleanup(const QStringList& paths);
};
