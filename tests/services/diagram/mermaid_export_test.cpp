/*
 * Checks the helpers behind saving a Mermaid diagram to a file: the pixel size chosen for the
 * rendered image, the blank image it is drawn into, and the names and folders suggested to save
 * dialogs. Also covered are how message times are read and how the chosen path's suffix is forced
 * to the format. The path tests point HOME at a temporary folder through ScopedHome, so results
 * depend on whether that folder holds a Downloads folder.
 */
#include "services/diagram/mermaid_export.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A home folder of the test's own, without a Downloads folder until one is
// made.
class ScopedHome {
public:
    // dir_ is created before the body points HOME at it; the old value is written back on
    // destruction.
    ScopedHome() : saved_(qgetenv("HOME")) { qputenv("HOME", dir_.path().toUtf8()); }
    ~ScopedHome() { qputenv("HOME", saved_); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
};

TEST(MermaidExport, SizeTable)
{
    struct Case {
        QSize natural;
        QSize exported;
    };
    // The rows work out as: 800x600 triples to 2400x1800; 480x260 is raised until the width
    // reaches 1600 (scale 3.33, height 866.7 rounds to 867). 100x2000 and 6000x100 are held to
    // 8192 on the long side. 4000x3000 is held to 36 million pixels (scale √3, giving 6928x5196),
    // as is 3000x3000 at scale 2. Empty or negative sizes are treated like 1x1.
    const QList<Case> cases = {
        {{800, 600}, {2400, 1800}},  {{200, 100}, {1600, 800}},   {{480, 260}, {1600, 867}},
        {{100, 2000}, {410, 8192}},  {{6000, 100}, {8192, 137}},  {{3000, 3000}, {6000, 6000}},
        {{4000, 3000}, {6928, 5196}}, {{1, 1}, {1600, 1600}},     {{0, -5}, {1600, 1600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_mermaid_export_size(c.natural.width(), c.natural.height()), c.exported)
            << c.natural.width() << " x " << c.natural.height();
    }
}

TEST(MermaidExport, ImageIs192DpiAndFilled)
{
    // A zero width is raised to 1, giving 1x3; 192 dots per inch is stored as 7559 dots per metre,
    // and every pixel starts as the given colour.
    const QImage image = _mermaid_export_image(0, 3, QColor("#171717"));
    EXPECT_EQ(image.size(), QSize(1, 3));
    EXPECT_EQ(image.dotsPerMeterX(), 7559);
    EXPECT_EQ(image.dotsPerMeterY(), 7559);
    EXPECT_EQ(image.pixelColor(0, 2), QColor("#171717"));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
}

TEST(MermaidExport, FileNameParts)
{
    // Slashes, colons, tabs, newlines and ?*| become single spaces; leading and trailing blanks
    // and dots are trimmed, and a part left empty falls back to the given default.
    EXPECT_EQ(_sanitize_filename_part("a/b: c", "project"), "a b c");
    EXPECT_EQ(_sanitize_filename_part(" . .. ", "project"), "project");
    EXPECT_EQ(_sanitize_filename_part("x\t\n?*|y", "f"), "x y");
    EXPECT_EQ(_sanitize_filename_part(".hidden.", "f"), "hidden");

    const ScopedHome home;
    ASSERT_TRUE(QDir(home.path()).mkdir("Downloads"));
    // The part's spaces become underscores, the ISO timestamp is shown in local time, and the
    // extension is lowercased with its dot dropped.
    const QString path = mermaid_default_save_path("a/b: c", QString("2024-05-01T10:00:00Z"), ".PNG");
    EXPECT_EQ(QFileInfo(path).dir().path(), QDir(home.path()).filePath("Downloads"));
    const QDateTime local = QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc()).toLocalTime();
    EXPECT_EQ(QFileInfo(path).fileName(), "a_b_c_mermaid_" + local.toString("yyyy-MM-dd_HH-mm-ss") + ".png");

    // A run of blanks becomes one underscore; an empty time still yields a name starting with the
    // project part.
    EXPECT_TRUE(QFileInfo(mermaid_default_save_path("My  Project", QVariant(), "svg"))
                    .fileName()
                    .startsWith("My_Project_mermaid_"));
    // With no earlier path the default name project is used; with one, only its suffix is swapped
    // for the new format.
    EXPECT_TRUE(mermaid_suggested_save_path({}, "svg").endsWith(".svg"));
    EXPECT_TRUE(QFileInfo(mermaid_suggested_save_path({}, "svg")).fileName().startsWith("project_mermaid_"));
    EXPECT_EQ(mermaid_suggested_save_path("/d/x_mermaid_1.png", "svg"), "/d/x_mermaid_1.svg");
}

// A dialog told to start in a folder that is not there opens in the
// program's own folder.
TEST(MermaidExport, SaveDialogsStartAtHomeWithoutADownloadsFolder)
{
    const ScopedHome home;
    // Without a Downloads folder, the suggested folder is home itself.
    EXPECT_EQ(QFileInfo(mermaid_default_save_path("p", QVariant(), "png")).dir().path(), home.path());
    EXPECT_EQ(QFileInfo(mermaid_suggested_save_path({}, "svg")).dir().path(), home.path());

    QFile file(QDir(home.path()).filePath("Downloads"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(QFileInfo(mermaid_default_save_path("p", QVariant(), "png")).dir().path(), home.path())
        << "a file named Downloads is no folder";
}

TEST(MermaidExport, MessageTimes)
{
    // Surrounding blanks are ignored; a time with an offset becomes the same instant in local
    // time, and one without an offset is taken as local.
    const QDateTime offset = _message_datetime(QString(" 2024-05-01T12:30:00+02:00 "));
    EXPECT_EQ(offset, QDateTime(QDate(2024, 5, 1), QTime(10, 30), QTimeZone::utc()).toLocalTime());
    EXPECT_EQ(offset.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(_message_datetime(QString("2024-05-01 09:15:00")), QDateTime(QDate(2024, 5, 1), QTime(9, 15)));

    // Unreadable, blank or null text yields the current time, so the result must lie between a
    // second before the loop and the moment of the check.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    for (const QString& unreadable : {QString("yesterday"), QString("  "), QString()}) {
        const QDateTime now = _message_datetime(unreadable);
        EXPECT_GE(now, before) << unreadable.toStdString();
        EXPECT_LE(now, QDateTime::currentDateTime());
    }
}

TEST(MermaidExport, ForcedSuffixes)
{
    struct Case {
        QString chosen;
        QString extension;
        QString written;
    };
    // A different suffix is replaced and a missing one added; one matching regardless of case is
    // kept as written, and a dot in a folder name is not taken as a suffix.
    const QList<Case> cases = {
        {"/d/diagram.jpg", "png", "/d/diagram.png"},
        {"/d/diagram", "png", "/d/diagram.png"},
        {"/d/diagram.PNG", "png", "/d/diagram.PNG"},
        {"/d.v2/diagram", "svg", "/d.v2/diagram.svg"},
        {"/d/diagram.png", "svg", "/d/diagram.svg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mermaid_path_with_suffix(c.chosen, c.extension), c.written) << c.chosen.toStdString();
    }
}

} // namespace
