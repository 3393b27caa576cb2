/*
 * Checks CardTextView in four ways. theme_html_markup must recolour markup for the light theme
 * without touching the text. sync_height must keep the view between its floor and cap. Padded
 * short content must show with no scroll range. A theme switch must keep both scroll positions.
 */
#include "services/ui/styles_service.h"
#include "ui/components/cards/card_text_view.h"
#include "ui/components/transcript/html_message_view.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(CardTextView, ThemesTheMarkupButNeverTheText)
{
    const QString html = QStringLiteral(
        "<table><tr bgcolor=\"#10291B\"><td style=\"color: #77E6A4;\">+ color: white; border: #333333</td></tr>"
        "</table>");
    // The light result is taken, then the theme goes back to dark. Under dark, theme_html_markup
    // returns the markup unchanged.
    StylesService::setTheme(ThemeMode::LIGHT, nullptr, false);
    const QString light = theme_html_markup(html);
    StylesService::setTheme(ThemeMode::DARK, nullptr, false);

    // Colour words inside the cell text stay as written, while the two colours in the attributes
    // are replaced.
    EXPECT_TRUE(light.contains(QStringLiteral(">+ color: white; border: #333333<")));
    EXPECT_FALSE(light.contains(QStringLiteral("#10291B")));
    EXPECT_FALSE(light.contains(QStringLiteral("#77E6A4")));
    EXPECT_EQ(theme_html_markup(html), html);
    EXPECT_EQ(theme_html_markup(QStringLiteral("no tags, white")), QStringLiteral("no tags, white"));
}

TEST(CardTextView, HeightKeepsWithinFloorAndCap)
{
    struct Case {
        int cap;
        int floor;
        int lines;
        int expected;
    };
    // Worked: with no cap, floor or lines, the height is 40. One line rises to the floor of 72.
    // Four hundred lines stop at the cap of 420.
    const Case cases[] = {
        {0, 0, 0, 40},      // never below 40
        {420, 72, 1, 72},   // short content rises to the floor
        {420, 72, 400, 420} // long content stops at the cap
    };
    for (const Case& c : cases) {
        CardTextView view(nullptr, c.cap, c.floor);
        view.resize(400, 100);
        view.show();
        view.setPlainText(QStringLiteral("line\n").repeated(c.lines));
        view.sync_height();
        EXPECT_EQ(view.height(), c.expected) << c.lines;
    }
}

// The diff view pads its text with a style sheet; a short diff must still
// show every line without a scroll bar (three lines used to lose the last).
TEST(CardTextView, PaddedViewShowsShortContentWhole)
{
    for (int lines = 1; lines <= 8; ++lines) {
        CardTextView view(nullptr, 420, 72);
        view.setStyleSheet(QStringLiteral("border: none; padding: 8px 0; font-size: 10.5px;"));
        view.resize(400, 100);
        view.show();
        // Joins the lines with newlines, leaving no trailing empty line.
        view.setPlainText(QStringLiteral("line").repeated(1) + QStringLiteral("\nline").repeated(lines - 1));
        view.sync_height();
        // The 8 px top and bottom padding leave the viewport 16 px shorter than the view, once the
        // style has been applied.
        QTRY_VERIFY_WITH_TIMEOUT(view.viewport()->height() == view.height() - 16, 3000);
        EXPECT_EQ(view.verticalScrollBar()->maximum(), 0) << lines << " lines";
    }
}

}  // namespace

namespace {

TEST(CardTextView, AThemeSwitchKeepsTheReadersPlace)
{
    // An open diff, scrolled well down and to the right.
    QString html;
    // Two hundred unwrapped lines, each with 80 x's, give both scroll bars a range, so both
    // positions can be checked.
    for (int line = 0; line < 200; ++line) {
        html += QStringLiteral("<div style=\"color: #77E6A4; white-space: pre;\">+ line %1 %2</div>")
                    .arg(line)
                    .arg(QString(80, u'x'));
    }
    CardTextView view(nullptr, 300, 72);
    view.setLineWrapMode(QTextEdit::NoWrap);
    view.resize(300, 100);
    view.show();
    view.set_card_html(html);
    ASSERT_GT(view.verticalScrollBar()->maximum(), 400);
    view.verticalScrollBar()->setValue(400);
    view.horizontalScrollBar()->setValue(50);

    // Only the view is told of the change while the theme is light; the global theme is then put
    // back to dark for other tests.
    StylesService::setTheme(ThemeMode::LIGHT, nullptr, false);
    view.onApplicationThemeChanged();
    StylesService::setTheme(ThemeMode::DARK, nullptr, false);
    EXPECT_EQ(view.verticalScrollBar()->value(), 400);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 50);
}

} // namespace
