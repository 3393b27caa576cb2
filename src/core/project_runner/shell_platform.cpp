/*
 * Builds the ShellPlatform that describes the running system from Qt file checks, the executable
 * search path, environment variables and Git's cygpath.
 */
#include "core/project_runner/shell_platform.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Git's cygpath is looked for only at this one install place.
const QString kGitCygpath = QStringLiteral("C:\\Program Files\\Git\\usr\\bin\\cygpath.exe");
constexpr int kCygpathTimeoutMs = 5000;

// A command that contains a separator is checked as a file instead of being searched for; a bare
// name goes to the PATH search.
QString find_on_path(const QString& command)
{
    if (command.contains(u'/') || command.contains(u'\\')) {
        const QFileInfo info(command);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(command);
}

// A missing program, a run longer than five seconds, a crash or a non-zero exit all give empty
// text, and callers then use their own conversion.
QString run_cygpath(const QString& path)
{
    if (!QFileInfo::exists(kGitCygpath)) {
        return {};
    }
    QProcess process;
    process.start(kGitCygpath, {QStringLiteral("-u"), path});
    if (!process.waitForFinished(kCygpathTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace

const ShellPlatform& ShellPlatform::host()
{
    // Built once, on the first call, and shared after that; the Windows flag is fixed when the
    // code is compiled.
    static const ShellPlatform platform{
#ifdef Q_OS_WIN
        true,
#else
        false,
#endif
        [](const QString& path) { return QFileInfo(path).isFile(); },
        find_on_path,
        [](const QString& name) { return qEnvironmentVariable(name.toUtf8().constData()); },
        run_cygpath,
    };
    return platform;
}
