#include "utils/paths.h"

#include <QDir>
#include <QStandardPaths>

QString resource_path(const QString& rel_path)
{
    return QDir(QStringLiteral(ZENTROVA_SOURCE_ROOT)).filePath(rel_path);
}

QString user_config_path(const QString& filename)
{
    const QString folder = QDir::homePath() + QStringLiteral("/.config/Zentrova");
    QDir().mkpath(folder);
    return filename.isEmpty() ? folder : QDir(folder).filePath(filename);
}

QString universal_config_path(const QString& filename)
{
    return user_config_path(filename);
}
