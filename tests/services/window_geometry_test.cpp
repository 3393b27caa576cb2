/*
 * Checks the window_geometry helpers against a fixed two-screen layout and plain rectangles. The
 * cases cover which screen a window belongs to, fitting a rectangle into a work area with a
 * minimum size, undoing a saved device pixel ratio, finding the resize edges under the cursor, and
 * resizing by a drag delta without going below a minimum. The PrintTo overloads let gtest print
 * QRect and QSize values in failure messages.
 */
#include "services/window_geometry.h"

#include <gtest/gtest.h>

#include <ostream>

void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height() << ")";
}
void PrintTo(const QSize& size, std::ostream* out)
{
    *out << "QSize(" << size.width() << ", " << size.height() << ")";
}

using namespace window_geometry;

namespace {

// Two screens side by side; the left one has a 40 px panel at the top.
const QList<ScreenArea> kTwoScreens{
    {QRect(0, 0, 1920, 1080), QRect(0, 40, 1920, 1040), 1.0},
    {QRect(1920, 0, 1440, 900), QRect(1920, 0, 1440, 900), 2.0},
};

} // namespace

// The case order shows the rule. The screen that contains the centre wins, and the full geometry
// counts as well as the available area. If no screen has the centre, the largest overlap wins, and
// otherwise the nearest available area. An empty screen list gives nullopt. In the panel case the
// centre is at (1000, 20), above the first screen's available area but inside its full geometry.
TEST(WindowGeometry, ScreenOfARectangle)
{
    struct Case {
        const char* name;
        QRect rect;
        std::optional<qsizetype> expected;
    };
    const Case cases[] = {
        {"centre on the first", QRect(100, 100, 800, 600), 0},
        {"centre on the second", QRect(2000, 100, 800, 600), 1},
        // Centre in the first screen's panel: full geometry counts too.
        {"centre in a panel", QRect(900, -500, 200, 1040), 0},
        // Centre off every screen, overlapping the second more.
        {"largest overlap", QRect(1800, 700, 800, 600), 1},
        // Nowhere near: the nearest available area by the centre.
        {"nearest below the second", QRect(2500, 2000, 100, 100), 1},
        {"nearest left of the first", QRect(-5000, 300, 100, 100), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screen_for_geometry(c.rect, kTwoScreens), c.expected) << c.name;
    }
    EXPECT_EQ(screen_for_geometry(QRect(0, 0, 10, 10), {}), std::nullopt);
}

