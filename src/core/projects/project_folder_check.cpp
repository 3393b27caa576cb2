/*
 * Decides whether a path may become a project folder. check_project_folder resolves it to a clean
 * absolute path and then asks the probe, in order: is it an existing folder, does it lie under a
 * protected Windows root, can it be listed, and may the process read, write and search it. The
 * first failing step sets the error and stops the checks. FolderAccessProbe::system answers these
 * with QFileInfo, QDir and POSIX access(), and reads the protected roots from environment
 * variables, on Windows only.
 */
#include "core/projects/project_folder_check.h"

#include "utils/platform.h"
#include "utils/translation.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

// Forward slashes, no trailing separator (except a drive or file-system
// root), lower case: the form two Windows paths are compared in.
QString comparable_windows_path(const QString& path)
{
    QString text = QDir::cleanPath(QString(path).replace(u'\\', u'/')).toLower();
    // Strips trailing slashes but keeps "/" and a drive root such as "c:/" (length 3, colon at
    // index 1), which would otherwise shrink to "c:".
    while (text.size() > 1 && text.endsWith(u'/') && !(text.size() == 3 && text[1] == u':')) {
        text.chop(1);
    }
    return text;
}

QString drive_of(const QString& comparable)
{
    // Gives a drive prefix such as "c:", or empty when there is none. A root and a target whose
    // prefixes differ, including one with a drive and one without, are never compared further.
    return comparable.size() >= 2 && comparable[1] == u':' ? comparable.left(2) : QString();
}

QStringList environment_roots()
{
    if (!is_windows()) {
        return {};
    }
    QStringList roots;
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "SystemRoot", "windir"}) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty()) {
            roots << QFileInfo(value).absoluteFilePath();
        }
    }
    return roots;
}

} // namespace

FolderAccessProbe FolderAccessProbe::system()
{
    FolderAccessProbe probe;
    probe.is_dir = [](const QString& path) { return QFileInfo(path).isDir(); };
    probe.can_list = [](const QString& path) {
        QDir dir(path);
        return dir.exists() && dir.isReadable();
    };
    probe.can_read_write_search = [](const QString& path) {
        // access() returns 0 only when all three permissions are granted. encodeName gives the
        // path in the local file-system encoding.
        return ::access(QFile::encodeName(path).constData(), R_OK | W_OK | X_OK) == 0;
    };
    probe.protected_roots = environment_roots;
    return probe;
}

bool is_protected_windows_folder(const QString& folder, const QStringList& roots)
{
    const QString target = comparable_windows_path(folder);
    for (const QString& root : roots) {
        const QString base = comparable_windows_path(root);
        // Skips an empty root, which would otherwise become the prefix "/".
        if (base.isEmpty() || drive_of(base) != drive_of(target)) {
            continue;
        }
        // The added separator keeps "c:/program files" from matching "c:/program files (x86)",
        // while "c:/program files/app" still matches. A drive root such as "c:/" already ends in
        // one.
        const QString prefix = base.endsWith(u'/') ? base : base + u'/';
        if (target == base || target.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

FolderCheckResult check_project_folder(const QString& path, const FolderAccessProbe& probe)
{
    FolderCheckResult result;
    const QString trimmed = path.trimmed();
    // Blank input stays empty and is reported as not a folder. Relative input is resolved against
    // the working directory.
    QString absolute = trimmed.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(trimmed).absoluteFilePath());
    if (absolute.isEmpty() || !probe.is_dir(absolute)) {
        result.error = _(QStringLiteral("Selected path is not an existing folder"));
        return result;
    }
    // A null protected_roots function counts as no protected roots. This check runs before the
    // access checks, so a protected folder gets this message even when it is writable.
    if (is_protected_windows_folder(absolute, probe.protected_roots ? probe.protected_roots() : QStringList())) {
        result.error = _(QStringLiteral("This folder is protected by Windows. Choose a folder outside Program "
                                        "Files or the Windows system folders."));
        return result;
    }
    if (!probe.can_list(absolute)) {
        result.error = _(QStringLiteral("Zentrova cannot read this folder. Choose another folder with read access."));
        return result;
    }
    if (!probe.can_read_write_search(absolute)) {
        result.error = _(QStringLiteral(
            "Zentrova cannot write to this folder. Choose another folder with read and write access."));
        return result;
    }
    result.path = absolute;
    return result;
}
