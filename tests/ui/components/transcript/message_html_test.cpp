/*
 * Checks the text helpers that cut a message's HTML into parts: split_message_html,
 * paragraph_texts and find_script_disclosure. Each test feeds raw HTML strings and compares the
 * exact output, so whitespace, case and entity handling are part of what is checked.
 */
#include "ui/components/transcript/message_html.h"

#include <gtest/gtest.h>

namespace {

using Segments = QList<MessageSegment>;

// Short builders that make the expected segment lists readable.
MessageSegment html(const QString& text) { return {SegmentType::Html, text}; }
MessageSegment code(const QString& text) { return {SegmentType::Code, text}; }
MessageSegment mermaid(const QString& text) { return {SegmentType::Mermaid, text}; }

TEST(SplitMessageHtml, CutsHtmlCodeAndDiagramRuns)
{
    struct Case {
        const char* name;
        QString input;
        Segments expected;
    };
    // Rules the cases pin down: a block needs "<pre><code" with nothing between the tags and no
    // attribute on pre, and tag case does not matter. A double-quoted class listed first that
    // names mermaid or mmd, in any case, makes a diagram; anything else is code. Html between
    // blocks is trimmed. Code loses only its leading and trailing line breaks, while diagrams are
    // trimmed fully. Whitespace-only blocks vanish, and when every block is empty the whole input
    // comes back as received. Named and numeric entities are decoded.
    const QList<Case> cases = {
        {"empty text gives nothing", "", {}},
        {"no pre: one untrimmed html run", "  <p>Hi</p>\n", {html("  <p>Hi</p>\n")}},
        {"pre without code: untouched", " <pre>x</pre> ", {html(" <pre>x</pre> ")}},
        {"code without pre: untouched", "<p><code>x</code></p>", {html("<p><code>x</code></p>")}},
        {"a class on pre does not match: trimmed html",
         "  <pre class=\"x\"><code>a</code></pre>  ",
         {html("<pre class=\"x\"><code>a</code></pre>")}},
        {"space between tags does not match",
         "<pre> <code>a</code></pre>",
         {html("<pre> <code>a</code></pre>")}},
        {"text, code, text",
         "<p>Before</p>\n<pre><code class=\"language-python\">print(1)\n</code></pre>\n<p>After</p>",
         {html("<p>Before</p>"), code("print(1)"), html("<p>After</p>")}},
        {"line breaks at the ends go, indentation stays, entities resolved",
         "<pre><code>\n    if a &lt; b &amp;&amp; c &gt; d:\n\n</code></pre>",
         {code("    if a < b && c > d:")}},
        {"capital tags and class still match, mermaid in any case",
         "<PRE><CODE CLASS=\"LANGUAGE-Mermaid\">\n  graph TD\n  A--&gt;B\n</CODE></PRE>",
         {mermaid("graph TD\n  A-->B")}},
        {"mmd is a diagram", "<pre><code class=\"language-mmd\">pie</code></pre>", {mermaid("pie")}},
        {"single-quoted class has no language",
         "<pre><code class='language-mermaid'>graph</code></pre>",
         {code("graph")}},
        {"class not first has no language",
         "<pre><code id=\"a\" class=\"language-mermaid\">graph</code></pre>",
         {code("graph")}},
        {"empty block leaves no trace, adjacent blocks no html between",
         "<pre><code>\n\n</code></pre>\n<pre><code>a</code></pre><pre><code class=\"language-mermaid\">  \n "
         "</code></pre><pre><code>b</code></pre>",
         {code("a"), code("b")}},
        {"spaces at the ends of code stay", "<pre><code>  x  </code></pre>", {code("  x  ")}},
        {"only empty blocks: the whole text as received",
         " <pre><code>\n</code></pre> ",
         {html(" <pre><code>\n</code></pre> ")}},
        {"named and numeric references", "<pre><code>&copy;&#x41;&#66;&quot;</code></pre>",
         {code("©AB\"")}},
    };
    // The case name is printed on failure, since one list holds all the cases.
    for (const Case& c : cases) {
        EXPECT_EQ(split_message_html(c.input), c.expected) << c.name;
    }
}

TEST(ParagraphTexts, UnescapesTrimsAndDropsEmptyParagraphs)
{
    // The <p> tag is matched in any case and with attributes; entities are decoded, ends trimmed,
    // line breaks inside kept, blank paragraphs dropped, and text in pre ignored.
    EXPECT_EQ(paragraph_texts("<p>Yes</p>\n<P class=\"q\"> Tom &amp; Jerry </P><p>  </p><pre>no</pre><p>multi\nline</p>"),
              (QStringList{"Yes", "Tom & Jerry", "multi\nline"}));
    EXPECT_TRUE(paragraph_texts("<p></p><p> </p>").isEmpty());
}

TEST(ScriptDisclosure, FindsTheFirstExactMarkupOnly)
{
    const QString markup =
        "<details><summary><span class=\"shell-script-console-marker\">&gt;</span>"
        "<span class=\"shell-script-link\">Run &amp; check</span></summary>"
        "<pre class=\"shell-script-code\">echo 1 &gt; out\nls</pre></details>";
    // The markup is repeated to check that only the first match is returned. The label and the
    // code come back with entities decoded.
    const auto found = find_script_disclosure(markup + markup);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->label, "Run & check");
    EXPECT_EQ(found->code, "echo 1 > out\nls");

    QString spaced = markup;
    // A single space between summary and pre is enough to stop the match: the markup must be
    // exact.
    spaced.replace("</summary><pre", "</summary> <pre");
    EXPECT_FALSE(find_script_disclosure(spaced).has_value());
    EXPECT_FALSE(find_script_disclosure("<p>plain</p>").has_value());
}

} // namespace
