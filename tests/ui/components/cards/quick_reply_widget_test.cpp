/*
 * Checks QuickReplyWidget, a row of buttons built from reply strings, and quick_reply_kind, which
 * sorts a reply into Confirm, Cancel or Neutral to pick its style. Blank replies get no button.
 * Each remaining reply keeps its order and shows its text with '&' doubled. The first click emits
 * quickReplyClicked once and disables the buttons. Layout tests fix the width, take the height
 * from the size hint and activate the layout, then check that buttons wrap onto more lines without
 * overlapping or being squeezed.
 */
#include "ui/components/cards/quick_reply_widget.h"

#include <QKeySequence>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// Every button inside the widget's margins, none over another, each at
// least as large as its label asks, and its label every word of its reply.
void expect_whole_buttons(const QuickReplyWidget& widget, const QStringList& replies, const std::string& trace)
{
    // The area inside the layout margins; every button must lie within it.
    const QRect room = widget.rect().marginsRemoved(widget.layout()->contentsMargins());
    // A failed ASSERT returns from this helper on a count mismatch, so the loops below never index
    // past either list; the calling test carries on.
    ASSERT_EQ(widget.buttons().size(), replies.size()) << trace;
    for (qsizetype i = 0; i < widget.buttons().size(); ++i) {
        const QPushButton* button = widget.buttons()[i];
        const QRect box = button->geometry();
        EXPECT_TRUE(room.contains(box)) << trace << ": button " << i << " leaves the row";
        EXPECT_GE(box.width(), button->sizeHint().width()) << trace << ": button " << i << " is squeezed";
        EXPECT_GE(box.height(), button->sizeHint().height()) << trace << ": button " << i << " is squeezed";
        // Undoes the line breaks and '&&' doubling the widget applies, so the label is compared
        // with the raw reply.
        EXPECT_EQ(button->text().replace(u'\n', u' ').replace(QStringLiteral("&&"), QStringLiteral("&")), replies[i])
            << trace;
        // Checks each button against every earlier one, so each pair is tested exactly once.
        for (qsizetype j = 0; j < i; ++j) {
            EXPECT_FALSE(box.intersects(widget.buttons()[j]->geometry())) << trace << ": buttons " << j << ", " << i;
        }
    }
}

TEST(QuickReplyKind, WholeWordsDecideTheStyle)
{
    struct Case {
        const char* reply;
        QuickReplyKind kind;
    };
    // Only the whole trimmed reply counts, case ignored: "yes, please" and "no way" contain a
    // keyword yet stay Neutral, and an empty reply is Neutral.
    const Case cases[] = {
        {"Да", QuickReplyKind::Confirm},
        {"YES", QuickReplyKind::Confirm},
        {"Подтверждаю", QuickReplyKind::Confirm},
        {"confirm", QuickReplyKind::Confirm},
        {"  cancel  ", QuickReplyKind::Cancel},
        {"НЕТ", QuickReplyKind::Cancel},
        {"Отменить", QuickReplyKind::Cancel},
        {"yes, please", QuickReplyKind::Neutral},
        {"no way", QuickReplyKind::Neutral},
        {"Maybe later", QuickReplyKind::Neutral},
        {"", QuickReplyKind::Neutral},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quick_reply_kind(QString::fromUtf8(c.reply)), c.kind) << c.reply;
    }
}

TEST(QuickReplyWidget, ButtonsFollowTheReplyOrderWithTheirStyles)
{
    // The blank-only second reply gets no button, so "Cancel" lands at index 1.
    QuickReplyWidget widget({QStringLiteral("Yes"), QStringLiteral("   "), QStringLiteral("Cancel"),
                             QStringLiteral("Show the diff")});
    ASSERT_EQ(widget.buttons().size(), 3);
    EXPECT_EQ(widget.buttons()[0]->text(), QStringLiteral("Yes"));
    EXPECT_EQ(widget.buttons()[1]->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(widget.buttons()[2]->text(), QStringLiteral("Show the diff"));
    // Each kind gets its own background in its style sheet, in the order Confirm, Cancel, Neutral.
    EXPECT_TRUE(widget.buttons()[0]->styleSheet().contains(QStringLiteral("background: #6127D6")));
    EXPECT_TRUE(widget.buttons()[1]->styleSheet().contains(QStringLiteral("background: transparent")));
    EXPECT_TRUE(widget.buttons()[2]->styleSheet().contains(QStringLiteral("background: #242424")));
    for (QPushButton* button : widget.buttons()) {
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    }
    // Buttons sit at the left, in reply order, in line with the bubbles.
    EXPECT_EQ(widget.layout()->contentsMargins(), QMargins(56, 0, 10, 0));
    // At 800 wide all three fit on one line; activate() applies the layout at once, so positions
    // can be read without running the event loop.
    widget.resize(800, widget.sizeHint().height());
    widget.show();
    widget.layout()->activate();
    EXPECT_EQ(widget.buttons()[0]->x(), 56);
    EXPECT_LT(widget.buttons()[0]->x(), widget.buttons()[1]->x());
    EXPECT_LT(widget.buttons()[1]->x(), widget.buttons()[2]->x());
}

TEST(QuickReplyWidget, OnlyBlankRepliesGiveAnEmptyRow)
{
    // Empty and whitespace-only strings, tab included, both count as blank, and the layout
    // receives no items at all.
    QuickReplyWidget widget({QStringLiteral(""), QStringLiteral("  \t ")});
    EXPECT_TRUE(widget.buttons().isEmpty());
    EXPECT_EQ(widget.layout()->count(), 0);
}

TEST(QuickReplyWidget, TheFirstClickIsTheOnlyOne)
{
    QuickReplyWidget widget({QStringLiteral("Run it"), QStringLiteral("No")});
    QSignalSpy clicked(&widget, &QuickReplyWidget::quickReplyClicked);
    widget.show();
    // The click on "No" is the one that counts; the later mouse click and click() emit nothing,
    // and afterwards handled() is true with every button disabled.
    QTest::mouseClick(widget.buttons()[1], Qt::LeftButton);
    QTest::mouseClick(widget.buttons()[0], Qt::LeftButton);
    widget.buttons()[0]->click();

    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toString(), QStringLiteral("No"));
    EXPECT_TRUE(widget.handled());
    for (QPushButton* button : widget.buttons()) {
        EXPECT_FALSE(button->isEnabled());
    }
}

