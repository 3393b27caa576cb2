/*
 * Tests StandardDialog, the program's message and question dialog. Checkbox tools marked as
 * required gate the accepting buttons; tool values can be read back, and clicking a tool's label
 * toggles it. Long details move into a scroll area. Long or overlong titles wrap or are cut, with
 * the whole title moved into the detail, while the buttons stay inside the screen. Details are
 * plain text unless rich text is asked for, and the default button is picked by title. Results can
 * be awaited as a task or fetched by a blocking call. With the fake dialog service installed, the
 * static helpers take queued answers instead of showing anything, and info or warn without detail
 * turn into snackbars on the parent.
 */
#include "ui/components/standard_dialog.h"

#include "services/ui/dialog_service.h"
#include "support/fake_dialog_service.h"
#include "support/qt_printers.h"

#include <QCheckBox>
#include <QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Two checkbox tools with no initial value; an unset tool reads back as false.
const QList<DialogToolInfo> kTwoTools{{"terms", DialogToolType::CheckBox, "I accept the terms", std::nullopt},
                                      {"privacy", DialogToolType::CheckBox, "I accept the policy", std::nullopt}};

// Snackbars are recognised only by the "Snackbar_" prefix of their object name. The list follows
// findChildren order, which the tests below rely on as creation order.
QList<QLabel*> snackbars_in(QWidget& parent)
{
    QList<QLabel*> found;
    for (QLabel* label : parent.findChildren<QLabel*>()) {
        if (label->objectName().startsWith(u"Snackbar_")) {
            found.append(label);
        }
    }
    return found;
}

TEST(StandardDialog, RequiredCheckBoxesGateTheAcceptButton)
{
    std::unique_ptr<StandardDialog> dialog(StandardDialog::ask_dialog(
        nullptr, "Continue?", {.tools = kTwoTools, .required_tools = {"terms", "privacy"}}));
    // acceptingButtons() holds the accepting buttons, while buttons().first() is the cancel button
    // of the question.
    QPushButton* accept = dialog->acceptingButtons().first()->button();
    EXPECT_FALSE(accept->isEnabled());
    // Accept enables only once every required box is checked, and unchecking any one of them
    // disables it again.
    dialog->toolWidget("terms")->setChecked(true);
    EXPECT_FALSE(accept->isEnabled());
    dialog->toolWidget("privacy")->setChecked(true);
    EXPECT_TRUE(accept->isEnabled());
    dialog->toolWidget("terms")->setChecked(false);
    EXPECT_FALSE(accept->isEnabled());
    // The cancel button is never gated.
    EXPECT_TRUE(dialog->buttons().first()->button()->isEnabled());
}

TEST(StandardDialog, RequiredToolThatDoesNotExistKeepsAcceptDisabled)
{
    // A required name that matches no tool can never be checked, so accept stays disabled even
    // with every real box ticked.
    StandardDialog dialog(nullptr, {.text = "x", .tools = kTwoTools, .required_tools = {"missing"}});
    dialog.toolWidget("terms")->setChecked(true);
    dialog.toolWidget("privacy")->setChecked(true);
    EXPECT_FALSE(dialog.acceptingButtons().first()->button()->isEnabled());
}

TEST(StandardDialog, ToolValuesAndClickableLabels)
{
    StandardDialog dialog(nullptr, {.text = "x",
                                    .tools = {{"remember", DialogToolType::CheckBox, "Remember", true},
                                              {"other", DialogToolType::CheckBox, "Other", std::nullopt}}});
    // An initial value of true is kept, an unset value reads false, and an unknown tool name gives
    // nullopt.
    EXPECT_EQ(dialog.get_value_by_tool("remember"), true);
    EXPECT_EQ(dialog.get_value_by_tool("other"), false);
    EXPECT_EQ(dialog.get_value_by_tool("unknown"), std::nullopt);
    // Each tool row is named "DialogTool:" plus the tool name, and its text label is
    // "DialogToolLabel"; clicking the label toggles the box.
    auto* row = dialog.findChild<QWidget*>("DialogTool:other");
    ASSERT_NE(row, nullptr);
    auto* label = row->findChild<QLabel*>("DialogToolLabel");
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(dialog.get_value_by_tool("other"), true);
}

