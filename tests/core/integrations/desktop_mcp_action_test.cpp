/*
 * Drives the desktop MCP action against a local McpStandin server in different modes. Each test
 * checks the IntegrationActionResult that comes back: its text and its succeeded and refused
 * flags. It also checks the JSON-RPC methods and headers the server recorded. Most tests go
 * through run_mcp with an arguments object. A few call actions._run_desktop_mcp_action directly
 * with a raw call and, in some cases, an approval callback. Tests that use a saved connection fill
 * the harness's connections array first, and list_fails and list_calls control and count the
 * lookup of that list.
 */
#include "integration_test_support.h"
#include "mcp_standin.h"

#include <gtest/gtest.h>

namespace {

// Fixture that joins gtest with IntegrationActionsHarness, which supplies run_mcp, call, actions,
// connections, list_fails and list_calls used below.
class DesktopMcpActionTest : public ::testing::Test, public IntegrationActionsHarness
{
protected:
    // Builds a saved connection with id c1 and key custom_mcp for the given URL, with config as
    // its connection_config; tests store it in connections and refer to it as connection_id "c1".
    Json saved(const QString& url, Json config = Json::object())
    {
        return {{"id", "c1"}, {"integration_key", "custom_mcp"}, {"server_url", url.toStdString()},
                {"connection_config", std::move(config)}};
    }
};

TEST_F(DesktopMcpActionTest, CallsTheToolOverEveryTransportServersUse)
{
    // Every transport mode must give the same handshake, the same success text and the same tool
    // result, so one loop covers the plain JSON, event-stream and session-bound servers.
    for (const McpStandin::Mode mode : {McpStandin::Mode::Json, McpStandin::Mode::EventStream,
                                        McpStandin::Mode::SessionRequired}) {
        McpStandin mcp(mode);
        const IntegrationActionResult result =
            run_mcp({{"server_url", mcp.url().toStdString()}, {"tool_name", "search"},
                     {"display_name", "Docs"}, {"parameters", {{"q", "ключ"}}}});
        // The non-ASCII query value comes back as raw UTF-8 inside the tool's text, so the result
        // text must carry it unescaped.
        EXPECT_TRUE(result.succeeded) << result.text.toStdString();
        EXPECT_EQ(result.text,
                  QStringLiteral("Desktop MCP action completed for Docs: {\"content\": [{\"type\": \"text\", "
                                 "\"text\": \"found: {\\\"q\\\":\\\"ключ\\\"}\"}], \"isError\": false}"));
        const QStringList expected{QStringLiteral("initialize"), QStringLiteral("notifications/initialized"),
                                   QStringLiteral("tools/call")};
        // Only the first three methods are compared because the session mode adds a trailing
        // DELETE.
        EXPECT_EQ(mcp.methods().mid(0, 3), expected);
        if (mode == McpStandin::Mode::SessionRequired) {
            // Request 1 is the initialized notification, so it must already carry the session id
            // that initialize issued; request 2, the tools/call, must repeat it and also send the
            // protocol version header.
            const auto requests = mcp.server.requests();
            const QByteArray session = requests[1].header("Mcp-Session-Id");
            EXPECT_FALSE(session.isEmpty());
            EXPECT_EQ(requests[2].header("Mcp-Session-Id"), session);
            EXPECT_EQ(requests[2].header("MCP-Protocol-Version"), "2025-03-26");
            EXPECT_EQ(mcp.methods().value(3), QStringLiteral("DELETE"));  // the session is ended
        }
    }
}

TEST_F(DesktopMcpActionTest, StartsANewSessionWhenTheServerForgotTheOldOne)
{
    // forget_next_session makes the server drop the session once, so the whole handshake and call
    // must run a second time, with a single DELETE at the very end.
    McpStandin mcp(McpStandin::Mode::SessionRequired);
    mcp.forget_next_session = true;
    const IntegrationActionResult result = run_mcp({{"server_url", mcp.url().toStdString()}, {"tool_name", "search"}});
    EXPECT_TRUE(result.succeeded) << result.text.toStdString();
    EXPECT_EQ(mcp.sessions_started, 2);
    EXPECT_EQ(mcp.methods(),
              (QStringList{QStringLiteral("initialize"), QStringLiteral("notifications/initialized"),
                           QStringLiteral("tools/call"), QStringLiteral("initialize"),
                           QStringLiteral("notifications/initialized"), QStringLiteral("tools/call"),
                           QStringLiteral("DELETE")}));
}

TEST_F(DesktopMcpActionTest, FailuresAreOneTextEach)
{
    struct Case {
        McpStandin::Mode mode;
        Json extra;
        const char* text;
    };
    // Without display_name the texts name the service "MCP"; PORT is replaced with the real port
    // below, because each standin listens on its own port.
    const Case cases[] = {
        {McpStandin::Mode::RpcError, Json::object(), "Desktop MCP action failed for MCP: Unknown tool: search"},
        {McpStandin::Mode::AuthRequired, Json::object(),
         "Desktop MCP action failed for MCP: HTTP 401 Unauthorized from http://127.0.0.1:PORT/mcp"},
        {McpStandin::Mode::Redirect, Json::object(),
         "Desktop MCP action failed for MCP: HTTP 307 Temporary Redirect from http://127.0.0.1:PORT/mcp"},
        {McpStandin::Mode::Dropped, Json::object(),
         "Desktop MCP action failed for MCP: the connection to 127.0.0.1 was lost before the whole answer arrived "
         "(Connection closed)"},
    };
    for (const Case& c : cases) {
        McpStandin mcp(c.mode);
        // The URL carries a ?token= query, yet the expected texts end at /mcp, so the query must
        // stay out of every failure message; extra is empty in each case, so the update merges
        // nothing.
        Json arguments = {{"server_url", (mcp.url() + QStringLiteral("?token=abc")).toStdString()},
                          {"tool_name", "search"}};
        arguments.update(c.extra);
        const IntegrationActionResult result = run_mcp(arguments);
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.text, QString::fromUtf8(c.text).replace(QStringLiteral("PORT"),
                                                                 QString::number(mcp.server.port())));
    }
}

