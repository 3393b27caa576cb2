/*
 * Checks the three _prepare_*_request helpers against synced metadata kept under service_metadata
 * in an integration config. Each helper either lets a request through or returns a diagnostic that
 * asks the user to run Test connection again. The GitHub and Confluence helpers return an optional
 * diagnostic. The GitLab helper returns a pair: the request parameters with the project's id and
 * canonical path filled in, and the diagnostic. The cases cover which actions are checked, case
 * and spaces in names, and configs with no metadata.
 */
#include "core/integrations/service_target_checks.h"

#include <gtest/gtest.h>

namespace {

// Puts metadata where the helpers read it, under the service_metadata key of the config.
Json config_with(const Json& metadata)
{
    return {{"service_metadata", metadata}};
}

TEST(ServiceTargetChecks, GithubRepositories)
{
    // Two synced repositories; the cases match them without regard to case or spaces, so
    // Owner/Repo finds owner/repo and " TEAM "/tool finds team/tool.
    const Json config = config_with({{"repos", Json::array({{{"full_name", "owner/repo"}, {"name", "repo"}},
                                                            {{"full_name", "team/tool"}, {"name", "Tool"}}})}});
    // The target comes either from the path after repos/ or from the owner and repo parameters;
    // refused is whether a diagnostic is expected.
    struct Case {
        const char* action;
        const char* path;
        Json parameters;
        bool refused;
    };
    const Case cases[] = {
        {"read", "repos/Owner/Repo/issues", Json::object(), false},
        {"comment", "x", {{"owner", " TEAM "}, {"repo", "tool"}}, false},
        {"update_pull_request", "repos/owner/other", Json::object(), true},
        {"request", "repos/owner/other", Json::object(), false},  // not under the check
        {"read", "user/repos", Json::object(), false},            // no target to check
    };
    for (const Case& c : cases) {
        const auto diagnostic = _prepare_github_request(config, QStringLiteral("GH"), QString::fromLatin1(c.action),
                                                        QString::fromLatin1(c.path), c.parameters);
        // Action and path go into the failure output so the failing case can be told apart.
        EXPECT_EQ(diagnostic.has_value(), c.refused) << c.action << " " << c.path;
    }
    // With no metadata at all, a checked action is refused and the message names owner/repo as
    // given, keeping its case.
    EXPECT_EQ(*_prepare_github_request(Json::object(), QStringLiteral("GH"), QStringLiteral("comment"), QString(),
                                       {{"owner", "Me"}, {"repo", "r"}}),
              QStringLiteral("GitHub metadata is missing for repository Me/r. Run Test connection again to sync "
                             "repository metadata before continuing."));
}

TEST(ServiceTargetChecks, GitlabProjectsFillIdAndPath)
{
    // The metadata holds an integer id and a lower-case path; the first lookup below gives the
    // path in mixed case.
    const Json config = config_with({{"repos", Json::array({{{"id", 42}, {"path_with_namespace", "group/sub/proj"}}})}});
    // First part: the parameters the helper filled in; second part: the optional diagnostic.
    auto [by_path, none] = _prepare_gitlab_request(config, QStringLiteral("GL"), QStringLiteral("read"),
                                                   {{"project_path", "Group/Sub/Proj"}});
    EXPECT_FALSE(none);
    // The id comes back as the string "42", though the metadata held the number 42.
    EXPECT_EQ(by_path["project_id"], "42");
    EXPECT_EQ(by_path["project_path"], "group/sub/proj");
    // A lookup by numeric id fills in the canonical path instead.
    auto [by_id, none2] = _prepare_gitlab_request(config, QStringLiteral("GL"), QStringLiteral("comment"), {{"project_id", 42}});
    EXPECT_EQ(by_id["project_path"], "group/sub/proj");
    auto [missing, diagnostic] = _prepare_gitlab_request(config, QStringLiteral("GL"), QStringLiteral("create_issue"),
                                                         {{"project_id", "7"}});
    // Project 7 is not in the metadata, so create_issue is refused and the message carries the id.
    EXPECT_EQ(diagnostic, QStringLiteral("GitLab metadata is missing for project 7. Run Test connection again to sync "
                                         "GitLab projects before continuing."));
    // The generic request action is not checked, so even empty metadata lets it through.
    EXPECT_FALSE(_prepare_gitlab_request(Json::object(), QStringLiteral("GL"), QStringLiteral("request"),
                                         {{"project_id", "7"}}).second);
}

TEST(ServiceTargetChecks, ConfluenceSpacesOnCreatePageOnly)
{
    // The synced key ENG matches the body's eng, so the space check ignores case.
    const Json config = config_with({{"spaces", Json::array({{{"key", "ENG"}}})}});
    const Json body = {{"space", {{"key", "eng"}}}};
    EXPECT_FALSE(_prepare_confluence_request(config, QStringLiteral("C"), QStringLiteral("create_page"), body));
    const Json other = {{"space", {{"key", "OPS"}}}};
    EXPECT_EQ(_prepare_confluence_request(config, QStringLiteral("C"), QStringLiteral("create_page"), other),
              QStringLiteral("Confluence metadata is missing for space OPS. Run Test connection again to sync "
                             "Confluence spaces before creating pages."));
    // The same unknown space passes under update_page: only create_page is checked.
    EXPECT_FALSE(_prepare_confluence_request(config, QStringLiteral("C"), QStringLiteral("update_page"), other));
}

}  // namespace