TEST(StandardDialog, LongDetailGoesIntoAScrollArea)
{
    struct Case {
        QString detail;
        bool scrolls;
    };
    const QString six_breaks = QString("x\n").repeated(6);
    // Two limits apply on their own: 600 characters passes while 601 scrolls, and 6 line breaks
    // within 600 characters pass while 7 breaks in 14 characters scroll.
    const Case cases[] = {
        {QString(600, u'a'), false},
        {QString(601, u'a'), true},
        {six_breaks + QString(600 - six_breaks.size(), u'a'), false},
        {QString("x\n").repeated(7), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail.size());
        StandardDialog dialog(nullptr, {.text = "t", .detailed_text = c.detail});
        ASSERT_NE(dialog.detailLabel(), nullptr);
        EXPECT_EQ(dialog.detailScroll() != nullptr, c.scrolls);
        if (c.scrolls) {
            // The scroll area is capped at 200 pixels high.
            EXPECT_EQ(dialog.detailScroll()->maximumHeight(), 200);
        }
    }
    // Without detailed text no detail label is created at all.
    StandardDialog no_detail(nullptr, {.text = "t"});
    EXPECT_EQ(no_detail.detailLabel(), nullptr);
}

TEST(StandardDialog, ALongAddressInTheTitleWrapsInsteadOfRunningOffTheEdge)
{
    const QString address = QStringLiteral("a.very.long.address.of.someone.in.the.team@subdomain.example-domain.com");
    const QString text = QStringLiteral("Are you sure to remove \u201C") + address +
                         QStringLiteral("\u201D from the project?");
    StandardDialog dialog(nullptr, {.text = text});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("MessageTitle"));
    ASSERT_NE(title, nullptr);
    // The shown title may carry zero-width spaces (U+200B) as break points. Removing them must
    // give back the exact text.
    EXPECT_EQ(QString(title->text()).remove(QChar(0x200B)), text);
    // Every piece of the title fits the label's width: nothing is cut.
    EXPECT_LE(title->minimumSizeHint().width(), title->width());
    // The label is tall enough for its wrapped lines at its current width.
    EXPECT_GE(title->height(), title->heightForWidth(title->width()));
    // text() returns the caller's text without the inserted break points.
    EXPECT_EQ(dialog.text(), text);
}

