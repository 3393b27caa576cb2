/*
 * Tests the chat message markdown helpers. A fenced block loses its fences only when its lines
 * form a pipe table, meaning a pipe row plus a separator row of dashes. The unwrapped table then
 * renders as an HTML table rather than as code, while raw HTML in markdown and in plain text is
 * escaped instead of being passed through.
 */
#include "core/chat/message_markdown.h"

#include <gtest/gtest.h>

TEST(MessageMarkdown, FencedTablesLoseTheirFencesOtherBlocksStay)
{
    struct Case {
        const char* name;
        QString input;
        QString expected;
    };
    // Each block is judged on its own. An info string goes with its fence ("```md"). The separator
    // may hold spaces and colons, or sit below a blank line. A single pipe row, code, or an empty
    // block keeps its fences.
    const Case cases[] = {
        {"pipe table", QStringLiteral("Before\n```\n| a | b |\n|---|---|\n| 1 | 2 |\n```\nAfter"),
         QStringLiteral("Before\n| a | b |\n|---|---|\n| 1 | 2 |\nAfter")},
        {"info string and code", QStringLiteral("```python\nprint(1)\n```"), QStringLiteral("```python\nprint(1)\n```")},
        {"single pipe row", QStringLiteral("```\n| a | b |\n```"), QStringLiteral("```\n| a | b |\n```")},
        {"separator mixes spaces and colons", QStringLiteral("```md\n| a | b |\n| :-- | --: |\n```"),
         QStringLiteral("| a | b |\n| :-- | --: |")},
        {"separator on the third line", QStringLiteral("```\na | b\n\nnote | x\n---|---\n```"),
         QStringLiteral("a | b\n\nnote | x\n---|---")},
        {"second block unwrapped, first kept",
         QStringLiteral("```\ncode\n```\n```\n|x|y|\n|-|-|\n```"),
         QStringLiteral("```\ncode\n```\n|x|y|\n|-|-|")},
        {"no fences", QStringLiteral("| a |"), QStringLiteral("| a |")},
        {"empty block", QStringLiteral("```\n\n```"), QStringLiteral("```\n\n```")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unwrap_fenced_table_markdown(c.input), c.expected) << c.name;
    }
}

TEST(MessageMarkdown, FencedTableRendersAsATable)
{
    // Unwrapping takes place before rendering, so the fenced table comes out as a <table> with no
    // <code> element around it.
    const QString html = markdown_to_html(QStringLiteral("```\n| a | b |\n|---|---|\n| 1 | 2 |\n```"));
    EXPECT_TRUE(html.contains(QStringLiteral("<table>"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<code>")));
}

TEST(MessageMarkdown, RawHtmlIsEscapedNotPassedThrough)
{
    // Both an inline tag and a block-level tag are escaped, so neither an element nor an event
    // handler reaches the HTML.
    const QString html = markdown_to_html(QStringLiteral("Hi <img src=x onerror=alert(1)>\n\n<script>x()</script>"));
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;")));
}

TEST(MessageMarkdown, PlainTextIsEscapedWithLineBreaks)
{
    // Ampersands and angle brackets are escaped, and each newline becomes a <br>.
    EXPECT_EQ(plain_text_to_html(QStringLiteral("a <b>\n& c")), QStringLiteral("a &lt;b&gt;<br>&amp; c"));
    // The tooltip keeps whitespace through pre-wrap and escapes its text the same way.
    EXPECT_EQ(plain_text_tooltip(QStringLiteral("<b>x</b>")),
              QStringLiteral("<p style=\"white-space:pre-wrap\">&lt;b&gt;x&lt;/b&gt;</p>"));
}
