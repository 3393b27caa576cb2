/*
 * Checks the records that build_file_change_summary, build_delete_summary and build_move_summary
 * produce, and the text summarize_file_changes_for_llm makes of a list of them. A record holds the
 * status, line counts, additions, deletions and a capped list of diff rows. row_shapes shortens
 * each row to its kind and line numbers, so a whole diff compares as one string list. The cases
 * cover context kept around changes, skip rows between change groups, and the 700-row cap.
 */
#include "core/project_runner/file_change_summary.h"

#include <gtest/gtest.h>

namespace {

QString numbered_lines(int count, int changed = 0, const QString& replacement = {})
{
    QStringList lines;
    for (int i = 1; i <= count; ++i) {
        lines << (i == changed ? replacement : QStringLiteral("line %1").arg(i));
    }
    return lines.join(u'\n') + u'\n';
}

// Rows as compact text: "c 47/47", "d 50/-", "a -/50", "skip".
QStringList row_shapes(const Json& rows)
{
    QStringList shapes;
    for (const Json& row : rows) {
        const std::string kind = row["kind"];
        // A skip row carries only kind and text, hence the size check.
        if (kind == "skip") {
            EXPECT_EQ(row.size(), 2u);
            EXPECT_EQ(row["text"], "unchanged lines");
            shapes << QStringLiteral("skip");
            continue;
        }
        // A null line number, as on the missing side of an add or a delete, prints as -.
        auto number = [](const Json& value) {
            return value.is_null() ? QStringLiteral("-") : QString::number(value.get<int>());
        };
        // Only the first letter of the kind is kept: c for context, d for delete, a for add.
        shapes << QStringLiteral("%1 %2/%3").arg(QChar(kind[0]), number(row["old_line"]), number(row["new_line"]));
    }
    return shapes;
}

} // namespace