TEST(StandardDialog, AnOverlongTitleKeepsItsHeadAndTheButtonsInView)
{
    // 200 lines, far more than any screen can show in a title.
    QStringList lines;
    for (int i = 0; i < 200; ++i) {
        lines << QStringLiteral("line %1 of a title that came from outside").arg(i);
    }
    const QString text = lines.join(u'\n');
    StandardDialog dialog(nullptr, {.text = text, .detailed_text = QStringLiteral("and its own detail")});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("MessageTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().startsWith(lines.first()));
    // The title keeps at most 6 line breaks, that is at most 7 lines, starting with the first
    // line.
    EXPECT_LE(title->text().count(u'\n'), 6);
    ASSERT_NE(dialog.detailLabel(), nullptr);
    // The detail starts with the whole untrimmed title and ends with the caller's own detail.
    EXPECT_TRUE(dialog.detailLabel()->text().startsWith(text)) << "the whole title leads the detail";
    EXPECT_TRUE(dialog.detailLabel()->text().endsWith(QStringLiteral("and its own detail")));
    const QRect screen = dialog.screen()->availableGeometry();
    // The frame stays within the screen's available height, and every button lies inside the
    // dialog's rectangle.
    EXPECT_LE(dialog.frameGeometry().height(), screen.height());
    for (DefaultButton* button : dialog.buttons()) {
        const QRect shown(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        EXPECT_TRUE(dialog.rect().contains(shown));
    }
}

TEST(StandardDialog, DetailIsPlainTextUnlessTheCallerVouchesForHtml)
{
    // Markup from outside is shown as plain text, so its tags appear literally and its links do
    // not open.
    const QString server_text = "<img src=x onerror=1><a href='file:///etc/passwd'>open</a>";
    StandardDialog plain(nullptr, {.text = "Upload failed", .detailed_text = server_text});
    EXPECT_EQ(plain.detailLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(plain.detailLabel()->openExternalLinks());

    // Rich text is used only when detail_format asks for it.
    StandardDialog html(nullptr, {.text = "About", .detailed_text = "<b>ok</b>", .detail_format = Qt::RichText});
    EXPECT_EQ(html.detailLabel()->textFormat(), Qt::RichText);
}

TEST(StandardDialog, DefaultButtonIsChosenByTitle)
{
    // With no default_button named, the last button becomes the default.
    StandardDialog last(nullptr, {.text = "t",
                                  .buttons = {{"A", ButtonType::Secondary, DialogResult::Rejected},
                                              {"B", ButtonType::Primary, DialogResult::Accepted}}});
    EXPECT_FALSE(last.buttons()[0]->button()->isDefault());
    EXPECT_TRUE(last.buttons()[1]->button()->isDefault());

    // A default_button title that matches no button leaves every button non-default.
    StandardDialog none(nullptr, {.text = "t",
                                  .buttons = {{"A", ButtonType::Secondary, DialogResult::Rejected},
                                              {"B", ButtonType::Primary, DialogResult::Accepted}},
                                  .default_button = "C"});
    EXPECT_FALSE(none.buttons()[0]->button()->isDefault());
    EXPECT_FALSE(none.buttons()[1]->button()->isDefault());

    // With no buttons given, the dialog has a single "OK" styled as the primary button.
    StandardDialog single(nullptr, {.text = "t"});
    ASSERT_EQ(single.buttons().size(), 1);
    EXPECT_EQ(single.buttons()[0]->text(), "OK");
    EXPECT_EQ(single.buttons()[0]->button()->objectName(), "PrimaryButton");
}

TEST(StandardDialog, EnterRightAfterOpeningAQuestionRejects)
{
    // ask_dialog lays out "No" before "Yes". Return pressed right after opening must reject rather
    // than accept.
    std::unique_ptr<StandardDialog> dialog(StandardDialog::ask_dialog(nullptr, "Delete?"));
    EXPECT_EQ(dialog->buttons()[0]->text(), "No");
    EXPECT_EQ(dialog->buttons()[1]->text(), "Yes");
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST(StandardDialog, AwaitedResultCompletesWhenTheDialogFinishes)
{
    std::unique_ptr<StandardDialog> dialog(StandardDialog::ask_dialog(nullptr, "Go on?"));
    // get_result_async shows the dialog window-modal at once and returns a task. The task is ready
    // only once the dialog finishes.
    QCoro::Task<bool> task = dialog->get_result_async();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(task.isReady());
    dialog->acceptingButtons().first()->click();
    EXPECT_TRUE(QCoro::waitFor(task));
}

TEST(StandardDialog, AwaitedResultIsFalseWhenTheDialogIsDestroyed)
{
    // Held as a raw pointer because the test deletes it. Destroying an unfinished dialog completes
    // the task with false.
    auto* dialog = StandardDialog::ask_dialog(nullptr, "Go on?");
    QCoro::Task<bool> task = dialog->get_result_async();
    delete dialog;
    EXPECT_FALSE(QCoro::waitFor(task));
}

TEST(StandardDialog, BlockingResultRunsTheDialogModal)
{
    std::unique_ptr<StandardDialog> dialog(StandardDialog::ask_dialog(nullptr, "Go on?"));
    // The zero-delay timer fires inside get_result's own loop. There the dialog is
    // application-modal, and the click ends the loop with true.
    QTimer::singleShot(0, dialog.get(), [&] {
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        dialog->acceptingButtons().first()->click();
    });
    EXPECT_TRUE(dialog->get_result());
}

TEST(StandardDialog, FakeServiceAnswersWithoutAnEventLoop)
{
    FakeDialogService dialogs;
    // The answers are used in order, one per dialog: accept, then accept with only "terms"
    // checked, then reject.
    dialogs.answers = {{.accept = true}, {.accept = true, .check_tools = {"terms"}}, {.accept = false}};
    EXPECT_TRUE(StandardDialog::ask(nullptr, "Switch language?"));

    // Gating holds for the fake too: one of two required boxes is not enough.
    std::unique_ptr<StandardDialog> gated(
        StandardDialog::ask_dialog(nullptr, "Agree?", {.tools = kTwoTools, .required_tools = {"terms", "privacy"}}));
    // The second answer checks only one of two required boxes, so the accept stays gated and the
    // result is false. "terms" still reads back as checked.
    EXPECT_FALSE(QCoro::waitFor(gated->get_result_async()));
    EXPECT_EQ(gated->get_value_by_tool("terms"), true);

    EXPECT_FALSE(StandardDialog::ask_remove(nullptr, "Remove member?"));
    // Every dialog is recorded as shown. The awaited one is marked, and ask_remove offers "Cancel"
    // then "Remove".
    ASSERT_EQ(dialogs.shown.size(), 3);
    EXPECT_EQ(dialogs.shown[1].awaited, true);
    EXPECT_EQ(dialogs.shown[2].buttons, QStringList({"Cancel", "Remove"}));
    EXPECT_EQ(dialogs.shown[2].text, "Remove member?");
}

TEST(StandardDialog, InfoAndWarnWithoutDetailBecomeSnackbars)
{
    FakeDialogService dialogs;
    QWidget parent;
    parent.resize(400, 300);
    // info and warn without detail show a snackbar on the parent instead of a dialog, so the
    // service records nothing.
    StandardDialog::info(&parent, "Saved");
    StandardDialog::warn(&parent, "Failed", QString(), true);
    const auto bars = snackbars_in(parent);
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars[0]->objectName(), "Snackbar_success");
    EXPECT_EQ(bars[1]->objectName(), "Snackbar_error");
    EXPECT_EQ(bars[1]->text(), "Failed");
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // With detail, warn goes through the dialog service as a dialog with only "OK".
    StandardDialog::warn(&parent, "Failed", "server said no");
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].detailed_text, "server said no");
    EXPECT_EQ(dialogs.shown[0].buttons, QStringList({"OK"}));
}

}  // namespace
