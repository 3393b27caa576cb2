#include "services/ui/agreement_dialog.h"

#include "api/api_test_support.h"
#include "support/fake_dialog_service.h"
#include "ui/components/standard_dialog.h"

#include <QCheckBox>
#include <QTest>

#include <gtest/gtest.h>

TEST(AgreementDialog, AcceptsOnlyWithBothBoxesTicked)
{
    const AgreementPrompt prompt = AgreementService::build_prompt(
        {{"version", "7"}, {"documents", {{{"title", "Terms"}, {"content", "a\nb"}}}}});
    const QString terms = AgreementService::TERMS_TOOL_ID;
    const QString personal = AgreementService::PERSONAL_DATA_TOOL_ID;
    struct Case {
        const char* name;
        FakeDialogService::Answer answer;
        bool accepted;
    };
    const Case cases[] = {
        {"both boxes", {.accept = true, .check_tools = {terms, personal}}, true},
        {"terms only", {.accept = true, .check_tools = {terms}}, false},
        {"personal data only", {.accept = true, .check_tools = {personal}}, false},
        {"cancelled", {.accept = false, .check_tools = {terms, personal}}, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        FakeDialogService dialogs;
        dialogs.answers.append(item.answer);
        EXPECT_EQ(run(ask_agreement(prompt, nullptr)), item.accepted);
        ASSERT_EQ(dialogs.shown.size(), 1);
        const FakeDialogService::Shown& shown = dialogs.shown[0];
        EXPECT_EQ(shown.text, "Review and accept");
        EXPECT_EQ(shown.detailed_text, prompt.detail);
        EXPECT_EQ(shown.buttons, (QStringList{"Cancel", "Accept and continue"}));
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
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QWidget window;
        window.show();
        QCoro::Task<bool> asking = ask_agreement(prompt, &window);
        StandardDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<StandardDialog*>()) != nullptr && dialog->isVisible());
        const auto press = [&] {
            QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            QTest::keyClick(target, key);
            QCoreApplication::processEvents();
        };

        press();
        EXPECT_TRUE(dialog->isVisible()) << "Enter before the boxes are ticked refuses nothing";
        EXPECT_FALSE(asking.isReady());
        dialog->toolWidget(AgreementService::TERMS_TOOL_ID)->setChecked(true);
        press();
        EXPECT_TRUE(dialog->isVisible()) << "one box is not enough";

        dialog->toolWidget(AgreementService::PERSONAL_DATA_TOOL_ID)->setChecked(true);
        press();
        QTRY_VERIFY(asking.isReady());
        EXPECT_TRUE(run(std::move(asking))) << "with both ticked, Enter accepts";
    }
}
