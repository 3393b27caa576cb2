/*
 * Checks how ToolOutputFormatter turns a batch of ReturnAction results into the single message
 * sent back after a tool run. Status lines come first and each labelled stream is gathered into
 * one fenced block. Long text is cut at both ends, file-change records are summarised and
 * extension requests are passed to a registry. Most tests go through message_of. collect_results
 * is awaited when the registry calls must be seen, and one test renders through markdown_to_html
 * to see what a reader would get.
 */
#include "core/message_handler/tool_output_formatter.h"

#include "core/chat/message_markdown.h"
#include "core/project_runner/file_change_summary.h"

#include <QCoroTask>
#include <gtest/gtest.h>

namespace {

class RecordingRegistry : public ExtensionRegistry
{
public:
    QCoro::Task<void> add_extensions(const QStringList& extensions, const QString& project_id) override
    {
        calls << project_id + u'=' + extensions.join(u',');
        co_return;
    }
    QStringList calls;
};

// Uses the synchronous summary path, where ADD_EXTENSION items add no text, as NothingToSay shows.
QString message_of(const ReturnActions& items)
{
    return ToolOutputFormatter::summarize(items).to_message();
}

TEST(ToolOutputFormatter, StatusFirstThenFencedStreams)
{
    // Trailing blanks of each output line go (hello plus two spaces becomes hello), and the stream
    // label becomes a line above the fence.
    EXPECT_EQ(message_of({ReturnAction(QStringLiteral("Exit code: 0")),
                          ReturnAction(QStringLiteral("STDOUT:\nhello  \nworld"))}),
              QStringLiteral("Exit code: 0\n\nSTDOUT:\n```\nhello\nworld\n```"));
    // Two shell results of a batch share one block per stream; the label
    // test ignores case and leading line breaks of the payload go.
    EXPECT_EQ(message_of({ReturnAction(QStringLiteral("Exit code: 0")), ReturnAction(QStringLiteral("STDOUT:\na")),
                          ReturnAction(QStringLiteral("Exit code: 1")), ReturnAction(QStringLiteral(" stdout :\n\nb")),
                          ReturnAction(QStringLiteral("STDERR:\nboom"))}),
              QStringLiteral("Exit code: 0\n\nExit code: 1\n\nSTDOUT:\n```\na\nb\n```\n\nSTDERR:\n```\nboom\n```"));
}

TEST(ToolOutputFormatter, EveryOutputLineShowsInsideOneCodeBlock)
{
    // What the chat and the stored result make of the text: each output line
    // inside the code block, no fence left over as text.
    struct Case {
        const char* name;
        QString output;
    };
    const Case cases[] = {
        {"several lines", QStringLiteral("first line\nsecond line\nthird line")},
        {"one line", QStringLiteral("only line")},
        {"a first line that looks like an info string", QStringLiteral("python\nprint(1)")},
        {"backticks in the output", QStringLiteral("first line\n```\nnot a fence\n````\nlast line")},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const QString message = message_of({ReturnAction(QStringLiteral("Exit code: 0")),
                                            ReturnAction(QStringLiteral("STDOUT:\n") + item.output)});
        const QString html = markdown_to_html(message);
        const qsizetype open = html.indexOf(QStringLiteral("<pre><code>"));
        ASSERT_GE(open, 0) << html.toStdString();
        // A second <pre> would mean the output left the single block.
        EXPECT_EQ(html.indexOf(QStringLiteral("<pre>"), open + 1), -1) << html.toStdString();
        const qsizetype close = html.indexOf(QStringLiteral("</code></pre>"), open);
        ASSERT_GT(close, open) << html.toStdString();
        // 11 is the length of <pre><code>, so code is the text between the tags; the replacements
        // undo the escaping of < and > before comparing with the raw output.
        QString code = html.mid(open + 11, close - open - 11);
        code.replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        EXPECT_EQ(code, item.output + u'\n');
        // Any backtick outside the block would be a fence rendered as plain text.
        EXPECT_FALSE(html.left(open).contains(u'`')) << html.toStdString();
        EXPECT_FALSE(html.mid(close).contains(u'`')) << html.toStdString();
    }
}

TEST(ToolOutputFormatter, NothingToSay)
{
    // Empty items, extension requests and blank-only streams all reduce to the same fixed sentence
    // rather than an empty message.
    EXPECT_EQ(message_of({}), QStringLiteral("Command finished with no output."));
    EXPECT_EQ(message_of({ReturnAction(QString()), ReturnAction(QString(), ReturnAction::ADD_EXTENSION)}),
              QStringLiteral("Command finished with no output."));
    // A stream of blanks only is trimmed away with the item.
    EXPECT_EQ(message_of({ReturnAction(QStringLiteral("STDOUT:\n  \n"))}),
              QStringLiteral("Command finished with no output."));
}

TEST(ToolOutputFormatter, LongOutputKeepsBothEdges)
{
    QString output;
    // 5000 letters cycling through a to z, so the slices on either side of the cut can be checked
    // exactly.
    for (int i = 0; i < 5000; ++i) {
        output += QChar(u'a' + i % 26);
    }
    const QString block = ToolOutputFormatter::format_shell_block(QStringLiteral("STDOUT"), output);
    // The body holds 4000 characters: 1326 from the start, the 21-character marker and 2653 from
    // the end. The 3979 left beside the marker split about one third to the head and two thirds to
    // the tail.
    const QString expected_body = output.left(1326) + QStringLiteral("\n... [TRUNCATED] ...\n") + output.right(2653);
    EXPECT_EQ(block, QStringLiteral("STDOUT:\n```\n") + expected_body + QStringLiteral("\n```"));
    EXPECT_EQ(expected_body.size(), 4000);

    QString status;
    while (status.size() < 30000) {
        status += QStringLiteral("status line of a tool run\n");
    }
    const QString message = message_of({ReturnAction(status.trimmed())});
    // The same split at a 28000 cap: 9326 + 21 + 18653 = 28000, where 9326 is a third of the 27979
    // left beside the marker.
    EXPECT_EQ(message.size(), 28000);
    EXPECT_EQ(message.mid(9326, 21), QStringLiteral("\n... [TRUNCATED] ...\n"));
}

TEST(ToolOutputFormatter, EdgeRuleCountsCharactersNotUtf16Units)
{
    // U+1F600 lies outside the BMP, so each copy takes two UTF-16 units. Counting in code points
    // keeps 4000 of them and splits no surrogate pair.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    QString text;
    for (int i = 0; i < 4001; ++i) {
        text += emoji;
    }
    const QString cut = ToolOutputFormatter::_truncate_text_preserving_edges(text, 4000);
    EXPECT_EQ(cut.toStdU32String().size(), 4000u);
    EXPECT_FALSE(cut.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(ToolOutputFormatter::_truncate_text_preserving_edges(QStringLiteral("short"), 10), QStringLiteral("short"));
    // Tiny limits keep 256 characters a side; text shorter than that stays.
    EXPECT_EQ(ToolOutputFormatter::_truncate_text_preserving_edges(QString(300, u'x'), 50), QString(300, u'x'));
}

TEST(ToolOutputFormatter, FileChangesAndExtensions)
{
    const Json created = build_file_change_summary(QStringLiteral("notes.txt"), QString(), QStringLiteral("a\nb\nc\n"), false);
    RecordingRegistry registry;
    // The JSON array and the text that is not JSON are dropped as file changes, which is why only
    // one record survives.
    const ToolExecutionSummary summary = QCoro::waitFor(ToolOutputFormatter::collect_results(
        {ReturnAction(QStringLiteral("File notes.txt created or updated successfully! Was 0 lines before, now 3 lines.")),
         ReturnAction(file_change_record_text(created), ReturnAction::FILE_CHANGE),
         ReturnAction(QStringLiteral("[1, 2]"), ReturnAction::FILE_CHANGE),
         ReturnAction(QStringLiteral("not json"), ReturnAction::FILE_CHANGE),
         ReturnAction(QStringLiteral(".txt"), ReturnAction::ADD_EXTENSION)},
        &registry, QStringLiteral("p1")));
    // The .txt request reaches the registry once, tagged with the project id given to
    // collect_results.
    EXPECT_EQ(registry.calls, QStringList{QStringLiteral("p1=.txt")});
    ASSERT_EQ(summary.file_changes.size(), 1);
    EXPECT_EQ(summary.to_message(),
              QStringLiteral("File notes.txt created or updated successfully! Was 0 lines before, now 3 lines.\n\n"
                             "Changed files: 1 (+3 -0)\n- notes.txt [created] +3 -0"));

    // Without an ADD_EXTENSION item the registry is never called.
    RecordingRegistry untouched;
    QCoro::waitFor(ToolOutputFormatter::collect_results({ReturnAction(QStringLiteral("x"))}, &untouched, QStringLiteral("p1")));
    EXPECT_TRUE(untouched.calls.isEmpty());
}

TEST(ToolOutputFormatter, ServerRecordsAreReadLeniently)
{
    // Numeric strings count (7), a fraction keeps its integer part (2.9 gives 2) and a non-number
    // counts as zero, for a total of +9 -0. A missing status reads as changed, a missing path
    // leaves the path blank, and a move shows old_path -> path.
    const QList<Json> changes = {
        Json{{"path", "a.py"}, {"status", "modified"}, {"additions", "7"}},
        Json{{"path", "docs/b.md"}, {"old_path", "docs/a.md"}, {"status", "moved"}},
        Json{{"additions", 2.9}, {"deletions", "x"}},
    };
    EXPECT_EQ(summarize_file_changes_for_llm(changes),
              QStringLiteral("Changed files: 3 (+9 -0)\n- a.py [modified] +7 -0\n- docs/a.md -> docs/b.md [moved]\n"
                             "-  [changed] +2 -0"));
}

TEST(ToolOutputFormatter, FocusSections)
{
    // A JSON object after FOCUS_UPDATE becomes a bulleted section: the title (Unnamed focus when
    // absent), then the non-empty fields such as plan_preview and summary, while an empty progress
    // is left out. Text that is not an object, or an object whose title is not a string, is echoed
    // after the label. A bare label gets a fallback sentence.
    EXPECT_EQ(message_of({ReturnAction(QStringLiteral("FOCUS_UPDATE: {\"title\": \"Ship it\"}"))}),
              QStringLiteral("Focus update:\n• Ship it"));
    EXPECT_EQ(message_of({ReturnAction(QStringLiteral(
                  "FOCUS_UPDATE:{\"plan_preview\": \"1. a\", \"progress\": \"\", \"summary\": \"done\"}"))}),
              QStringLiteral("Focus update:\n• Unnamed focus\n1. a\ndone"));
    EXPECT_EQ(message_of({ReturnAction(QStringLiteral("FOCUS_UPDATE: plain words"))}),
              QStringLiteral("Focus update: plain words"));
    EXPECT_EQ(message_of({ReturnAction(QStringLiteral("FOCUS_UPDATE: {\"title\": 5}"))}),
              QStringLiteral("Focus update: {\"title\": 5}"));
    EXPECT_EQ(message_of({ReturnAction(QStringLiteral("FOCUS_UPDATE"))}),
              QStringLiteral("Focus update: No details provided."));
}

}  // namespace
