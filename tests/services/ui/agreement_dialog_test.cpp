/*
 * Tests the agreement prompt in two ways. With a FakeDialogService in scope, the test queues an
 * answer in it and reads back the list of shown dialogs to check which answers count as
 * acceptance. Without one, the real StandardDialog opens as a child of a shown window, where keys
 * and checkboxes are driven directly and the detail text is checked for being readable to its end.
 * Each case builds an AgreementPrompt from JSON with AgreementService::build_prompt, starts
 * ask_agreement as a QCoro task and reads its boolean result with run.
 */
#include "services/ui/agreement_dialog.h"

#include "api/api_test_support.h"
#include "support/fake_dialog_service.h"
#include "ui/components/standard_dialog.h"

#include "standin/standin_state.h"

#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

TEST(AgreementDialog, AcceptsOnlyWithBothBoxesTicked)
{
    // One short document is enough here, since this test is about which answers accept, not about
    // layout.
    const AgreementPrompt prompt = AgreementService::build_prompt(
        {{"version", "7"}, {"documents", {{{"title", "Terms"}, {"content", "a\nb"}}}}});
    const QString terms = AgreementService::TERMS_TOOL_ID;
    const QString personal = AgreementService::PERSONAL_DATA_TOOL_ID;
    struct Case {
        const char* name;
        FakeDialogService::Answer answer;
        bool accepted;
    };
    // Both boxes ticked with Accept pressed is the only combination expected to return true. One
    // box alone, or cancelling with both ticked, returns false.
    const Case cases[] = {
        {"both boxes", {.accept = true, .check_tools = {terms, personal}}, true},
        {"terms only", {.accept = true, .check_tools = {terms}}, false},
        {"personal data only", {.accept = true, .check_tools = {personal}}, false},
        {"cancelled", {.accept = false, .check_tools = {terms, personal}}, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // ask_agreement is never handed the fake. A fresh one per case makes the shown list hold
        // only this case's dialog and the answer queue hold only this answer.
        FakeDialogService dialogs;
        dialogs.answers.append(item.answer);
        EXPECT_EQ(run(ask_agreement(prompt, nullptr)), item.accepted);
        // ASSERT rather than EXPECT, so the indexing below never reads an empty list.
        ASSERT_EQ(dialogs.shown.size(), 1);
        const FakeDialogService::Shown& shown = dialogs.shown[0];
        EXPECT_EQ(shown.text, "Review and accept");
        EXPECT_EQ(shown.detailed_text, prompt.detail);
        EXPECT_EQ(shown.buttons, (QStringList{"Cancel", "Accept and continue"}));
        // Both checkboxes are offered, in this order, whatever the answer, and the fake must
        // report the dialog as awaited.
        EXPECT_EQ(shown.tools, (QStringList{terms, personal}));
        EXPECT_TRUE(shown.awaited);
    }
}

TEST(AgreementDialog, EnterAnswersNothingUntilBothBoxesAreTicked)
{
    // No test dialog service: the real dialog, as the user meets it after
    // typing the sign-in code, whose last digit submitted it.
    const AgreementPrompt prompt = AgreementService::build_prompt(
        {{"version", "7"}, {"documents", {{{"title", "Terms"}, {"content", "a\nb"}}}}});
    // Return and the keypad Enter are different keys, and each can trigger a default button, so
    // both are tried.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QWidget window;
        window.show();
        // The task starts but cannot finish until the dialog is answered. The dialog is created
        // under window, which is how findChild locates it below.
        QCoro::Task<bool> asking = ask_agreement(prompt, &window);
        StandardDialog* dialog = nullptr;
        // QTRY_VERIFY spins the event loop until the dialog exists and is visible. The assignment
        // inside the condition keeps the pointer for later use.
        QTRY_VERIFY((dialog = window.findChild<StandardDialog*>()) != nullptr && dialog->isVisible());
        const auto press = [&] {
            // Keys go to whichever widget has focus inside the dialog, as a real keypress would,
            // or to the dialog when nothing in it has focus. processEvents lets any resulting
            // accept run before the checks.
            QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            QTest::keyClick(target, key);
            QCoreApplication::processEvents();
        };

        press();
        EXPECT_TRUE(dialog->isVisible()) << "Enter before the boxes are ticked refuses nothing";
        EXPECT_FALSE(asking.isReady());
        // The boxes are ticked through toolWidget rather than by clicking, so the only input under
        // test is the key.
        dialog->toolWidget(AgreementService::TERMS_TOOL_ID)->setChecked(true);
        press();
        EXPECT_TRUE(dialog->isVisible()) << "one box is not enough";

        dialog->toolWidget(AgreementService::PERSONAL_DATA_TOOL_ID)->setChecked(true);
        press();
        // QTRY_VERIFY is needed because the task resumes through the event loop after the dialog
        // closes.
        QTRY_VERIFY(asking.isReady());
        EXPECT_TRUE(run(std::move(asking))) << "with both ticked, Enter accepts";
    }
}

