#pragma once
// Whether a folder can be bound to a project: it must exist, lie outside the
// folders Windows protects, and be listable, readable and writable by the
// program. The file-system questions are a probe so that tests can answer
// "access denied" without relying on permissions (tests may run as root).
#include <QString>
#include <QStringList>

#include <functional>

struct FolderAccessProbe {
    std::function<bool(const QString& path)> is_dir;
    std::function<bool(const QString& path)> can_list;
    // Read, write and search (execute) permission for this process.
    std::function<bool(const QString& path)> can_read_write_search;
    // The roots named by ProgramFiles, ProgramFiles(x86), SystemRoot and
    // windir; empty off Windows, where no folder is protected this way.
    std::function<QStringList()> protected_roots;

    static FolderAccessProbe system();
};

struct FolderCheckResult {
    // The absolute path without a trailing separator (when it passed).
    QString path;
    // The reason shown to the user; empty when the folder passed.
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// True when `folder` is one of `roots` or lies inside one, compared without
// regard to case and separator style; a root on another drive never matches.
bool is_protected_windows_folder(const QString& folder, const QStringList& roots);

// The checks in order; the first failure gives the reason.
FolderCheckResult check_project_folder(const QString& path, const FolderAccessProbe& probe = FolderAccessProbe::system());
