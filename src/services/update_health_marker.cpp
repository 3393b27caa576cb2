#include "services/update_health_marker.h"

#include "services/update/update_manifest.h"
#include "utils/path_guard.h"
#include "utils/private_temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {

QString expand_home(const QString& path)
{
    if (path == u'~') {
        return QDir::homePath();
    }
    if (path.startsWith(QStringLiteral("~/"))) {
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

} // namespace

QString update_health_folder()
{
    return update_temp_folder(QStringLiteral("update-health"));
}

bool mark_update_startup_success(const QString& marker_path)
{
    if (marker_path.trimmed().isEmpty()) {
        return false;
    }
    try {
        const QString folder = canonical_path_allowing_missing(update_health_folder());
        const QString marker
            = canonical_path_allowing_missing(QDir::current().absoluteFilePath(expand_home(marker_path)));
        // The marker is a file inside the folder, never the folder itself.
        if (marker.isEmpty() || folder.isEmpty() || !path_is_inside(folder, marker) || folder == marker) {
            return false;
        }
        if (!QDir().mkpath(QFileInfo(marker).absolutePath())) {
            return false;
        }
        const QFileInfo info(marker);
        const QString temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.'
                                  + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".tmp");
        // A leftover of an earlier attempt under this process id is ours.
        QFile::remove(temporary);
        std::unique_ptr<QFile> file = create_private_file(temporary);
        const bool written = file->write("ready\n") == 6 && file->flush();
        file->close();
        if (!written) {
            return false;
        }
        // rename() replaces an existing marker in one step on POSIX; QFile
        // would refuse to overwrite.
        return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(marker).constData()) == 0;
    } catch (const std::exception&) {
        return false;
    }
}
