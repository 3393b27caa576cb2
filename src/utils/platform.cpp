/*
 * Tells which operating system, shell and debugger situation the program runs under, and turns
 * that into a JSON platform description. System names are sorted in one place, kind_of, which the
 * shell default and the option lists share. An empty system argument means the running one, whose
 * name is read once from uname or, on Windows, set to "Windows". get_platform_descriptor gathers
 * kernel data, the chosen shell and the shell found in the environment. get_platform_header
 * serialises that, and falls back to a system-only object when serialising throws.
 */
#include "utils/platform.h"

#include "utils/json_text.h"

#include <QFile>
#include <QSysInfo>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <sys/utsname.h>
#endif
#if defined(Q_OS_WIN)
#include <windows.h>
#endif
#if defined(Q_OS_MACOS)
#include <sys/sysctl.h>
#include <unistd.h>
#endif

namespace {

enum class SystemKind { Windows, MacOS, Linux, Other };

SystemKind kind_of(const QString& system)
{
    // Case and surrounding blanks are ignored: " Windows " and "win32" give Windows, "Darwin" or
    // "macOS" give MacOS, and a name like "FreeBSD" falls to Other.
    const QString name = (system.trimmed().isEmpty() ? current_system_name() : system).trimmed().toLower();
    if (name.startsWith(QStringLiteral("win"))) {
        return SystemKind::Windows;
    }
    if (name == QStringLiteral("darwin") || name == QStringLiteral("macos")) {
        return SystemKind::MacOS;
    }
    if (name == QStringLiteral("linux")) {
        return SystemKind::Linux;
    }
    return SystemKind::Other;
}

bool debugger_attached()
{
#if defined(Q_OS_WIN)
    return IsDebuggerPresent() != 0;
#elif defined(Q_OS_LINUX)
    // The status file holds a line "TracerPid:" followed by a process id. The ten characters of
    // that prefix are skipped, and any value other than 0 means a tracer is attached. An
    // unreadable file, or a file without that line, counts as not attached.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("TracerPid:")) {
            return line.mid(10).trimmed() != "0";
        }
    }
    return false;
#elif defined(Q_OS_MACOS)
    // Asks the kernel for this process's own record and tests its traced flag; a failed query
    // counts as not attached.
    int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, getpid()};
    struct kinfo_proc info {};
    size_t size = sizeof(info);
    if (sysctl(mib, 4, &info, &size, nullptr, 0) != 0) {
        return false;
    }
    return (info.kp_proc.p_flag & P_TRACED) != 0;
#else
    return false;
#endif
}

struct UnameInfo {
    QString system;
    QString release;
    QString version;
    QString machine;
};

UnameInfo uname_info()
{
#if defined(Q_OS_UNIX)
    struct utsname data {};
    if (uname(&data) == 0) {
        return {QString::fromUtf8(data.sysname), QString::fromUtf8(data.release),
                QString::fromUtf8(data.version), QString::fromUtf8(data.machine)};
    }
    // When uname fails, Qt's kernel data takes its place and the version stays empty.
    return {QSysInfo::kernelType(), QSysInfo::kernelVersion(), QString(), QSysInfo::currentCpuArchitecture()};
#else
    // Windows reports e.g. release "10", version "10.0.19045", machine "AMD64".
    const QString machine = qEnvironmentVariable("PROCESSOR_ARCHITECTURE", QSysInfo::currentCpuArchitecture());
    return {QStringLiteral("Windows"), QSysInfo::productVersion(), QSysInfo::kernelVersion(), machine};
#endif
}

} // namespace

bool is_macos()
{
    // This is an exact, case-sensitive match on the cached name, whereas is_windows compares a
    // lower-cased prefix.
    return current_system_name() == QStringLiteral("Darwin");
}

bool is_windows()
{
    return current_system_name().toLower().startsWith(QStringLiteral("win"));
}

bool is_dev_mode()
{
    return qEnvironmentVariable("ZENTROVA_DEV_MODE") == QStringLiteral("1") || debugger_attached();
}

QString current_system_name()
{
    // Computed on the first call and kept for the rest of the process.
    static const QString name = uname_info().system;
    return name;
}

QString get_default_shell_preference(const QString& system)
{
    switch (kind_of(system)) {
    case SystemKind::Windows:
        return QStringLiteral("powershell");
    case SystemKind::MacOS:
        return QStringLiteral("zsh");
    case SystemKind::Linux:
        return QStringLiteral("bash");
    case SystemKind::Other:
        break;
    }
    return QStringLiteral("sh");
}

QString normalize_shell_preference(const QString& shell, const QString& system)
{
    const QString trimmed = shell.trimmed();
    // For example "  pwsh " becomes "pwsh", and "   " on Linux becomes "bash".
    return trimmed.isEmpty() ? get_default_shell_preference(system) : trimmed;
}

QList<ShellOption> get_shell_options(const QString& system)
{
    switch (kind_of(system)) {
    case SystemKind::Windows:
        return {{QStringLiteral("powershell"), QStringLiteral("Windows PowerShell")},
                {QStringLiteral("pwsh"), QStringLiteral("PowerShell 7")},
                {QStringLiteral("cmd"), QStringLiteral("Command Prompt (cmd)")},
                {QStringLiteral("bash"), QStringLiteral("Bash / Git Bash")}};
    case SystemKind::MacOS:
        return {{QStringLiteral("zsh"), QStringLiteral("zsh")},
                {QStringLiteral("bash"), QStringLiteral("bash")},
                {QStringLiteral("sh"), QStringLiteral("sh")},
                {QStringLiteral("pwsh"), QStringLiteral("PowerShell")}};
    // Linux and any unrecognised system share the list below, which starts with bash.
    case SystemKind::Linux:
    case SystemKind::Other:
        break;
    }
    return {{QStringLiteral("bash"), QStringLiteral("bash")},
            {QStringLiteral("sh"), QStringLiteral("sh")},
            {QStringLiteral("zsh"), QStringLiteral("zsh")},
            {QStringLiteral("pwsh"), QStringLiteral("PowerShell")}};
}

Json get_platform_descriptor(const QString& shell_preference)
{
    const UnameInfo info = uname_info();
    // SHELL is tried first and ComSpec second. The first one that is set is reported, or "unknown"
    // when neither is.
    QString detected = qEnvironmentVariable("SHELL");
    if (detected.isEmpty()) {
        detected = qEnvironmentVariable("ComSpec");
    }
    if (detected.isEmpty()) {
        detected = QStringLiteral("unknown");
    }
    Json descriptor = Json::object();
    descriptor["system"] = toStd(info.system);
    descriptor["release"] = toStd(info.release);
    descriptor["version"] = toStd(info.version);
    descriptor["arch"] = toStd(info.machine);
    descriptor["qt_version"] = qVersion();
    descriptor["shell"] = toStd(normalize_shell_preference(shell_preference));
    descriptor["detected_shell"] = toStd(detected);
    return descriptor;
}

QString get_platform_header(const QString& shell_preference)
{
    const Json descriptor = get_platform_descriptor(shell_preference);
    try {
        JsonTextOptions options;
        options.ensure_ascii = false;
        return jsonText(descriptor, options);
    } catch (const std::exception&) {
        Json fallback = Json::object();
        fallback["system"] = descriptor.value("system", std::string("unknown"));
        return toQString(fallback.dump());
    }
}
