/*
 * Tests provider metadata fetching against RestStandin and McpStandin. The fixture's fetch runs
 * _fetch_service_metadata for a provider key and base URL, with the shared environment and a
 * deadline. Each test registers exact targets first, then compares the normalized JSON, in which
 * ids become strings and missing names fall back to keys or logins. The cases cover Jira startAt
 * pages, GitHub Link pages and MCP cursors, plus fallbacks, caps, an unknown provider and an
 * expired deadline.
 */
#include "core/integrations/desktop_integration_actions.h"
#include "core/integrations/service_metadata.h"
#include "mcp_standin.h"
#include "rest_standin.h"
#include "utils/async/blocking_wait.h"

#include <gtest/gtest.h>

namespace {

class ServiceMetadataTest : public ::testing::Test
{
protected:
    // The client's own 15000 ms limit sits inside the 20000 ms fetch deadline, which a test can
    // pass shorter.
    std::optional<Json> fetch(const QString& key, const QString& url, QDeadlineTimer deadline = QDeadlineTimer(20000))
    {
        ServiceHttpClient client({15000, true});
        return blockingWait(_fetch_service_metadata(key, MetadataFetch{client, url, {}, environment, deadline}));
    }
    std::optional<Json> fetch_mcp(const QString& url)
    {
        ServiceHttpClient client({15000, true});
        // Accepts both JSON and event-stream answers, because the MCP tests serve both transports.
        const HttpHeaders headers{{"Accept", "application/json, text/event-stream"},
                                  {"Content-Type", "application/json"}};
        return blockingWait(
            _fetch_mcp_service_metadata(MetadataFetch{client, url, headers, environment, QDeadlineTimer(20000)}));
    }

    // Shared with the fetches, so a test can redirect the Figma API to the local server by setting
    // figma_api_base.
    IntegrationEnvironment environment;
    RestStandin rest;
};

TEST_F(ServiceMetadataTest, JiraFollowsTheSearchPagesAndFallsBackToCreatemeta)
{
    // isLast is false, so a second page is asked for at startAt=1, the count of projects seen so
    // far.
    rest.json("/rest/api/3/project/search?maxResults=100",
              {{"values", Json::array({{{"id", 1}, {"key", "A"}, {"name", "Alpha"}}})}, {"isLast", false}});
    rest.json("/rest/api/3/project/search?maxResults=100&startAt=1",
              {{"values", Json::array({{{"key", " B "}}, {{"name", "no key"}}})}, {"isLast", true}});
    // Only an api/2 detail route exists for A and only an api/3 one for B, so both versions are
    // tried for a project. Numeric ids become strings, names are trimmed, and subtask defaults to
    // false.
    rest.json("/rest/api/2/project/A",
              {{"id", "10"}, {"name", "Alpha project"},
               {"issueTypes", Json::array({{{"id", 3}, {"name", " Task "}}, {{"id", "5"}, {"name", "Sub"}, {"subtask", true}}})}});
    rest.json("/rest/api/3/project/B", {{"id", "20"}});  // no issue types: createmeta answers
    // B's detail has no issue types, so createmeta for key B supplies them; the non-ASCII name
    // passes through unchanged.
    rest.json("/rest/api/2/issue/createmeta?projectKeys=B&expand=projects.issuetypes.fields",
              {{"projects", Json::array({{{"issuetypes", Json::array({{{"id", "7"}, {"name", "Ошибка"}}})}}})}});

    // A base URL with a trailing slash still hits the exact targets, so the slash is not doubled.
    const std::optional<Json> metadata = fetch(QStringLiteral("jira"), rest.base() + QStringLiteral("/"));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(*metadata, Json::parse(R"({"provider": "jira", "projects": [
        {"id": "10", "key": "A", "name": "Alpha project", "issue_types": [
            {"id": "3", "name": "Task", "subtask": false}, {"id": "5", "name": "Sub", "subtask": true}]},
        {"id": "20", "key": "B", "name": "B", "issue_types": [{"id": "7", "name": "Ошибка", "subtask": false}]}]})"));
}

TEST_F(ServiceMetadataTest, JiraKeepsAtMostFiftyProjectsCountingThoseWithoutKey)
{
    // One keyless entry plus 69 keyed ones makes 70. The cap of 50 counts the keyless entry,
    // leaving 49. With no search route registered, this list answer is the only source.
    Json projects = Json::array({{{"name", "keyless"}}});
    for (int i = 1; i < 70; ++i) {
        projects.push_back({{"key", "P" + std::to_string(i)}, {"issueTypes", Json::array({{{"id", "1"}, {"name", "Task"}}})}});
    }
    rest.json("/rest/api/2/project", projects);
    const std::optional<Json> metadata = fetch(QStringLiteral("jira"), rest.base());
    ASSERT_TRUE(metadata);
    EXPECT_EQ((*metadata)["projects"].size(), 49u);
    EXPECT_EQ((*metadata)["projects"][0]["issue_types"][0]["name"], "Task");  // from the list entry itself
}

