/*
 * Checks how a Jira issue-type name is widened into candidate spellings. It also checks how a
 * create-issue body gets its issuetype rewritten from live project rows, from configured service
 * metadata or from the candidate name. create_body builds the nested fields object that the
 * preparer edits. issuetype_of asserts there was no refusal before it reads the rewritten
 * issuetype back.
 */
#include "core/integrations/jira_issue_types.h"

#include <gtest/gtest.h>

namespace {

Json create_body(const std::string& issue_type, const std::string& project = "PR")
{
    // The extra member in issuetype lets the cases show that the whole object is replaced: no
    // expected result keeps extra.
    return {{"fields", {{"project", {{"key", project}}}, {"issuetype", {{"name", issue_type}, {"extra", 1}}}, {"summary", "s"}}}};
}

Json issuetype_of(const std::pair<Json, std::optional<QString>>& prepared)
{
    EXPECT_FALSE(prepared.second);
    return prepared.first["fields"]["issuetype"];
}

TEST(JiraIssueTypes, SynonymsAndPreferredNames)
{
    // Candidates start with the trimmed input as given, followed by its known counterparts. A name
    // with no counterparts yields just itself, and a blank name yields an empty list.
    EXPECT_EQ(_jira_issue_type_candidates(QStringLiteral(" BUG ")),
              (QStringList{QStringLiteral("BUG"), QStringLiteral("Bug"), QStringLiteral("Ошибка"), QStringLiteral("Баг")}));
    EXPECT_EQ(_jira_issue_type_candidates(QStringLiteral("Задача")),
              (QStringList{QStringLiteral("Задача"), QStringLiteral("Task")}));
    EXPECT_EQ(_jira_issue_type_candidates(QStringLiteral("Epic")), QStringList{QStringLiteral("Epic")});
    EXPECT_TRUE(_jira_issue_type_candidates(QStringLiteral("  ")).isEmpty());
    EXPECT_EQ(_jira_issue_type_name_for_request(QStringLiteral("ИСТОРИЯ")), QStringLiteral("История"));
    EXPECT_EQ(_jira_issue_type_name_for_request(QStringLiteral(" Epic ")), QStringLiteral("Epic"));
}

TEST(JiraIssueTypes, ResolutionFromLiveRowsMetadataOrName)
{
    // Live rows mix string and numeric ids. The second case shows the numeric id 10 coming back as
    // the string "10", skipping the subtask row.
    const Json live = Json::array({{{"id", "5"}, {"name", "Sub"}, {"subtask", true}},
                                   {{"id", 10}, {"name", "Задача"}},
                                   {{"id", "11"}, {"name", "Ошибка"}}});
    struct Case {
        Json body;
        Json parameters;
        Json live;
        Json metadata;
        Json expected;
    };
    const Json metadata = {{"jira", {{"projects", Json::array({{{"key", "pr"}, {"issue_types", Json::array({{{"id", "7"}, {"name", "Story"}}})}}})}}}};
    // When no live row matches, project metadata is searched, and its key pr matches the body's
    // PR. A placeholder takes its value from issue_type_alias. A name found nowhere falls back to
    // the preferred spelling alone.
    const Case cases[] = {
        {create_body("bug"), Json::object(), live, nullptr, {{"id", "11"}, {"name", "Ошибка"}}},
        {create_body("Epic"), Json::object(), live, nullptr, {{"id", "10"}, {"name", "Задача"}}},  // first non-subtask
        {create_body("{issue_type}"), {{"issue_type_alias", "Story"}}, Json::array(), metadata, {{"id", "7"}, {"name", "Story"}}},
        {create_body("task"), Json::object(), Json::array(), metadata, {{"name", "Task"}}},
        {create_body("Epic"), Json::object(), Json::array(), metadata, {{"name", "Epic"}}},  // no fallback in metadata
    };
    for (const Case& c : cases) {
        const Json config = c.metadata.is_null() ? Json::object() : Json{{"service_metadata", c.metadata}};
        EXPECT_EQ(issuetype_of(_prepare_jira_create_issue_request(config, QStringLiteral("Jira"), c.body, c.parameters, c.live)),
                  c.expected)
            << c.body.dump();
    }
    // Bodies without the objects, or without a project key, pass unchanged.
    for (const Json& body : {Json{{"fields", {{"issuetype", {{"name", "bug"}}}}}}, create_body("bug", " "), Json("text")}) {
        EXPECT_EQ(_prepare_jira_create_issue_request(Json::object(), QStringLiteral("Jira"), body, Json::object(), live).first,
                  body);
    }
}

}  // namespace