// The tool named fail returns a result flagged as an error: the action fails, its text carries
// that result JSON, and none of the completion wording.
TEST_F(DesktopMcpActionTest, ToolFlaggedAsErrorIsAFailureWithItsResult)
{
    McpStandin mcp;
    const IntegrationActionResult result = run_mcp({{"server_url", mcp.url().toStdString()}, {"tool_name", "fail"}});
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.text.startsWith(QStringLiteral("Desktop MCP tool fail reported an error on MCP: {\"content\"")))
        << result.text.toStdString();
    EXPECT_FALSE(result.text.contains(QStringLiteral("completed")));
}

// refused marks a fault of the call itself. Both an input-validation result and an RPC error set
// it, while a tool that ran and failed leaves it false.
TEST_F(DesktopMcpActionTest, ArgumentsTheServerTurnsDownAreTheCallsFault)
{
    // The server answered: it works, the call's arguments did not fit.
    McpStandin validating;
    const IntegrationActionResult as_result =
        run_mcp({{"server_url", validating.url().toStdString()}, {"tool_name", "strict"}});
    EXPECT_FALSE(as_result.succeeded);
    EXPECT_TRUE(as_result.refused) << as_result.text.toStdString();
    EXPECT_TRUE(as_result.text.contains(QLatin1String("Input validation error"))) << as_result.text.toStdString();

    McpStandin rejecting(McpStandin::Mode::RpcError);
    const IntegrationActionResult as_error =
        run_mcp({{"server_url", rejecting.url().toStdString()}, {"tool_name", "search"}});
    EXPECT_TRUE(as_error.refused) << as_error.text.toStdString();
    EXPECT_EQ(as_error.text, QStringLiteral("Desktop MCP action failed for MCP: Unknown tool: search"));

    // A tool that ran and failed says something of the service.
    McpStandin failing;
    const IntegrationActionResult ran = run_mcp({{"server_url", failing.url().toStdString()}, {"tool_name", "fail"}});
    EXPECT_FALSE(ran.refused);
}

TEST_F(DesktopMcpActionTest, StoredToolListRefusesUnknownToolsBeforeSending)
{
    McpStandin mcp;
    // 26 stored tools: tool1 to tool25 plus a padded " search ", so the refusal list can be
    // checked against its cap of 20 names.
    Json tools = Json::array();
    for (int i = 1; i <= 25; ++i) {
        tools.push_back({{"name", "tool" + std::to_string(i)}});
    }
    tools.push_back({{"name", " search "}});
    connections = Json::array({saved(mcp.url(), {{"service_metadata", {{"provider", "mcp"}, {"tools", tools}}}})});
    const Json base = {{"connection_id", "c1"}, {"server_url", mcp.url().toStdString()}, {"display_name", "Docs"}};

    Json unknown = base;
    // "Search" differs only in case from the stored name, so it is refused; later, action_name
    // "search" matches the padded " search ", which shows that stored names are compared after
    // trimming.
    unknown["tool_name"] = "Search";  // names compare exactly
    const IntegrationActionResult refused = run_mcp(unknown);
    EXPECT_FALSE(refused.succeeded);
    EXPECT_TRUE(refused.refused);  // says nothing of the server's health
    QStringList first20;
    for (int i = 1; i <= 20; ++i) first20 << QStringLiteral("tool%1").arg(i);
    EXPECT_EQ(refused.text, QStringLiteral("MCP tool 'Search' is not available on Docs. Available tools: %1.")
                                .arg(first20.join(QStringLiteral(", "))));
    // The stored list decides the refusal, so no request reaches the server.
    EXPECT_TRUE(mcp.methods().isEmpty());

    Json known = base;
    known["action_name"] = "search";  // the tool name when tool_name is empty
    EXPECT_TRUE(run_mcp(known).succeeded);
}

