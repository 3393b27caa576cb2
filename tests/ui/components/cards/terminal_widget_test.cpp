#include "ui/components/cards/card_text_view.h"
#include "ui/components/cards/terminal_widget.h"
#include "ui/components/transcript/bubble_widget.h"
#include "ui/components/transcript/message_row_widget.h"
#include "support/font_checks.h"
#include "support/qt_printers.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kId = QStringLiteral("0123456789abcdef0123456789abcdef");

// A chat pane in miniature: the composer the user types in and a terminal
// card below it, in one active window.
struct Pane {
    Pane()
    {
        auto* layout = new QVBoxLayout(&window);
        composer = new QLineEdit(&window);
        card = new TerminalWidget(kId, QStringLiteral("Terminal output"), QStringLiteral("Running"), &window);
        layout->addWidget(composer);
        layout->addWidget(card);
        window.resize(640, 700);
        window.show();
        window.activateWindow();
        composer->setFocus();
    }
    QWidget window;
    QLineEdit* composer = nullptr;
    TerminalWidget* card = nullptr;
};

bool waiting_styles(const TerminalWidget& card)
{
    return card.body_wrap()->styleSheet().contains(QStringLiteral("border-bottom-left-radius: 0px"));
}

TEST(TerminalWidget, EmptyTitleAndStatusHaveDefaults)
{
    TerminalWidget card(kId);
    EXPECT_EQ(card.terminal_id(), kId);
    EXPECT_EQ(card.title_label()->text(), QStringLiteral("Terminal"));
    EXPECT_EQ(card.status_label()->text(), QStringLiteral("Running"));
    EXPECT_EQ(card.objectName(), QStringLiteral("TerminalCard"));
    EXPECT_TRUE(card.input_panel()->isHidden());
    EXPECT_TRUE(card.input()->placeholderText().isEmpty());
}

// Named faces exist on one platform each; the style sheet's family carries
// no hint, so a missing one fell back to a proportional face. The check goes
// by the drawn widths: the desktop's fixed-width face need not carry
// fontconfig's spacing flag.
TEST(TerminalWidget, OutputIsInTheDesktopsFixedWidthFace)
{
    TerminalWidget card("t1", "Terminal", "Running");
    card.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(draws_at_one_width(card.body()->font())) << QFontInfo(card.body()->font()).family().toStdString();
    EXPECT_TRUE(draws_at_one_width(card.body()->document()->defaultFont()));
    // The check itself tells a proportional face apart.
    EXPECT_FALSE(draws_at_one_width(QFontDatabase::systemFont(QFontDatabase::GeneralFont)));
}

TEST(TerminalWidget, OutputIsShownLiterally)
{
    TerminalWidget card(kId);
    const QString chunk = QStringLiteral("<b>not bold</b> &amp; &lt;tag&gt;\n<script>alert(1)</script>\n");
    card.append_output(chunk);
    card.append_output(QStringLiteral("stderr | warning: <none>\n"));
    EXPECT_EQ(card.output_text(), chunk + QStringLiteral("stderr | warning: <none>\n"));
    EXPECT_FALSE(card.body()->toHtml().contains(QStringLiteral("<b>not bold</b>")));
}

