/*
 * Checks the file-change cards built from JSON change records. file_change_counts_html reads
 * addition and deletion counts leniently. file_change_diff_html turns diff rows into an escaped
 * table with notes. FileChangeItem gets a header, a toggle and a sized diff view; FileChangesCard
 * keeps only object records; FileChangesRowWidget sizes its card to the row. Two helpers parse the
 * produced HTML back through QTextDocument, so the tests compare visible text and table cells
 * rather than markup.
 */
#include "ui/components/cards/card_text_view.h"
#include "ui/components/cards/file_change_html.h"
#include "ui/components/cards/file_change_item.h"
#include "ui/components/cards/file_changes_card.h"
#include "ui/components/cards/file_changes_row_widget.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

namespace {

// Returns the text a reader would see, with entities such as &lt; decoded.
QString plain(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// The rows of the diff table, each as its cells' texts joined by "|".
QStringList table_rows(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    QStringList rows;
    // Only top-level frames that are tables are read; any other frame is skipped.
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table == nullptr) {
            continue;
        }
        for (int row = 0; row < table->rows(); ++row) {
            QStringList cells;
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                // A note row spans all columns, so it yields one cell, such as "unchanged lines",
                // instead of three.
                if (cell.column() != column) {
                    continue;  // covered by a spanning cell
                }
                // Selecting from the cell's first to last cursor position gives its whole text,
                // including leading spaces and tabs.
                QTextCursor cursor = cell.firstCursorPosition();
                cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                cells << cursor.selectedText();
            }
            rows << cells.join(u'|');
        }
    }
    return rows;
}

// An empty kind removes the key entirely, so the "" row tests a row that has no kind.
Json diff_row(const char* kind, Json old_line, Json new_line, const char* text)
{
    Json row = {{"kind", kind}, {"old_line", old_line}, {"new_line", new_line}, {"text", text}};
    if (QByteArray(kind).isEmpty()) {
        row.erase("kind");
    }
    return row;
}

TEST(FileChangeCounts, ReadLenientlyAndShownByWhatIsAboveZero)
{
    struct Case {
        const char* name;
        Json change;
        QString plain_text;
        bool green;
        bool red;
    };
    // Worked: 7.9 is cut to +7. The text "7.5" is not a whole number, so it is ignored and the
    // status shows instead. "many" and true are both ignored, and with no status the result is
    // empty. Any count above zero shows, joined as "+2 / -5".
    const Case cases[] = {
        {"additions only", {{"additions", 3}, {"deletions", 0}}, "+3", true, false},
        {"both", {{"additions", 2}, {"deletions", 5}}, "+2 / -5", true, true},
        {"neither", {{"additions", 0}, {"status", "unchanged"}}, "unchanged", false, false},
        {"whole-number text", {{"additions", "7"}}, "+7", true, false},
        {"spaced text", {{"deletions", " 4 "}}, "-4", false, true},
        {"fraction cut", {{"additions", 7.9}}, "+7", true, false},
        {"fraction text", {{"additions", "7.5"}, {"status", "modified"}}, "modified", false, false},
        {"null", {{"additions", nullptr}, {"status", "created"}}, "created", false, false},
        {"other text", {{"additions", "many"}, {"deletions", true}}, "", false, false},
        {"escaped status", {{"status", "<b>odd</b>"}}, "<b>odd</b>", false, false},
    };
    for (const Case& c : cases) {
        const QString html = file_change_counts_html(c.change);
        EXPECT_EQ(plain(html), c.plain_text) << c.name;
        EXPECT_EQ(html.contains(QStringLiteral("#3FB950")), c.green) << c.name;
        EXPECT_EQ(html.contains(QStringLiteral("#F85149")), c.red) << c.name;
    }
    // Both counts together bring the separator colour and the nowrap style. A status with markup
    // is escaped, never passed through as tags.
    const QString both = file_change_counts_html({{"additions", 2}, {"deletions", 5}});
    EXPECT_TRUE(both.contains(QStringLiteral("#6E7681")));
    EXPECT_TRUE(both.contains(QStringLiteral("white-space: nowrap")));
    EXPECT_FALSE(file_change_counts_html({{"status", "<b>odd</b>"}}).contains(QStringLiteral("<b>")));
}