TEST_F(DesktopMcpActionTest, CredentialsComeFromTheSavedConnectionOnly)
{
    // The AuthRequired server accepts this call only with the saved bearer token, because the
    // inline config carries headers and no token.
    McpStandin mcp(McpStandin::Mode::AuthRequired);
    connections = Json::array({saved(mcp.url(), {{"bearer_token", "secret"}, {"headers", {{"X-Saved", "1"}}}})});
    const IntegrationActionResult ok = run_mcp(
        {{"connection_id", " c1 "}, {"server_url", mcp.url().toStdString()}, {"tool_name", "search"},
         {"connection_config", {{"headers", {{"X-Inline", 2}}}}}});
    EXPECT_TRUE(ok.succeeded) << ok.text.toStdString();
    const auto request = mcp.server.requests().last();
    // Only X-Inline arrives, so the inline headers object takes the place of the saved headers and
    // is not merged with them.
    EXPECT_EQ(request.header("X-Inline"), "2");
    EXPECT_TRUE(request.header("X-Saved").isEmpty());  // an inline headers object replaces the saved one

    // Another port than the saved service's: refused before anything is sent.
    McpStandin other(McpStandin::Mode::AuthRequired);
    // The second standin listens on another port than the saved URL, so the call is refused before
    // any request is sent.
    const IntegrationActionResult refused =
        run_mcp({{"connection_id", "c1"}, {"server_url", other.url().toStdString()}, {"tool_name", "search"}});
    EXPECT_FALSE(refused.succeeded);
    EXPECT_TRUE(refused.text.startsWith(QStringLiteral("Desktop MCP action refused for MCP: the call names ")))
        << refused.text.toStdString() << " | " << connections.dump();
    EXPECT_TRUE(other.server.requests().isEmpty());
}

TEST_F(DesktopMcpActionTest, GitlabTakesItsTokenAsPrivateToken)
{
    McpStandin mcp;
    // " GitLab " is matched after trimming and without regard to case; its token goes in
    // PRIVATE-TOKEN, and no Authorization header is sent even though username and password are
    // present.
    run_mcp({{"server_url", mcp.url().toStdString()}, {"tool_name", "search"}, {"integration_key", " GitLab "},
             {"connection_config", {{"bearer_token", "t"}, {"username", "u"}, {"password", "p"}}}});
    const auto gitlab = mcp.server.requests().first();
    EXPECT_EQ(gitlab.header("PRIVATE-TOKEN"), "t");
    EXPECT_TRUE(gitlab.header("Authorization").isEmpty());

    McpStandin figma;
    run_mcp({{"server_url", figma.url().toStdString()}, {"tool_name", "search"}, {"integration_key", "figma"},
             {"connection_config", {{"username", "u"}, {"password", ""}}}});
    // A username with an empty password still yields Basic auth over "u:".
    EXPECT_EQ(figma.server.requests().first().header("Authorization"), "Basic " + QByteArray("u:").toBase64());
}

TEST_F(DesktopMcpActionTest, ArgumentProblemsAreRefusedWithTheirTexts)
{
    struct Case {
        Json call;
        const char* text;
        bool refused;  // the call's own fault: the connection's status stays
    };
    // A non-JSON arguments string reads as having no server_url. A non-object connection_config is
    // reported as a misconfigured connection and, unlike the missing fields, is not marked
    // refused.
    const Case cases[] = {
        {Json{{"name", "run_desktop_mcp_action"}, {"arguments", "not json"}},
         "Desktop MCP execution failed: missing server_url.", true},
        {call("run_desktop_mcp_action", {{"server_url", "http://127.0.0.1:9/mcp"}}),
         "Desktop MCP execution failed: missing tool_name.", true},
        {call("run_desktop_mcp_action", {{"server_url", "http://x"}, {"connection_config", "oops"}}),
         "The integration action could not be completed because the connection is misconfigured.", false},
    };
    for (const Case& c : cases) {
        const IntegrationActionResult result =
            blockingWait(actions._run_desktop_mcp_action(QStringLiteral("p1"), c.call));
        EXPECT_EQ(result.text, QString::fromUtf8(c.text));
        EXPECT_FALSE(result.succeeded);  // a refusal is never a success
        EXPECT_EQ(result.refused, c.refused) << c.text;
    }
    // None of these cases reaches the lookup of saved connections.
    EXPECT_EQ(list_calls, 0);
}

