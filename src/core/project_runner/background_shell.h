#pragma once
// A shell script started in the background and left to run: its output goes
// to two log files in a folder of its own, which the owner reads while it
// watches, and the process to a group of its own, so a stop reaches
// everything it started. The tool runner and the Telegram bridge start their
// long runs this way.
#include <QString>
#include <QtGlobal>

#include <memory>
#include <stdexcept>

class QProcess;

// A background start that failed ("Shell task failed: script is empty.", a
// missing shell, a log that cannot be made, a process that cannot start);
// nothing the start made is left behind.
class ShellStartError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct BackgroundShellProcess {
    std::unique_ptr<QProcess> process;
    qint64 pid = 0;
    QString script_path;
    QString log_dir;
    QString stdout_path;
    QString stderr_path;

    // Removes the script, both logs and their folder.
    void remove_files() const;

    // The run outlives its owner on purpose and ends by itself.
    ~BackgroundShellProcess();
};

// Starts `script` in `project_dir` with the shell `shell_preference` names
// (empty: the desktop's default) and fills `run`. `show_console` asks for a
// visible console where the platform has one. Throws ShellStartError.
void start_background_shell(BackgroundShellProcess& run, const QString& script, const QString& shell_preference,
                            const QString& project_dir, bool show_console);