TEST(TerminalWidget, OutputHeightStaysWithinFloorAndCapAndShowsTheEnd)
{
    TerminalWidget card(kId);
    card.resize(600, 500);
    card.show();
    card.append_output(QStringLiteral("one line\n"));
    EXPECT_EQ(card.body()->height(), 180);

    for (int line = 0; line < 300; ++line) {
        card.append_output(QStringLiteral("line %1\n").arg(line));
    }
    EXPECT_EQ(card.body()->height(), 420);
    QScrollBar* bar = card.body()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The runner's road for a program that asks for input: output with a prompt,
// the input line, a typed line echoed back, the footer and the final status.
TEST(TerminalWidget, RunnerRoadThroughAPromptToTheFinalStatus)
{
    Pane pane;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane.window));
    QTRY_VERIFY(pane.composer->hasFocus());
    TerminalWidget& card = *pane.card;
    QSignalSpy submitted(&card, &TerminalWidget::inputSubmitted);

    card.append_output(QStringLiteral("Installing...\nProceed? [y/N] "));
    card.set_input_state(true, QStringLiteral("Proceed? [y/N]"));
    EXPECT_TRUE(card.is_waiting());
    EXPECT_TRUE(card.input_panel()->isVisible());
    EXPECT_TRUE(waiting_styles(card));
    EXPECT_TRUE(card.input()->placeholderText().isEmpty());
    // The prompt takes the keyboard: an answer typed on into the composer
    // would go to the assistant as a chat message.
    QTRY_VERIFY(card.input()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("n"));
    EXPECT_EQ(card.input()->text(), QStringLiteral("n"));
    EXPECT_TRUE(pane.composer->text().isEmpty());
    card.input()->clear();

    // The runner repeats the state with later output. A user who went back
    // to the composer stays there, and the waiting line lights up.
    pane.composer->setFocus();
    QTRY_VERIFY(pane.composer->hasFocus());
    card.set_input_state(true, QStringLiteral("Proceed? [y/N]"));
    EXPECT_TRUE(pane.composer->hasFocus());
    EXPECT_TRUE(card.input_panel()->findChild<QWidget*>(QStringLiteral("TerminalInputLine"))
                    ->styleSheet()
                    .contains(QStringLiteral("#8B65FF")));

    // A click on the panel puts the caret into the field.
    QTest::mouseClick(card.input_panel(), Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(card.input()->hasFocus());

    for (const QString& blank : {QString(), QStringLiteral("    ")}) {
        card.input()->setText(blank);
        QTest::keyClick(card.input(), Qt::Key_Return);
        EXPECT_EQ(card.input()->text(), blank);
    }
    EXPECT_EQ(submitted.count(), 0);

    card.input()->setText(QStringLiteral("  y  "));
    QTest::keyClick(card.input(), Qt::Key_Return);
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.first().at(0).toString(), kId);
    EXPECT_EQ(submitted.first().at(1).toString(), QStringLiteral("  y  "));
    EXPECT_TRUE(card.input()->text().isEmpty());
    // The card does not echo; the runner does, and then hides the line.
    EXPECT_FALSE(card.output_text().contains(QStringLiteral("> y")));
    card.append_output(QStringLiteral("> y\n"));
    card.set_input_state(false, {});
    EXPECT_FALSE(card.is_waiting());
    EXPECT_FALSE(waiting_styles(card));
    // The answer given, the keyboard goes back to where it was.
    QTRY_VERIFY(pane.composer->hasFocus());

    card.set_input_state(true, QStringLiteral("Name:"));
    card.input()->setText(QStringLiteral("half typed"));
    card.append_output(QStringLiteral("\n[process exited with code 1]\n"));
    card.finalize(QStringLiteral("Failed"));
    EXPECT_EQ(card.status_label()->text(), QStringLiteral("Failed"));
    EXPECT_TRUE(card.input_panel()->isHidden());
    EXPECT_TRUE(card.input()->text().isEmpty());
    EXPECT_FALSE(waiting_styles(card));
    EXPECT_TRUE(card.body_wrap()->styleSheet().contains(QStringLiteral("border-bottom-left-radius: 12px")));
    EXPECT_EQ(card.output_text(),
              QStringLiteral("Installing...\nProceed? [y/N] > y\n\n[process exited with code 1]\n"));

    // A finished card still takes output and can wait again.
    card.append_output(QStringLiteral("late\n"));
    card.set_input_state(true, {});
    EXPECT_TRUE(card.is_waiting());

    // A secret is typed as bullets; the next plain prompt shows the text.
    card.set_input_state(true, QStringLiteral("Password:"), true);
    QTest::keyClicks(card.input(), QStringLiteral("hunter2"));
    EXPECT_EQ(card.input()->text(), QStringLiteral("hunter2"));
    EXPECT_FALSE(card.input()->displayText().contains(QStringLiteral("hunter2")));
    card.set_input_state(false, {});
    card.set_input_state(true, QStringLiteral("Name:"));
    QTest::keyClicks(card.input(), QStringLiteral("Ann"));
    EXPECT_EQ(card.input()->displayText(), QStringLiteral("Ann"));
}

// A line that opens while the user is writing a chat message leaves the
// keyboard in the composer: the rest of the word, Enter included, belongs
// to the chat. The waiting line shows highlighted instead.
TEST(TerminalWidget, AnInputLineDoesNotTakeTheKeyboardFromADraft)
{
    Pane pane;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane.window));
    QTRY_VERIFY(pane.composer->hasFocus());
    QTest::keyClicks(pane.composer, QStringLiteral("I was wri"));
    TerminalWidget& card = *pane.card;

    card.append_output(QStringLiteral("Building..."));
    card.set_input_state(true, QStringLiteral("Building..."));
    EXPECT_TRUE(card.is_waiting());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ting"));
    EXPECT_EQ(pane.composer->text(), QStringLiteral("I was writing"));
    EXPECT_TRUE(card.input()->text().isEmpty());
    EXPECT_TRUE(card.input_panel()->findChild<QWidget*>(QStringLiteral("TerminalInputLine"))
                    ->styleSheet()
                    .contains(QStringLiteral("#8B65FF")));

    // Taken back, it leaves the composer as it was.
    card.set_input_state(false, {});
    EXPECT_TRUE(pane.composer->hasFocus());
    EXPECT_EQ(pane.composer->text(), QStringLiteral("I was writing"));
}

// What the user typed reaches the script as typed: blanks around a password
// or a path are part of the answer.
TEST(TerminalWidget, TypedLinesAreSentAsTyped)
{
    TerminalWidget card(kId, {}, {});
    QSignalSpy submitted(&card, &TerminalWidget::inputSubmitted);
    const QString lines[] = {QStringLiteral(" pass word "),
                             QStringLiteral("\tC:\\My Files\\ ")};
    for (const QString& line : lines) {
        card.set_input_state(true, QStringLiteral("Answer:"));
        card.input()->setText(line);
        QTest::keyClick(card.input(), Qt::Key_Return);
        ASSERT_FALSE(submitted.isEmpty());
        EXPECT_EQ(submitted.takeLast().at(1).toString(), line);
    }
}

// The transcript's terminal row keeps the card at the widest bubble the row
// allows, whatever the card holds.
TEST(TerminalRow, CardFillsTheWidestBubble)
{
    struct Case {
        int row_width;
        int bubble_width;
    };
    const Case cases[] = {
        {800, 576},  // (800 - 48 - 32) * 0.8
        {300, 244},  // 320 available, but never wider than the row beside its avatar column
        {401, 256},  // 321 * 0.8, cut
    };
    for (const Case& c : cases) {
        TerminalRowWidget row(QStringLiteral("tool"));
        auto* card = new TerminalWidget(kId, {}, {}, row.bubble());
        card->append_output(QStringLiteral("ok\n"));
        row.bubble()->layout()->addWidget(card);
        row.setFixedWidth(c.row_width);
        row.show();
        row._update_bubble_width();
        EXPECT_EQ(row.bubble()->width(), c.bubble_width) << c.row_width;
    }
}

}  // namespace
