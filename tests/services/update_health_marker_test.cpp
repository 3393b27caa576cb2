/*
 * Tests mark_update_startup_success against the real update health folder. It must write exactly
 * "ready\n" only at paths inside that folder. It must refuse parent-directory escapes, symlinks
 * that lead outside, the folder itself and an empty path. It must also replace an existing marker
 * without leaving a hidden temporary file behind. Names get random suffixes so repeated runs do
 * not collide.
 */
#include "services/update_health_marker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

QByteArray read(const QString& path)
{
    QFile file(path);
    // A missing file reads as <missing>, so a failed comparison shows that the file was never
    // written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString unique(const QString& stem)
{
    // Eight characters taken from a random UUID.
    return stem + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

} // namespace

TEST(UpdateHealthMarker, WritesReadyOnlyInsideTheHealthFolder)
{
    const QString folder = update_health_folder();
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = folder + u'/' + unique(QStringLiteral("link-"));
    // A symlink inside the folder that points to a temporary directory outside it; writing through
    // it must be refused.
    ASSERT_TRUE(QFile::link(outside.path(), link));

    struct Case {
        QString path;
        bool written;
    };
    const Case cases[] = {
        {folder + u'/' + unique(QStringLiteral("2.3.0-1-")) + QStringLiteral(".ready"), true},
        {folder + u'/' + unique(QStringLiteral("deeper-")) + QStringLiteral("/m.ready"), true},
        {outside.filePath(QStringLiteral("m.ready")), false},
        {folder + QStringLiteral("/../") + unique(QStringLiteral("escape-")) + QStringLiteral(".ready"), false},
        {link + QStringLiteral("/m.ready"), false},
        {folder, false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(mark_update_startup_success(c.path), c.written);
        if (c.written) {
            EXPECT_EQ(read(c.path), QByteArray("ready\n"));
            QFile::remove(c.path);
        } else if (!c.path.isEmpty() && c.path != folder) {
            EXPECT_FALSE(QFileInfo::exists(c.path));
        }
    }
    QFile::remove(link);
}

TEST(UpdateHealthMarker, AnExistingMarkerIsReplacedAndNoTemporaryFileStays)
{
    const QString folder = update_health_folder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString marker = folder + u'/' + unique(QStringLiteral("again-")) + QStringLiteral(".ready");
    {
        QFile file(marker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old content that is longer");
    }
    EXPECT_TRUE(mark_update_startup_success(marker));
    EXPECT_EQ(read(marker), QByteArray("ready\n"));
    // A temporary file would be hidden and named after the marker, so leftovers are matched by a
    // leading dot followed by the marker's name.
    const QStringList leftovers =
        QDir(folder).entryList({QStringLiteral(".") + QFileInfo(marker).fileName() + QStringLiteral("*")},
                               QDir::Files | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(u',').toStdString();
    QFile::remove(marker);
}