TEST(WindowGeometry, FittingIntoTheWorkArea)
{
    const QRect work(0, 40, 1920, 1040);
    struct Case {
        const char* name;
        QRect geometry;
        QSize minimum;
        QRect expected;
    };
    // In the pulled-back case, an 800x600 rectangle at (1800, 900) would end at x 2600 and y 1500.
    // It moves to x 1920 - 800 = 1120 and y 40 + 1040 - 600 = 480. A minimum larger than the area
    // is capped to the area, and a zero minimum still gives one pixel.
    const Case cases[] = {
        {"inside stays", QRect(100, 100, 800, 600), kRestoreMinimum, QRect(100, 100, 800, 600)},
        {"grown to the minimum", QRect(100, 100, 300, 200), kRestoreMinimum, QRect(100, 100, 640, 360)},
        {"shrunk to the area", QRect(-50, 0, 3000, 2000), kRestoreMinimum, QRect(0, 40, 1920, 1040)},
        {"pulled back from the right", QRect(1800, 900, 800, 600), kRestoreMinimum, QRect(1120, 480, 800, 600)},
        {"minimum larger than the area", QRect(0, 40, 10, 10), QSize(4000, 4000), QRect(0, 40, 1920, 1040)},
        {"zero minimum means one pixel", QRect(10, 50, 0, 0), QSize(0, 0), QRect(10, 50, 1, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_to_work_area(c.geometry, work, c.minimum), c.expected) << c.name;
    }
}

TEST(WindowGeometry, SavedSizeFromADenseScreen)
{
    const QRect work(0, 0, 1440, 900);
    struct Case {
        const char* name;
        QRect saved;
        double ratio;
        QSize expected;
    };
    // Each dimension is divided by the ratio only when it exceeds the work area and the divided
    // value then fits, and the result is truncated. For 2161x1000 at 1.5, 1440.67 becomes 1440 and
    // 666.67 becomes 666. For 3200 at 2.0 the result of 1600 is still wider than 1440, so the
    // width is kept.
    const Case cases[] = {
        {"device pixels halved", QRect(0, 0, 2560, 1600), 2.0, QSize(1280, 800)},
        {"too wide even halved", QRect(0, 0, 3200, 1600), 2.0, QSize(3200, 800)},
        {"fits already", QRect(0, 0, 1200, 800), 2.0, QSize(1200, 800)},
        {"ratio 1 leaves it", QRect(0, 0, 2560, 1600), 1.0, QSize(2560, 1600)},
        {"truncated", QRect(0, 0, 2161, 1000), 1.5, QSize(1440, 666)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(undo_device_pixel_ratio(c.saved, work, c.ratio).size(), c.expected) << c.name;
    }
    // Then fitted: the too-wide width ends at the available width.
    EXPECT_EQ(fit_to_work_area(undo_device_pixel_ratio(QRect(0, 0, 3200, 1600), work, 2.0), work,
                               kRestoreMinimum),
              QRect(0, 0, 1440, 800));
}

// The margin is counted inclusively. With margin 8, x = 8 is the left edge and x = 9 is not. On
// the right, 400 - 8 = 392 hits and 391 does not. A margin below 4 acts as 4. A maximised window,
// or a point outside the form, has no edges.
TEST(WindowGeometry, ResizeEdges)
{
    const QSize form(400, 300);
    struct Case {
        const char* name;
        QPoint pos;
        int margin;
        bool maximized;
        Qt::Edges expected;
    };
    const Case cases[] = {
        {"8 px from the left is an edge", QPoint(8, 150), 8, false, Qt::LeftEdge},
        {"9 px is not", QPoint(9, 150), 8, false, {}},
        {"right edge", QPoint(392, 150), 8, false, Qt::RightEdge},
        {"inside the right margin's limit", QPoint(391, 150), 8, false, {}},
        {"top-left corner", QPoint(2, 3), 8, false, Qt::LeftEdge | Qt::TopEdge},
        {"bottom-right corner", QPoint(399, 299), 8, false, Qt::RightEdge | Qt::BottomEdge},
        {"margin 2 counts as 4", QPoint(4, 150), 2, false, Qt::LeftEdge},
        {"margin 2: 5 px is not", QPoint(5, 150), 2, false, {}},
        {"chat window margin 16", QPoint(16, 150), 16, false, Qt::LeftEdge},
        {"maximised has none", QPoint(0, 0), 8, true, {}},
        {"outside the form", QPoint(-1, 150), 8, false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edges_at(c.pos, form, c.margin, c.maximized), c.expected) << c.name;
    }
}

// Dragging an edge moves only that side. When the size would drop below the minimum, the moving
// side stops and the opposite side stays put. Moving the left edge by 500 would leave a width of
// 300, so it stops at width 640 with x = 100 + 800 - 640 = 260. Moving the top by 1000 stops at y
// = 100 + 600 - 360 = 340.
TEST(WindowGeometry, ResizingStopsAtTheMinimum)
{
    const QRect start(100, 100, 800, 600);
    const QSize minimum(640, 360);
    struct Case {
        const char* name;
        Qt::Edges edges;
        QPoint delta;
        QRect expected;
    };
    const Case cases[] = {
        {"left edge inwards stops", Qt::LeftEdge, QPoint(500, 0), QRect(260, 100, 640, 600)},
        {"left edge outwards", Qt::LeftEdge, QPoint(-50, 0), QRect(50, 100, 850, 600)},
        {"right edge inwards stops", Qt::RightEdge, QPoint(-500, 0), QRect(100, 100, 640, 600)},
        {"bottom edge", Qt::BottomEdge, QPoint(0, 20), QRect(100, 100, 800, 620)},
        {"top-left corner", Qt::LeftEdge | Qt::TopEdge, QPoint(10, 10), QRect(110, 110, 790, 590)},
        {"top stops", Qt::TopEdge, QPoint(0, 1000), QRect(100, 340, 800, 360)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resized_geometry(start, c.edges, c.delta, minimum), c.expected) << c.name;
    }
}