namespace {

// Whether the last line of the dialog's detail can be brought into view:
// the text has the height it needs at its width, and what does not fit in
// the dialog scrolls that far.
testing::AssertionResult whole_detail_reachable(StandardDialog& dialog)
{
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("DialogDetailText"));
    if (label == nullptr) {
        return testing::AssertionFailure() << "no detail";
    }
    // heightForWidth gives the height the wrapped label needs at its current width. A shorter
    // label would clip its last lines however far it is scrolled.
    const int needed = label->heightForWidth(label->width());
    if (label->height() < needed) {
        return testing::AssertionFailure() << "the text is " << label->height() << " px high of " << needed;
    }
    QWidget* shown_in = &dialog;
    // With a scroll area, scrolling to the maximum and measuring against the viewport checks the
    // worst case, the last line. Without one, the dialog itself must be tall enough.
    if (auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("DialogDetailScroll"))) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        shown_in = scroll->viewport();
    }
    // Maps the label's bottom edge into the coordinates of whatever shows it. For example, a 900
    // px label whose top sits at -700 after scrolling ends at 200, which is in sight in a 300 px
    // viewport.
    const int bottom = label->mapTo(shown_in, QPoint(0, label->height())).y();
    if (bottom > shown_in->height()) {
        return testing::AssertionFailure() << "the text ends " << bottom - shown_in->height() << " px out of sight";
    }
    // A dialog grown to fit its text must still fit the screen's available area, or part of it
    // could not be reached.
    const QRect screen = dialog.screen()->availableGeometry();
    if (!screen.contains(dialog.frameGeometry())) {
        return testing::AssertionFailure() << "the dialog runs off the screen";
    }
    return testing::AssertionSuccess();
}

}  // namespace

TEST(AgreementDialog, EverythingToBeAcceptedCanBeReadToItsEnd)
{
    // StandinState::initialDocument supplies the agreement documents keyed by language, read here
    // as en and ru.
    const Json documents = standin::StandinState::initialDocument()["agreement"]["documents"];
    Json long_documents = documents["en"];
    std::string long_content;
    // Forty copies of the first document's content, one after another, make a text taller than the
    // screen, so the scroll area path is exercised.
    for (int i = 0; i < 40; ++i) {
        long_content += long_documents[0]["content"].get<std::string>() + "\n";
    }
    long_documents[0]["content"] = long_content;
    struct Case {
        const char* name;
        Json documents;
    };
    const Case cases[] = {
        {"short, English", documents["en"]},
        {"short, Russian", documents["ru"]},
        {"longer than the screen", long_documents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AgreementPrompt prompt = AgreementService::build_prompt(
            {{"version", "2026-01"}, {"effective_date", "2026-01-01"}, {"documents", c.documents}});
        QWidget window;
        window.show();
        QCoro::Task<bool> asking = ask_agreement(prompt, &window);
        StandardDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<StandardDialog*>()) != nullptr && dialog->isVisible());
        EXPECT_TRUE(whole_detail_reachable(*dialog));
        // Rejecting closes the dialog, so each case's task ends with false before the next window
        // is built.
        dialog->reject();
        EXPECT_FALSE(run(std::move(asking)));
    }
}
