#pragma once
// Temporary folders that only the current user can reach: scripts and their
// output must not live where another local user could have prepared the
// folder (or a link in its place) to read or swap them.
#include <QString>

#include <memory>
#include <stdexcept>

class QFile;

class PrivateDirError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// `<temp>/<name>` for this user, created when missing. On POSIX systems it
// lives below a per-user folder "zentrova-<uid>" in the system temp folder;
// both are mode 0700, owned by the effective user and not symbolic links
// (an existing folder of ours with looser modes is tightened). Throws
// PrivateDirError when that cannot be ensured.
QString private_temp_dir(const QString& name);

// Ensures that `path` is a private folder of this user as described above.
void ensure_private_dir(const QString& path);

// Creates the file `path` for writing, owner-only (`mode`): exclusively, so
// an existing file or a symbolic link in its place is refused, never
// followed. Throws PrivateDirError when the file cannot be created.
std::unique_ptr<QFile> create_private_file(const QString& path, int mode = 0600);
