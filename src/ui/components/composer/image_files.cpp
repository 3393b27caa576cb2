/*
 * Decides by lower-cased file extension which paths count as images, and which URLs in dropped or
 * pasted data are existing local image files.
 */
#include "ui/components/composer/image_files.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

const QStringList& image_extensions()
{
    static const QStringList extensions{QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                        QStringLiteral(".bmp"), QStringLiteral(".gif"), QStringLiteral(".webp")};
    return extensions;
}

bool is_image_file(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The suffix is what follows the last dot, so photo.PNG matches as .png, archive.tar.gz is
    // checked as .gz, and a name with no dot never matches.
    return !suffix.isEmpty() && image_extensions().contains(QLatin1Char('.') + suffix);
}

QStringList existing_image_files(const QMimeData& data)
{
    QStringList paths;
    if (!data.hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data.urls()) {
        const QString path = url.toLocalFile();
        // Non-local URLs give an empty path; isFile drops directories and paths that do not exist.
        if (!path.isEmpty() && is_image_file(path) && QFileInfo(path).isFile()) {
            paths << path;
        }
    }
    return paths;
}
