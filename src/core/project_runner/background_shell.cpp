/*
 * Starts a shell script as a background process whose output goes to two log files in a fresh
 * folder. start_background_shell picks the shell, writes the script to a temporary file, creates
 * the folder and both log files, and then launches the process, filling in the
 * BackgroundShellProcess along the way. Any failure deletes whatever files were made and rethrows.
 * When the run object is destroyed, its process is passed to detach_process.
 */
#include "core/project_runner/background_shell.h"

#include "core/project_runner/detached_processes.h"
#include "core/project_runner/shell_runner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// NewOnly makes the open fail if the name already exists; the file is closed again when `file`
// goes out of scope, leaving an empty log file at the returned path.
QString create_log_file(const QString& folder, const QString& suffix)
{
    const QString path = folder + u'/' + QUuid::createUuid().toString(QUuid::Id128) + suffix;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw ShellStartError(QStringLiteral("Cannot create a log file: %1").arg(file.errorString()).toStdString());
    }
    return path;
}

std::unique_ptr<QProcess> start_process(const QStringList& cmd, const BackgroundShellProcess& run,
                                        const QString& project_dir, bool show_console)
{
    auto process = std::make_unique<QProcess>();
    // The first entry of the command is the program and the rest are its arguments, so the command
    // must not be empty.
    process->setProgram(cmd.first());
    process->setArguments(cmd.mid(1));
    process->setWorkingDirectory(project_dir);
    // Output goes straight to the log files, so nothing has to read the process's pipes while it
    // runs.
    process->setStandardOutputFile(run.stdout_path);
    process->setStandardErrorFile(run.stderr_path);
    // Nobody can type into a background run; a read gets end-of-file
    // instead of waiting on the program's own input.
    process->setStandardInputFile(QProcess::nullDevice());
    // A group of its own, so a stop reaches everything it started.
    ShellRunner::_isolate_process_group(*process, show_console);
    process->start();
    // Blocks until the process has started or failed; a failed start surfaces as ShellStartError
    // with Qt's reason.
    if (!process->waitForStarted()) {
        throw ShellStartError(process->errorString().toStdString());
    }
    return process;
}

}  // namespace

void BackgroundShellProcess::remove_files() const
{
    ShellRunner::_cleanup({script_path, stdout_path, stderr_path});
    // QDir::rmdir removes only an empty folder, which is why the files are deleted first.
    if (!log_dir.isEmpty()) QDir().rmdir(log_dir);
}

BackgroundShellProcess::~BackgroundShellProcess()
{
    // The QProcess is moved out before the members are destroyed, so this object's own destruction
    // does not destroy it.
    detach_process(std::move(process));
}

void start_background_shell(BackgroundShellProcess& run, const QString& script, const QString& shell_preference,
                            const QString& project_dir, bool show_console)
{
    if (script.isEmpty()) {
        throw ShellStartError("Shell task failed: script is empty.");
    }
    const QString preference = shell_preference.trimmed();
    const QString shell_path = ShellRunner::detect_shell(preference);
    if (shell_path.isEmpty()) {
        throw ShellStartError(QStringLiteral("Shell '%1' not found on desktop.")
                                  .arg(preference.isEmpty() ? QStringLiteral("default") : preference)
                                  .toStdString());
    }
    const QString kind = ShellRunner::_classify_shell_kind(shell_path);
    try {
        run.script_path = ShellRunner::_write_tmp_script(project_dir, script, kind, shell_path);
        QTemporaryDir log_dir(ShellRunner::_temp_dir() + QStringLiteral("/bg-XXXXXX"));
        if (!log_dir.isValid()) {
            throw ShellStartError(
                QStringLiteral("Cannot create a log folder: %1").arg(log_dir.errorString()).toStdString());
        }
        // Without this, the QTemporaryDir would delete the folder, log files included, when it
        // leaves scope at the end of the try block.
        log_dir.setAutoRemove(false);
        run.log_dir = log_dir.path();
        run.stdout_path = create_log_file(run.log_dir, QStringLiteral(".stdout.log"));
        run.stderr_path = create_log_file(run.log_dir, QStringLiteral(".stderr.log"));
        run.process = start_process(ShellRunner::_build_cmd(shell_path, run.script_path, project_dir), run,
                                    project_dir, show_console);
        run.pid = run.process->processId();
    } catch (...) {
        run.remove_files();
        throw;
    }
}