TEST(QuickReplyWidget, RepliesAreShownAndSentAsTyped)
{
    // Markup and quotes check that the text is neither rendered nor escaped on its way to the
    // signal.
    const QStringList replies = {QStringLiteral("R&D"), QStringLiteral("<b>bold</b> & \"quoted\"")};
    QuickReplyWidget widget(replies);
    ASSERT_EQ(widget.buttons().size(), 2);
    // An '&' is shown, not taken as a keyboard mnemonic.
    EXPECT_EQ(widget.buttons()[0]->text(), QStringLiteral("R&&D"));
    // With no mnemonic, no Alt-key shortcut can fire the button.
    EXPECT_TRUE(QKeySequence::mnemonic(widget.buttons()[0]->text()).isEmpty());
    // A button with the same style sheet but no '&' must be narrower, so the '&' takes room on
    // screen instead of vanishing.
    QPushButton without_ampersand(QStringLiteral("RD"));
    without_ampersand.setStyleSheet(widget.buttons()[0]->styleSheet());
    EXPECT_GT(widget.buttons()[0]->sizeHint().width(), without_ampersand.sizeHint().width());

    QSignalSpy clicked(&widget, &QuickReplyWidget::quickReplyClicked);
    widget.buttons()[1]->click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toString(), replies[1]);

    // A single-reply widget confirms the signal carries the undoubled "R&D" as typed.
    QuickReplyWidget ampersand({QStringLiteral("R&D")});
    QSignalSpy sent(&ampersand, &QuickReplyWidget::quickReplyClicked);
    ampersand.buttons()[0]->click();
    EXPECT_EQ(sent.first().first().toString(), QStringLiteral("R&D"));
}

TEST(QuickReplyWidget, RepliesWrapOntoMoreLinesAndNoLabelLosesAWord)
{
    // Whatever the width the chat gives the row: a narrow chat beside the
    // right panel, the Russian texts, a reply longer than a whole line.
    const QStringList english{QStringLiteral("Create a file notes"), QStringLiteral("Show the diff"),
                              QStringLiteral("Run the tests again"), QStringLiteral("Cancel")};
    const QStringList russian{QStringLiteral("Создать файл заметок"), QStringLiteral("Показать изменения"),
                              QStringLiteral("Запустить тесты ещё раз"), QStringLiteral("Отменить")};
    const QStringList one_long{QStringLiteral("Да"),
                               QStringLiteral("Переписать модуль синхронизации проекта и добавить тесты на "
                                              "каждый случай отказа сети")};
    // Three reply sets at five widths; at the narrow end the long reply cannot fit one line, so
    // its label must wrap inside its button.
    for (const QStringList& replies : {english, russian, one_long}) {
        for (const int width : {260, 340, 420, 560, 900}) {
            const std::string trace = replies.first().toStdString() + " at " + std::to_string(width);
            QuickReplyWidget widget(replies);
            widget.setFixedWidth(width);
            widget.show();
            // The height is taken from sizeHint after the fixed width is set and the widget shown,
            // so too small a hint would squeeze the buttons.
            widget.setFixedHeight(widget.sizeHint().height());
            widget.layout()->activate();
            expect_whole_buttons(widget, replies, trace);
        }
    }
    // Wide enough, one line; narrow, more than one.
    QuickReplyWidget wide(english);
    wide.setFixedWidth(900);
    wide.show();
    wide.layout()->activate();
    // Equal y for first and last means one line at 900, while at 340 the last button sits lower,
    // so the row wrapped.
    EXPECT_EQ(wide.buttons().first()->y(), wide.buttons().last()->y());
    QuickReplyWidget narrow(english);
    narrow.setFixedWidth(340);
    narrow.show();
    narrow.layout()->activate();
    EXPECT_GT(narrow.buttons().last()->y(), narrow.buttons().first()->y());
}

}  // namespace
