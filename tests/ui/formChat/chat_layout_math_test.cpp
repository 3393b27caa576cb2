#include "ui/formChat/chat_layout_math.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

TEST(ChatLayoutMath, InitialGeometryFollowsTheWorkArea)
{
    struct Case {
        std::optional<QRect> area;
        QRect expected;
    };
    const Case cases[] = {
        {QRect(0, 0, 1920, 1080), QRect(360, 180, 1200, 720)},
        {QRect(0, 0, 1000, 650), QRect(50, 15, 900, 620)},
        // A work area smaller than the smallest start size: fitted into it.
        {QRect(0, 0, 800, 500), QRect(0, 0, 800, 500)},
        {QRect(100, 50, 1280, 800), QRect(164, 90, 1152, 720)},
        {std::nullopt, QRect(100, 100, 1200, 720)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chat_window_initial_geometry(c.area), c.expected) << (c.area ? c.area->width() : -1);
    }
}

TEST(ChatLayoutMath, LeftPaneBounds)
{
    EXPECT_EQ(left_pane_bounds(true, 250, 800).maximum, 0);
    const auto with_list = left_pane_bounds(false, 250, 800);
    EXPECT_EQ(with_list.minimum, 250);
    EXPECT_EQ(with_list.maximum, 800);
    const auto small_list = left_pane_bounds(false, 100, 16777215);
    EXPECT_EQ(small_list.minimum, 220);
    EXPECT_EQ(small_list.maximum, 16777215);
    const auto no_list = left_pane_bounds(false, std::nullopt, std::nullopt);
    EXPECT_EQ(no_list.minimum, 220);
    EXPECT_EQ(no_list.maximum, 800);
}

TEST(ChatLayoutMath, SplitterSizesKeepEveryPaneInShape)
{
    const PaneBounds list{250, 800};
    struct Case {
        QList<int> current;
        int left;
        int right;
        PaneBounds bounds;
        QList<int> expected;
    };
    const Case cases[] = {
        {{300, 800, 360}, 300, 360, list, {300, 800, 360}},
        // The left wish is held within the list's limits.
        {{300, 800, 360}, 100, 360, list, {250, 850, 360}},
        {{300, 800, 360}, 1000, 360, list, {800, 300, 360}},
        // A hidden projects pane gets no width.
        {{300, 800, 360}, 300, 360, PaneBounds{0, 0}, {0, 1100, 360}},
        // A very narrow window: the chat keeps 1 px, the right pane never
        // takes the whole width.
        {{100, 100, 100}, 250, 400, list, {0, 1, 299}},
        {{200, 50, 50}, 250, 48, list, {250, 2, 48}},
        {{200, 20, 50}, 250, 48, list, {221, 1, 48}},
        // Nothing to work with.
        {{0, 0, 0}, 250, 48, list, {}},
        {{300, 800}, 250, 48, list, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitter_sizes_for(c.current, c.left, c.right, c.bounds), c.expected)
            << c.current.value(0) << "," << c.current.value(1) << "," << c.current.value(2) << " wish " << c.left
            << "/" << c.right;
    }
}

TEST(ChatLayoutMath, SavedSplitterSizes)
{
    EXPECT_FALSE(saved_splitter_sizes_valid({0}));
    EXPECT_FALSE(saved_splitter_sizes_valid({300, 800}));
    EXPECT_FALSE(saved_splitter_sizes_valid({0, 0, 0}));
    EXPECT_TRUE(saved_splitter_sizes_valid({300, 800, 360}));
}

TEST(ChatLayoutMath, SpacersLineUpTheProjectBar)
{
    EXPECT_EQ(project_bar_spacer_for(300, 78), 202);
    EXPECT_EQ(project_bar_spacer_for(0, 78), 10);
    EXPECT_EQ(title_spacer_width(150, true, 36), 80);
    EXPECT_EQ(title_spacer_width(10, true, 36), 10);
    EXPECT_EQ(title_spacer_width(150, false, 36), 150);
    EXPECT_EQ(title_spacer_width(0, false, 36), 1);
    EXPECT_EQ(title_spacer_width(-5, true, 36), 1);
}

TEST(ChatLayoutMath, TheRightPanelFitsOnlyBesideAReadableChat)
{
    const int right = 309;
    const int handles = 4;
    EXPECT_TRUE(right_panel_fits(250 + kChatReadableWidth + right + handles, 250, right, handles));
    EXPECT_FALSE(right_panel_fits(250 + kChatReadableWidth + right + handles - 1, 250, right, handles));
    // A hidden projects pane leaves its room to the others.
    EXPECT_TRUE(right_panel_fits(kChatReadableWidth + right + 2, 0, right, 2));
}

TEST(ChatLayoutMath, AWindowWidensForItsPanesWithinTheScreen)
{
    struct Case {
        QRect window;
        int missing;
        QRect area;
        QRect expected;
    };
    const Case cases[] = {
        // Room on the right: it grows there.
        {QRect(100, 50, 700, 600), 200, QRect(0, 0, 1600, 1000), QRect(100, 50, 900, 600)},
        // Against the right edge: it moves left.
        {QRect(800, 50, 700, 600), 200, QRect(0, 0, 1600, 1000), QRect(700, 50, 900, 600)},
        // A screen too narrow: as wide as the screen, no wider.
        {QRect(50, 0, 700, 600), 300, QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)},
        // Nothing missing: unchanged.
        {QRect(10, 10, 900, 600), 0, QRect(0, 0, 1600, 1000), QRect(10, 10, 900, 600)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(widened_for_panes(c.window, c.missing, c.area), c.expected) << c.window.x() << " " << c.missing;
    }
}