TEST(FileChangeDiff, TableRowsNotesAndEscaping)
{
    // A row with no kind reads as context ("  }"), a skip row becomes "unchanged lines" with its
    // text dropped, and the bare string is not a row. Because of diff_truncated, a note is
    // appended. The prefixes are two spaces, "- " and "+ ".
    const Json change = {
        {"path", "src/a.cpp"},
        {"status", "modified"},
        {"diff_lines",
         {diff_row("context", 1, 1, "int main()"), diff_row("delete", 2, nullptr, "  return a < b && c > d;"),
          diff_row("add", nullptr, 2, "\treturn 0; // \"done\""), diff_row("skip", nullptr, nullptr, "ignored"),
          diff_row("", 40, 40, "}"), "not a row"}},
        {"diff_truncated", true}};
    const QString html = file_change_diff_html(change);
    EXPECT_EQ(table_rows(html),
              QStringList({QStringLiteral("1|1|  int main()"), QStringLiteral("2||-   return a < b && c > d;"),
                           QStringLiteral("|2|+ \treturn 0; // \"done\""), QStringLiteral("unchanged lines"),
                           QStringLiteral("40|40|  }"),
                           QStringLiteral("Diff is truncated. Open the file for full content.")}));
    // The raw "a < b" is absent because the text was escaped; the ignored text of the skip row is
    // absent too.
    EXPECT_FALSE(html.contains(QStringLiteral("a < b")));
    EXPECT_FALSE(html.contains(QStringLiteral("ignored")));
    EXPECT_TRUE(html.contains(QStringLiteral("white-space: pre")));
    EXPECT_TRUE(html.contains(QStringLiteral("#10291B")));
    EXPECT_TRUE(html.contains(QStringLiteral("#321716")));
    EXPECT_TRUE(html.contains(QStringLiteral("#F1C36D")));

    struct Case {
        const char* name;
        Json change;
        QString text;
    };
    // The move note names both paths, escaped and then decoded by plain. With no usable rows, the
    // same no-diff note shows whether or not the diff was truncated.
    const Case notes[] = {
        {"move", {{"path", "new/b&c.txt"}, {"old_path", "old/<b>.txt"}, {"status", "moved"}, {"diff_lines", Json::array()}},
         "Moved from old/<b>.txt to new/b&c.txt"},
        {"no rows", {{"path", "a.bin"}}, "No textual diff available."},
        {"truncated without rows", {{"path", "a"}, {"diff_truncated", true}}, "No textual diff available."},
        {"only non-records", {{"path", "a"}, {"diff_lines", {"x", 3}}}, "No textual diff available."},
    };
    for (const Case& c : notes) {
        EXPECT_EQ(plain(file_change_diff_html(c.change)), c.text) << c.name;
    }
}

TEST(FileChangeItem, HeaderAndLeftClickToggle)
{
    FileChangeItem item({{"path", "docs/new.md"}, {"old_path", "docs/old.md"}, {"status", "moved"}});
    // The moved header reads "old -> new" and uses plain text, so paths are never taken as markup.
    // The chevron is ">" while collapsed and "v" when expanded.
    EXPECT_EQ(item.path_label()->text(), QStringLiteral("docs/old.md -> docs/new.md"));
    EXPECT_EQ(item.path_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(item.chevron()->text(), QStringLiteral(">"));
    EXPECT_FALSE(item.is_expanded());
    item.show();
    EXPECT_FALSE(item.details()->isVisible());
    EXPECT_EQ(item.details()->toPlainText(), QStringLiteral("Moved from docs/old.md to docs/new.md"));

    // A right click leaves the item as it is; each left click toggles it.
    QTest::mouseClick(&item, Qt::RightButton, {}, QPoint(30, 10));
    EXPECT_FALSE(item.is_expanded());
    QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_TRUE(item.is_expanded());
    EXPECT_EQ(item.chevron()->text(), QStringLiteral("v"));
    EXPECT_TRUE(item.details()->isVisible());
    QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_FALSE(item.is_expanded());
    EXPECT_FALSE(item.details()->isVisible());
}

TEST(FileChangeItem, DiffViewHeightBetweenFloorAndCap)
{
    Json two = {{"path", "a"}, {"diff_lines", {diff_row("add", nullptr, 1, "x"), diff_row("add", nullptr, 2, "y")}}};
    FileChangeItem short_item(two, nullptr, true);
    short_item.resize(500, 300);
    short_item.show();
    // Two rows rise to the 72 px floor, and three hundred rows stop at the 420 px cap.
    EXPECT_EQ(short_item.details()->height(), 72);

    Json rows = Json::array();
    for (int line = 1; line <= 300; ++line) {
        rows.push_back(diff_row("context", line, line, "some text"));
    }
    FileChangeItem long_item({{"path", "b"}, {"diff_lines", rows}}, nullptr, true);
    long_item.resize(500, 600);
    long_item.show();
    EXPECT_EQ(long_item.details()->height(), 420);

    // A long line scrolls sideways instead of wrapping onto a second row.
    const QString words = QStringLiteral("word ").repeated(80);
    FileChangeItem wide({{"path", "c"}, {"diff_lines", {diff_row("add", nullptr, 1, words.toUtf8().constData())}}},
                        nullptr, true);
    wide.resize(500, 300);
    wide.show();
    // QTRY waits for layout to give the view a sideways scroll range. The height stays at the 72
    // floor, showing the long line did not wrap.
    QTRY_VERIFY(wide.details()->horizontalScrollBar()->maximum() > 0);
    EXPECT_EQ(wide.details()->height(), 72);
}

TEST(FileChangesCard, KeepsOnlyRecordsAndStartsCollapsed)
{
    // Of a record, a string and a number, only the record becomes an item and a stored change.
    FileChangesCard card(Json::array({Json{{"path", "a.txt"}, {"additions", 1}}, "stray text", 3}));
    ASSERT_EQ(card.items().size(), 1);
    EXPECT_EQ(card.file_changes().size(), 1u);
    EXPECT_FALSE(card.items().first()->is_expanded());
    EXPECT_EQ(card.objectName(), QStringLiteral("FileChangesCard"));
}

TEST(FileChangesRowWidget, CardFillsTheRowLessItsIndents)
{
    // The transcript fixes each entry to the row width, then calls the hook.
    FileChangesRowWidget row(Json::array({Json{{"path", "a.txt"}}}));
    row.setFixedWidth(1000);
    row.show();
    // 1000 less the 69 and 10 px indents gives 921.
    EXPECT_EQ(row.card()->width(), 1000 - 69 - 10);
    row.setFixedWidth(200);
    // The hook is called after the width change, as the transcript does. The expected 260 is more
    // than 200 - 79 = 121, so at this width the card's width is held at a lower bound instead of
    // following the row.
    row.update_bubble_width();
    EXPECT_EQ(row.card()->width(), 260);
}

}  // namespace