TEST(FileChangeSummary, CountsStatusAndRows)
{
    struct Case {
        const char* name;
        QString previous;
        QString next;
        bool previous_exists;
        const char* status;
        int additions;
        int deletions;
        QStringList rows;
        bool truncated;
    };
    const QString hundred = numbered_lines(100);
    const QList<Case> cases = {
        {"same text", hundred, hundred, true, "unchanged", 0, 0, {}, false},
        {"empty text to a new path", {}, {}, false, "unchanged", 0, 0, {}, false},
        {"line 50 of 100 changed", hundred, numbered_lines(100, 50, QStringLiteral("changed")), true, "modified", 1, 1,
         {"c 47/47", "c 48/48", "c 49/49", "d 50/-", "a -/50", "c 51/51", "c 52/52", "c 53/53"}, false},
        {"new three-line file", {}, QStringLiteral("a\nb\nc"), false, "created", 3, 0, {"a -/1", "a -/2", "a -/3"},
         false},
        {"line inserted at the top", QStringLiteral("x\ny\n"), QStringLiteral("new\nx\ny\n"), true, "modified", 1, 0,
         {"a -/1", "c 1/2", "c 2/3"}, false},
        {"replace of two lines by three", QStringLiteral("a\nb\nc\nd\n"), QStringLiteral("a\nB\nC\nD2\nd\n"), true,
         "modified", 3, 2, {"c 1/1", "d 2/-", "d 3/-", "a -/2", "a -/3", "a -/4", "c 4/5"}, false},
        // Only the line ends differ: every line is equal once split.
        {"CR LF against LF", QStringLiteral("a\r\nb\r\n"), QStringLiteral("a\nb\n"), true, "modified", 0, 0, {}, false},
        {"vertical tab and line separator break lines", QStringLiteral("a\vb\u2028c"), QStringLiteral("a\vX\u2028c"),
         true, "modified", 1, 1, {"c 1/1", "d 2/-", "a -/2", "c 3/3"}, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const Json record = build_file_change_summary(QStringLiteral("f.txt"), item.previous, item.next,
                                                      item.previous_exists);
        EXPECT_EQ(record["status"], item.status);
        EXPECT_EQ(record["additions"], item.additions);
        EXPECT_EQ(record["deletions"], item.deletions);
        EXPECT_EQ(row_shapes(record["diff_lines"]), item.rows);
        EXPECT_EQ(record["diff_truncated"], item.truncated);
    }
}

TEST(FileChangeSummary, RowsCarryTheLineTextAndKeysInOrder)
{
    const Json record = build_file_change_summary(QStringLiteral("a.txt"), QStringLiteral("keep\nold\n"),
                                                  QStringLiteral("keep\nnew\n"), true);
    EXPECT_EQ(record["diff_lines"].dump(),
              R"([{"kind":"context","old_line":1,"new_line":1,"text":"keep"},)"
              R"({"kind":"delete","old_line":2,"new_line":null,"text":"old"},)"
              R"({"kind":"add","old_line":null,"new_line":2,"text":"new"}])");
    QStringList keys;
    // items() must yield the keys in this order, not sorted, so the record keeps them as built.
    for (const auto& [key, value] : record.items()) {
        keys << QString::fromStdString(key);
    }
    EXPECT_EQ(keys, (QStringList{"type", "operation", "path", "status", "old_line_count", "new_line_count",
                                 "additions", "deletions", "diff_lines", "diff_truncated"}));
}

TEST(FileChangeSummary, SixUnchangedLinesJoinAGroupAndSevenSplitIt)
{
    // With a change on the first and the last line, 6 shared lines give one group of 2 + 6 + 2 =
    // 10 rows. 7 shared lines give 2 + 3 + 1 + 3 + 2 = 11 rows, where one skip row stands for the
    // single line left between the two groups.
    for (const int gap : {6, 7}) {
        SCOPED_TRACE(gap);
        QStringList before;
        QStringList after;
        before << "first";
        after << "FIRST";
        for (int i = 0; i < gap; ++i) {
            before << QStringLiteral("same %1").arg(i);
            after << QStringLiteral("same %1").arg(i);
        }
        before << "last";
        after << "LAST";
        const Json record = build_file_change_summary(QStringLiteral("f"), before.join(u'\n'), after.join(u'\n'), true);
        const QStringList shapes = row_shapes(record["diff_lines"]);
        EXPECT_EQ(shapes.count(QStringLiteral("skip")), gap == 6 ? 0 : 1);
        // One group keeps all six; two groups keep three after and three before.
        EXPECT_EQ(shapes.size(), gap == 6 ? 2 + 6 + 2 : 2 + 3 + 1 + 3 + 2);
    }
}

TEST(FileChangeSummary, TheDiffIsCappedAtSevenHundredRowsAndExactlySevenHundredCountsAsCut)
{
    struct Case {
        const char* name;
        Json record;
        int rows;
        bool truncated;
    };
    // The flag tracks whether the rows reached 700, not whether any were lost: 700 added lines set
    // it and 699 do not.
    const QList<Case> cases = {
        {"deleting 1000 lines", build_delete_summary(QStringLiteral("big"), numbered_lines(1000)), 700, true},
        {"new file of 700 lines",
         build_file_change_summary(QStringLiteral("n"), {}, numbered_lines(700), false), 700, true},
        {"new file of 699 lines",
         build_file_change_summary(QStringLiteral("n"), {}, numbered_lines(699), false), 699, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(static_cast<int>(item.record["diff_lines"].size()), item.rows);
        EXPECT_EQ(item.record["diff_truncated"], item.truncated);
    }
    // Only the rows are capped, and the last kept row is still a deletion.
    const Json deleted = cases[0].record;
    EXPECT_EQ(deleted["status"], "deleted");
    EXPECT_EQ(deleted["deletions"], 1000); // the cap does not limit the counts
    EXPECT_EQ(deleted["old_line_count"], 1000);
    EXPECT_EQ(deleted["new_line_count"], 0);
    EXPECT_EQ(deleted["additions"], 0);
    EXPECT_EQ(deleted["diff_lines"].back()["kind"], "delete");
}

TEST(FileChangeSummary, MoveRecordAndSummaryText)
{
    // A move record has no diff rows and is summarised as old -> new with no counts.
    const Json moved = build_move_summary(QStringLiteral("docs/a.md"), QStringLiteral("docs/b.md"));
    EXPECT_EQ(moved["old_path"], "docs/a.md");
    EXPECT_EQ(moved["status"], "moved");
    EXPECT_TRUE(moved["diff_lines"].empty());
    EXPECT_EQ(summarize_file_changes_for_llm({moved}),
              QStringLiteral("Changed files: 1 (+0 -0)\n- docs/a.md -> docs/b.md [moved]"));

    const Json created = build_file_change_summary(QStringLiteral("notes.txt"), {}, QStringLiteral("a\nb\nc\n"), false);
    EXPECT_EQ(summarize_file_changes_for_llm({created}),
              QStringLiteral("Changed files: 1 (+3 -0)\n- notes.txt [created] +3 -0"));

    // String and fractional numbers are read as integers, the header sums 7 additions and 2
    // deletions over both records, and an empty list yields no text at all.
    const Json from_server = {{"path", "x.py"}, {"additions", "7"}};
    EXPECT_EQ(summarize_file_changes_for_llm({from_server, Json{{"deletions", 2.9}}}),
              QStringLiteral("Changed files: 2 (+7 -2)\n- x.py [changed] +7 -0\n-  [changed] +0 -2"));
    EXPECT_EQ(summarize_file_changes_for_llm({}), QString());
}
