/*
 * Tests the spellcheck highlighter over a QPlainTextEdit, with FakeChecker standing in for a real
 * dictionary. Typing runs a quick per-line check through check_word at once, while textChanged
 * starts the debounce timer that leads to one full pass through get_misspelled_words. The tests
 * tell the two apart by the words in asked and the full_passes count. Underlines are read back
 * from the first block's layout formats, and the reported list comes from misspellingsChanged and
 * last_misspellings.
 */
#include "core/composer/spellcheck_checker.h"
#include "ui/components/composer/spellcheck_highlighter.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

// A checker whose verdicts are fixed by misspelt, recording each word checked and counting full
// passes.
struct FakeChecker : SpellcheckChecker {
    bool enabled = true;
    QStringList asked;
    int full_passes = 0;

    // A word counts as misspelt if it starts with x or is exactly 'qq' with its quotes, so
    // apostrophes can be shown to stay part of a word.
    static bool misspelt(const QString& word) { return word.startsWith(u'x') || word == QStringLiteral("'qq'"); }
    bool is_enabled(const QString&) override { return enabled; }
    bool check_word(const QString& word, const QString&) override
    {
        // Recorded in call order, so a test can see exactly how the highlighter split the text
        // into words.
        asked << word;
        return !misspelt(word);
    }
    QStringList suggestions(const QString&, int) override { return {}; }
    bool add_custom_word(const QString&, const QString&) override { return false; }
    void ignore_for_session(const QString&, const QString&) override {}
    QStringList get_misspelled_words(const QString& text, const QString&) override
    {
        // Counts every full pass, which the debounce tests use to tell a quick line check from the
        // delayed full one.
        ++full_passes;
        QStringList words;
        // Splits on spaces only and keeps each misspelt word once, in first-seen order. For
        // example, "xa ok xb xa" gives xa, xb.
        for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
            if (misspelt(word) && !words.contains(word)) {
                words << word;
            }
        }
        return words;
    }
};

// "start+length" of each underline of the first block.
QStringList underlines(const QPlainTextEdit& editor)
{
    QStringList ranges;
    for (const QTextLayout::FormatRange& range : editor.document()->firstBlock().layout()->formats()) {
        // Only spellcheck underlines count; any other format the highlighter or editor adds is
        // ignored.
        if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) {
            ranges << QStringLiteral("%1+%2").arg(range.start).arg(range.length);
        }
    }
    return ranges;
}

class SpellcheckHighlighterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The project provider reads the fixture's project field on each call, so a test can take
        // the project away between passes. The debounce interval starts at 300.
        highlighter = new SpellcheckHighlighter(editor.document(), &checker, [this] { return project; }, 300, &editor);
        // Every edit of the editor starts the debounce timer through this connection.
        QObject::connect(&editor, &QPlainTextEdit::textChanged, highlighter, &SpellcheckHighlighter::schedule_rehighlight);
    }

    QPlainTextEdit editor;
    FakeChecker checker;
    std::optional<QString> project = QStringLiteral("p");
    SpellcheckHighlighter* highlighter = nullptr;
};

} // namespace

TEST_F(SpellcheckHighlighterTest, EditedLineIsUnderlinedBeforeTheFullPass)
{
    // "ok xyz" gives an underline for "xyz" at offset 3, length 3, from the per-line check at
    // once. No full pass has run yet and the timer is still pending.
    QTest::keyClicks(&editor, QStringLiteral("ok xyz"));
    EXPECT_EQ(underlines(editor), QStringList{QStringLiteral("3+3")});
    EXPECT_EQ(checker.full_passes, 0);
    EXPECT_TRUE(highlighter->debounce_timer()->isActive());
}

TEST_F(SpellcheckHighlighterTest, WordRunsKeepDigitsUnderscoresAndApostrophes)
{
    editor.setPlainText(QStringLiteral("abc_1 'qq' don't x2"));
    // Underscores, digits and surrounding or inner apostrophes stay inside a word run, so each of
    // the four runs is checked whole.
    EXPECT_EQ(checker.asked, (QStringList{QStringLiteral("abc_1"), QStringLiteral("'qq'"), QStringLiteral("don't"),
                                          QStringLiteral("x2")}));
    // 'qq' spans offsets 6 to 9 and x2 spans 17 to 18, giving 6+4 and 17+2.
    EXPECT_EQ(underlines(editor), (QStringList{QStringLiteral("6+4"), QStringLiteral("17+2")}));
}

TEST_F(SpellcheckHighlighterTest, NothingWithoutAProjectOrWhenOff)
{
    struct Case {
        const char* name;
        bool has_project;
        bool service_on;
        bool highlighter_on;
    };
    const Case cases[] = {
        {"no project", false, true, true},
        {"off for the project", true, false, true},
        {"highlighter off", true, true, false},
    };
    // Each case sets all three switches, so exactly one of them is off per case even though the
    // state carries over between cases.
    for (const Case& c : cases) {
        project = c.has_project ? std::optional(QStringLiteral("p")) : std::nullopt;
        checker.enabled = c.service_on;
        highlighter->set_enabled(c.highlighter_on);
        editor.setPlainText(QStringLiteral("xx yy"));
        highlighter->rehighlight();
        EXPECT_TRUE(underlines(editor).isEmpty()) << c.name;
        EXPECT_TRUE(highlighter->last_misspellings().isEmpty()) << c.name;
    }
}

TEST_F(SpellcheckHighlighterTest, TurningOffRemovesEveryUnderlineAtOnce)
{
    // Records each list of misspellings the highlighter reports.
    QSignalSpy reported(highlighter, &SpellcheckHighlighter::misspellingsChanged);
    editor.setPlainText(QStringLiteral("xa ok xb"));
    highlighter->rehighlight();
    EXPECT_EQ(underlines(editor).size(), 2);
    ASSERT_EQ(reported.count(), 1);
    // The full pass reports the misspelt words once each, in text order.
    EXPECT_EQ(reported[0][0].toStringList(), (QStringList{QStringLiteral("xa"), QStringLiteral("xb")}));
    highlighter->set_enabled(false);
    // Turning the highlighter off clears the underlines at once, without waiting for the debounce
    // timer.
    EXPECT_TRUE(underlines(editor).isEmpty());
    EXPECT_EQ(reported.count(), 2) << "the empty list is reported";
}

TEST_F(SpellcheckHighlighterTest, ABurstOfEditsGivesOneFullPass)
{
    // A short interval keeps the wait brief; both bursts of typing fall within one interval.
    highlighter->set_debounce_interval(60);
    QTest::keyClicks(&editor, QStringLiteral("xa"));
    QTest::keyClicks(&editor, QStringLiteral(" xb"));
    EXPECT_EQ(checker.full_passes, 0);
    // QTRY_VERIFY spins the event loop until the timer fires; exactly one full pass must follow
    // the two bursts.
    QTRY_VERIFY(checker.full_passes == 1);
    QTRY_VERIFY(!highlighter->debounce_timer()->isActive());
    EXPECT_EQ(checker.full_passes, 1);
    EXPECT_EQ(highlighter->last_misspellings(), (QStringList{QStringLiteral("xa"), QStringLiteral("xb")}));
}
