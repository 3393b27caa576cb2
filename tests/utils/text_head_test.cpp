/*
 * Checks text_head, which keeps the first lines of a text within limits on line count, line length
 * and optional total length, ending with an ellipsis and a cut flag when anything was dropped. It
 * also checks with_break_opportunities, which adds zero-width spaces into long unbroken runs.
 */
#include "utils/text_head.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Zero-width space (U+200B), the only character with_break_opportunities adds.
const QChar kBreak(0x200B);

} // namespace

TEST(TextHead, KeepsTheFirstLinesAndCutsLongOnes)
{
    struct Case {
        QString text;
        QString shown;
        bool cut;
    };
    const Case cases[] = {
        {QStringLiteral("one\ntwo\nthree"), QStringLiteral("one\ntwo\nthree"), false},
        {QStringLiteral("one\ntwo\nthree\nfour"), QStringLiteral("one\ntwo\nthree\n\u2026"), true},
        {QStringLiteral("abcdefghij"), QStringLiteral("abcdefghij"), false},
        {QStringLiteral("abcdefghijk"), QStringLiteral("abcdefghi\u2026"), true},
        {QString(), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // With 3 lines of at most 10 characters, "abcdefghijk" (11 characters) becomes nine
        // letters plus the ellipsis, and a fourth line is replaced by a single ellipsis line.
        const TextHead head = text_head(c.text, 3, 10);
        EXPECT_EQ(head.shown, c.shown);
        EXPECT_EQ(head.cut, c.cut);
    }
    // A budget for the whole head: the line that crosses it is cut, and
    // the ones after it are left out.
    const TextHead budgeted = text_head(QStringLiteral("abcdef\nghijkl\nmnopqr"), 5, 10, 9);
    EXPECT_EQ(budgeted.shown, QStringLiteral("abcdef\ngh\u2026"));
    EXPECT_TRUE(budgeted.cut);
}

TEST(TextHead, OneHundredTwentyParametersLeaveAShortHead)
{
    QStringList lines{QStringLiteral("Run the action?"), QString()};
    for (int i = 0; i < 120; ++i) {
        lines << QStringLiteral("  \"param_%1\": \"%2\"").arg(i).arg(QString(500, u'x'));
    }
    const TextHead head = text_head(lines.join(u'\n'), 12, 300, 900);
    EXPECT_TRUE(head.cut);
    EXPECT_TRUE(head.shown.startsWith(QStringLiteral("Run the action?\n\n")));
    // The length bound allows twelve characters beyond the 900-character budget, one for each line
    // allowed.
    EXPECT_LE(head.shown.size(), 900 + 12);
    EXPECT_LE(head.shown.count(u'\n'), 12);
}

TEST(TextHead, LongRunsGetBreakOpportunitiesShortWordsStayWhole)
{
    const QString address = QStringLiteral("a.very.long.name.of.someone@subdomain.example.com");
    // With a limit of 12, the address gets breaks so that no piece is longer than 12, while the
    // surrounding words stay intact.
    const QString broken = with_break_opportunities(QStringLiteral("remove ") + address + QStringLiteral(" now?"), 12);
    EXPECT_TRUE(broken.startsWith(QStringLiteral("remove a.")));
    EXPECT_TRUE(broken.endsWith(QStringLiteral("com now?")));
    QString without = broken;
    without.remove(kBreak);
    EXPECT_EQ(without, QStringLiteral("remove ") + address + QStringLiteral(" now?")) << "only breaks are added";
    EXPECT_TRUE(broken.contains(QStringLiteral("@") + kBreak));
    // No piece between breaks and blanks is longer than the limit.
    for (const QString& word : QString(broken).replace(kBreak, u' ').split(u' ')) {
        EXPECT_LE(word.size(), 12) << word.toStdString();
    }
    EXPECT_EQ(with_break_opportunities(QStringLiteral("e.g. a short text"), 12), QStringLiteral("e.g. a short text"));
    // Characters outside the basic plane stay whole.
    const QString emoji = QString(40, u'x') + QString::fromUtf8("\U0001F600") + QString(40, u'y');
    // With a limit of 41, a break would fall right after the high surrogate (0xD83D) of the emoji.
    // The function must not split the pair there.
    QString kept = with_break_opportunities(emoji, 41);
    EXPECT_FALSE(kept.contains(QString(QChar(0xD83D)) + kBreak));
}
