/*
 * Keeps the process-wide path roots in one mutex-guarded state and builds asset and settings paths
 * from them. Until set_resources_folder names a folder, resource_path resolves against the source
 * root. resource_path remembers each answer, so each setter that changes a root also empties that
 * cache. user_config_path copies its override under the lock and creates folders only after
 * releasing it.
 */
#include "utils/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <stdexcept>

namespace {

const QString kProductFolder = QStringLiteral("Zentrova");

// Every field is read and written only while mutex is held; resource_cache maps each rel_path, as
// passed, to the path built from the root in force when it was first asked for.
struct PathState {
    QMutex mutex;
    QString resources_folder;
    QString user_base_override;
    QString source_root_override;
    QHash<QString, QString> resource_cache;
};

PathState& state()
{
    static PathState instance;
    return instance;
}

QString platform_user_base()
{
#if defined(Q_OS_WIN)
    const QString appdata = qEnvironmentVariable("APPDATA");
    return appdata.isEmpty() ? QDir::homePath() : appdata;
#elif defined(Q_OS_MACOS)
    return QDir::homePath() + QStringLiteral("/Library/Application Support");
#else
    return QDir::homePath() + QStringLiteral("/.config");
#endif
}

bool looks_like_resources(const QString& folder)
{
    const QDir dir(folder);
    return dir.exists(QStringLiteral(".env")) || dir.exists(QStringLiteral("assets"));
}

} // namespace

QString resource_path(const QString& rel_path)
{
    PathState& s = state();
    QMutexLocker lock(&s.mutex);
    if (auto it = s.resource_cache.constFind(rel_path); it != s.resource_cache.constEnd()) {
        return *it;
    }
    // The fields are read directly instead of through source_root() or resources_folder(), because
    // those lock the same non-recursive mutex that is held here. The order is: resources folder,
    // then the test override, then the compiled-in source root.
    const QString root = s.resources_folder.isEmpty()
                             ? (s.source_root_override.isEmpty() ? QStringLiteral(ZENTROVA_SOURCE_ROOT)
                                                                 : s.source_root_override)
                             : s.resources_folder;
    // Root "/opt/z/Resources" with "assets/../assets/a.qss" gives "/opt/z/Resources/assets/a.qss";
    // an absolute rel_path comes back cleaned and ignores the root.
    const QString path = QDir::cleanPath(QDir(root).absoluteFilePath(rel_path));
    s.resource_cache.insert(rel_path, path);
    return path;
}

QString find_env_file()
{
    return resource_path(QStringLiteral(".env"));
}

QString user_config_path(const QString& filename)
{
    QString base;
    {
        PathState& s = state();
        QMutexLocker lock(&s.mutex);
        base = s.user_base_override;
    }
    if (base.isEmpty()) {
        base = platform_user_base();
    }
    const QString folder = QDir::cleanPath(QDir(base).absoluteFilePath(kProductFolder));
    if (!QDir().mkpath(folder)) {
        throw std::runtime_error("Cannot create the per-user folder " + folder.toStdString());
    }
    return filename.isEmpty() ? folder : QDir(folder).filePath(filename);
}

QString universal_config_path(const QString& filename)
{
    if (is_packaged_build()) {
        return user_config_path(filename);
    }
    const QString root = source_root();
    return filename.isEmpty() ? root : QDir(root).filePath(filename);
}

void set_resources_folder(const QString& folder)
{
    PathState& s = state();
    QMutexLocker lock(&s.mutex);
    // A relative folder is made absolute against the working folder at call time. The cache is
    // cleared because each remembered path was built from the previous root.
    s.resources_folder = folder.isEmpty() ? QString() : QDir::cleanPath(QDir().absoluteFilePath(folder));
    s.resource_cache.clear();
}

QString resources_folder()
{
    PathState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.resources_folder;
}

bool is_packaged_build()
{
    return !resources_folder().isEmpty();
}

QString source_root()
{
    PathState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.source_root_override.isEmpty() ? QStringLiteral(ZENTROVA_SOURCE_ROOT) : s.source_root_override;
}

QString detect_resources_folder(const QString& executable_folder)
{
    const QString from_environment = qEnvironmentVariable("ZENTROVA_RESOURCES_DIR");
    if (!from_environment.isEmpty()) {
        return QDir::cleanPath(QDir().absoluteFilePath(from_environment));
    }
    const QDir exe_dir(executable_folder);
    // For an executable in "/usr/bin" the candidates are "/usr/Resources" and
    // "/usr/share/zentrova", and the first that looks like resources wins.
    for (const QString& candidate : {QStringLiteral("../Resources"), QStringLiteral("../share/zentrova")}) {
        const QString folder = QDir::cleanPath(exe_dir.absoluteFilePath(candidate));
        if (looks_like_resources(folder)) {
            return folder;
        }
    }
    return {};
}

void override_user_config_base_for_tests(const QString& base_folder)
{
    PathState& s = state();
    QMutexLocker lock(&s.mutex);
    // resource_path does not use the user base, so unlike the source root this override needs no
    // cache reset.
    s.user_base_override = base_folder;
}

void override_source_root_for_tests(const QString& folder)
{
    PathState& s = state();
    QMutexLocker lock(&s.mutex);
    s.source_root_override = folder;
    s.resource_cache.clear();
}