TEST_F(DesktopMcpActionTest, TheApprovalHearsWhatTheServerSaysOfTheTool)
{
    // Asked before the call: the server's own tool list, in the session the
    // call then uses; a tool it marks as changing is no read whatever its name.
    McpStandin mcp;
    // paginate makes the server return tools/list in pages, so the approval must read all pages to
    // find later tools such as read_log.
    mcp.paginate = true;
    mcp.tools = Json::array({
        {{"name", "search"}, {"annotations", {{"readOnlyHint", true}}}},
        {{"name", "list_rows"}, {"annotations", {{"readOnlyHint", false}}}},
        {{"name", "get_report"}, {"annotations", {{"readOnlyHint", false}, {"destructiveHint", true}}}},
        {{"name", "find_page"}},
        {{"name", "get_items"}, {"annotations", {{"title", "Items"}, {"idempotentHint", true}}}},
        {{"name", "read_log"}, {"annotations", {{"readOnlyHint", true}, {"destructiveHint", true}}}},
    });
    struct Case {
        const char* tool;
        const char* reported;
    };
    // Only readOnlyHint true vouches for a read: a tool listed without it
    // says nothing of what it does.
    for (const Case& c : {Case{"search", "read"}, Case{"list_rows", "write"}, Case{"get_report", "destructive"},
                          Case{"find_page", "unknown"}, Case{"get_items", "unknown"},
                          Case{"read_log", "destructive"}, Case{"not_listed", "unknown"}}) {
        SCOPED_TRACE(c.tool);
        std::optional<IntegrationRequestPreview> seen;
        // Returning nullopt lets the call go ahead, which is why tools/call is the last method
        // recorded.
        IntegrationApproval approve = [&seen](IntegrationRequestPreview preview) -> QCoro::Task<std::optional<QString>> {
            seen = preview;
            co_return std::nullopt;
        };
        blockingWait(actions._run_desktop_mcp_action(
            QStringLiteral("p1"), call("run_desktop_mcp_action", {{"server_url", mcp.url().toStdString()}, {"tool_name", c.tool}}),
            approve));
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->reported_risk, QString::fromLatin1(c.reported));
    }
    EXPECT_TRUE(mcp.methods().contains(QStringLiteral("tools/list")));
    EXPECT_EQ(mcp.methods().last(), QStringLiteral("tools/call"));

    // A server whose list cannot be read cannot vouch for the tool.
    McpStandin failing(McpStandin::Mode::AuthRequired);
    std::optional<IntegrationRequestPreview> seen;
    // Returning a reason declines the call, and the result comes back marked refused.
    IntegrationApproval decline = [&seen](IntegrationRequestPreview preview) -> QCoro::Task<std::optional<QString>> {
        seen = preview;
        co_return QStringLiteral("declined");
    };
    const IntegrationActionResult declined = blockingWait(actions._run_desktop_mcp_action(
        QStringLiteral("p1"),
        call("run_desktop_mcp_action", {{"server_url", failing.url().toStdString()}, {"tool_name", "search"}}), decline));
    EXPECT_TRUE(declined.refused);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->reported_risk, QStringLiteral("unknown"));
}

TEST_F(DesktopMcpActionTest, LineBreaksInHeadersRefuseTheCall)
{
    McpStandin mcp;
    // A CRLF in a header value and an LF in the bearer token must each refuse the call before any
    // request is sent.
    for (const Json& config : {Json{{"headers", {{"X-Trace", "a\r\nX-Evil: 1"}}}},
                               Json{{"bearer_token", "t\nX-Evil: 1"}}}) {
        const IntegrationActionResult result = run_mcp(
            {{"server_url", mcp.url().toStdString()}, {"tool_name", "search"}, {"connection_config", config}});
        EXPECT_TRUE(result.refused);
        EXPECT_TRUE(result.text.startsWith(QLatin1String("Desktop MCP execution failed: the header ")))
            << result.text.toStdString();
    }
    EXPECT_TRUE(mcp.server.requests().isEmpty());
}

TEST_F(DesktopMcpActionTest, UnreachableConnectionListFallsBackToInlineSettings)
{
    McpStandin mcp(McpStandin::Mode::AuthRequired);
    // list_fails makes the saved-connection lookup fail, so the call must fall back to the inline
    // bearer token; list_calls shows the list was asked for exactly once.
    list_fails = true;
    const IntegrationActionResult result =
        run_mcp({{"connection_id", "c1"}, {"server_url", mcp.url().toStdString()}, {"tool_name", "search"},
                 {"connection_config", {{"bearer_token", "secret"}}}});
    EXPECT_TRUE(result.succeeded) << result.text.toStdString();
    EXPECT_EQ(list_calls, 1);
}

}  // namespace
