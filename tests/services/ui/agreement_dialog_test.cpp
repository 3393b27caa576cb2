#include "services/ui/agreement_dialog.h"

#include "api/api_test_support.h"
#include "support/fake_dialog_service.h"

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