TEST_F(ServiceMetadataTest, GithubEnterpriseFollowsLinkPagesAndIgnoresObjectAnswers)
{
    rest.json("/api/v3/user", {{"login", "octo"}});
    LoopbackHttpServer::Response first;
    first.body = R"([{"id": 1, "name": "a", "full_name": "octo/a", "default_branch": "main"}])";
    // The next page comes from the absolute URL in the rel="next" Link header, not from a computed
    // page number.
    first.headers.append(QPair<QByteArray, QByteArray>("Link", "<" + rest.base().toLatin1() + "/api/v3/user/repos?page=2>; rel=\"next\""));
    rest.routes.insert("/api/v3/user/repos?per_page=100&sort=updated", first);
    rest.json("/api/v3/user/repos?page=2", Json::array({{{"id", 2}, {"name", "b"}, {"full_name", "octo/b"}}}));

    std::optional<Json> metadata = fetch(QStringLiteral("github"), rest.base());
    ASSERT_TRUE(metadata);
    // The viewer's name falls back to the login.
    EXPECT_EQ((*metadata)["viewer"], Json::parse(R"({"login": "octo", "name": "octo"})"));
    ASSERT_EQ((*metadata)["repos"].size(), 2u);
    // The numeric id becomes "2", and a missing default_branch becomes "".
    EXPECT_EQ((*metadata)["repos"][1], Json::parse(R"({"id": "2", "name": "b", "full_name": "octo/b", "default_branch": ""})"));

    // An object where a list was expected yields no repos, but the viewer is still returned.
    rest.json("/api/v3/user/repos?per_page=100&sort=updated", {{"message", "not a list"}});
    metadata = fetch(QStringLiteral("github"), rest.base());
    EXPECT_EQ((*metadata)["repos"], Json::array());
    EXPECT_EQ((*metadata)["viewer"]["login"], "octo");
}

TEST_F(ServiceMetadataTest, GitlabConfluenceAndFigma)
{
    rest.json("/api/v4/user", {{"username", "dev"}, {"name", "Dev One"}});
    // GitLab's username maps to login, and id 42 becomes "42".
    rest.json("/api/v4/projects?membership=true&simple=true&per_page=100&order_by=last_activity_at&sort=desc",
              Json::array({{{"id", 42}, {"name", "proj"}, {"path_with_namespace", "group/sub/proj"}}}));
    const std::optional<Json> gitlab = fetch(QStringLiteral("gitlab"), rest.base());
    EXPECT_EQ((*gitlab)["viewer"], Json::parse(R"({"login": "dev", "name": "Dev One"})"));
    EXPECT_EQ((*gitlab)["repos"][0]["id"], "42");
    EXPECT_EQ((*gitlab)["repos"][0]["path_with_namespace"], "group/sub/proj");

    rest.json("/wiki/rest/api/space?limit=100",
              {{"results", Json::array({{{"id", 1}, {"key", "ENG"}, {"name", "Engineering"}}, {{"key", "OPS"}}})}});
    const std::optional<Json> confluence = fetch(QStringLiteral("confluence"), rest.base());
    EXPECT_EQ(*confluence, Json::parse(R"({"provider": "confluence", "spaces": [
        {"id": "1", "key": "ENG", "name": "Engineering"}, {"id": "", "key": "OPS", "name": "OPS"}]})"));

    // The given URL is the public site, yet requests go to figma_api_base. The viewer's name falls
    // back to the email.
    environment.figma_api_base = rest.base();
    rest.json("/v1/me", {{"id", "u1"}, {"email", "a@b.c"}});
    const std::optional<Json> figma = fetch(QStringLiteral("figma"), QStringLiteral("https://www.figma.com"));
    EXPECT_EQ((*figma)["viewer"], Json::parse(R"({"id": "u1", "email": "a@b.c", "name": "a@b.c"})"));

    // An unknown provider key yields no metadata.
    EXPECT_FALSE(fetch(QStringLiteral("elasticsearch"), rest.base()));
}

TEST_F(ServiceMetadataTest, AnExpiredDeadlineEndsTheFetchWithWhatItHas)
{
    rest.json("/api/v4/user", {{"username", "dev"}});
    // A deadline of 0 has already expired: no request is sent, yet a result with empty repos still
    // comes back.
    const std::optional<Json> metadata = fetch(QStringLiteral("gitlab"), rest.base(), QDeadlineTimer(0));
    ASSERT_TRUE(metadata);
    EXPECT_EQ((*metadata)["repos"], Json::array());
    EXPECT_TRUE(rest.targets().isEmpty());
}

TEST_F(ServiceMetadataTest, McpToolsFollowCursorsOverEveryTransport)
{
    // Each transport mode is run with tools split across cursor pages.
    for (const McpStandin::Mode mode :
         {McpStandin::Mode::Json, McpStandin::Mode::EventStream, McpStandin::Mode::SessionRequired}) {
        McpStandin mcp(mode);
        mcp.paginate = true;
        // What the server says a tool does is kept with it.
        mcp.tools[0]["annotations"] = {{"readOnlyHint", true}};
        // Annotations that are not an object are dropped, so the second tool has no annotations
        // key.
        mcp.tools[1]["annotations"] = "not an object";
        const std::optional<Json> metadata = fetch_mcp(mcp.url());
        ASSERT_TRUE(metadata);
        EXPECT_EQ(*metadata, Json::parse(R"({"provider": "mcp", "tools": [
            {"name": "search", "description": "Finds things", "input_schema": {"type": "object"},
             "annotations": {"readOnlyHint": true}},
            {"name": "fail", "description": "Always fails", "input_schema": {}}]})"));
    }
    // A server that demands authentication yields no metadata.
    McpStandin refusing(McpStandin::Mode::AuthRequired);
    EXPECT_FALSE(fetch_mcp(refusing.url()));
}

}  // namespace
