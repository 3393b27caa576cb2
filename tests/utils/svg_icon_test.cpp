/*
 * Checks that a coloured SVG icon is a one-colour silhouette. An SVG is written into a temporary
 * source root, with two differently filled rectangles on the left and nothing on the right. It is
 * then rendered at 20 pixels in blue.
 */
#include "support/scoped_user_folders.h"
#include "utils/svg_icon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

TEST(SvgIcon, ColouredIconIsASilhouetteOfTheShape)
{
    ScopedUserFolders folders;
    QDir().mkpath(folders.source() + QStringLiteral("/assets/icons"));
    QFile svg(folders.source() + QStringLiteral("/assets/icons/half.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    // The left half in two colours, the right half empty.
    svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
              "<rect x='0' y='0' width='10' height='10' fill='#ff0000'/>"
              "<rect x='0' y='10' width='10' height='10' fill='#00ff00'/></svg>");
    svg.close();

    // Pixel (3,3) lies in the red rectangle and (3,15) in the green one; both must become pure
    // blue, and (15,5) on the empty half must stay fully transparent.
    const QImage image = svg_icon_colored(QStringLiteral("assets/icons/half.svg"), 20, QColor(0, 0, 255))
                             .pixmap(20, 20)
                             .toImage();
    ASSERT_EQ(image.size(), QSize(20, 20));
    EXPECT_EQ(image.pixelColor(3, 3), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(3, 15), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(15, 5).alpha(), 0);
    EXPECT_FALSE(svg_icon(QStringLiteral("assets/icons/half.svg")).isNull());
}
