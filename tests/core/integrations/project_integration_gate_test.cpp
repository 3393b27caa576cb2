// The project's say before a chat action on a connected service: the link
// must exist and be enabled, the action must be allowed, and the approval
// mode decides, from what the action will send, when the user is asked.
#include "core/integrations/project_integration_gate.h"
#include "utils/async/blocking_wait.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// These are the three tools the gate tells apart. In the cases below, HTTP calls are judged by
// method and name, MCP calls by name and the risk the server reports, and database calls as reads
// unless a statement is unvouched.
const QString kHttp = QStringLiteral("run_desktop_http_action");
const QString kMcp = QStringLiteral("run_desktop_mcp_action");
const QString kDatabase = QStringLiteral("run_desktop_db_action");

// Collects what one check produces: the refusal text, if any, and each confirmation shown, with
// the question and its details joined by a blank line.
struct GateRun {
    std::optional<QString> refusal;
    QStringList questions;
};

// Builds a gate whose link and scenario lookups return fixed JSON, and whose confirm records the
// question and gives the set answer. A scenarios value that is not an array makes the scenario
// lookup throw.
ProjectIntegrationGate gate_over(const Json& links, GateRun& run, bool answer, const Json& scenarios = Json::array())
{
    ProjectIntegrationGate gate;
    gate.list_links = [links](QString) -> QCoro::Task<Json> { co_return links; };
    gate.list_scenarios = [scenarios](QString) -> QCoro::Task<Json> {
        if (!scenarios.is_array()) throw std::runtime_error("HTTP 500");
        co_return scenarios;
    };
    // run is captured by reference. check keeps the gate and the GateRun in one scope, so the
    // records outlive every confirm call.
    gate.confirm = [&run, answer](QString question, QString details) -> QCoro::Task<bool> {
        run.questions << question + QStringLiteral("\n\n") + details;
        co_return answer;
    };
    return gate;
}

// The defaults describe a call that uses a saved connection. It has a fixed service, address and
// parameter object {"id": 7}, which reappear in the expected question texts.
IntegrationRequestPreview preview_of(const QString& action, const QString& method = {}, bool saved = true)
{
    IntegrationRequestPreview preview;
    preview.action = action;
    preview.service = QStringLiteral("Tracker");
    preview.method = method;
    preview.address = QStringLiteral("https://tracker.example/api/items");
    preview.saved_connection_used = saved;
    preview.parameters = {{"id", 7}};
    return preview;
}

// The gate's whole say over one call: admission, then approval of what the
// action will send.
GateRun check(const Json& links, const QString& tool, const Json& arguments,
              const IntegrationRequestPreview& preview = preview_of(QStringLiteral("create_issue")),
              bool answer = true, const QString& project = QStringLiteral("p1"),
              const Json& scenarios = Json::array(),
              IntegrationCallOrigin origin = IntegrationCallOrigin::DesktopChat)
{
    GateRun run;
    const ProjectIntegrationGate gate = gate_over(links, run, answer, scenarios);
    // admit either refuses outright with a message or yields an admission. After a refusal the
    // function returns before approve, so no question is recorded.
    const std::variant<QString, IntegrationAdmission> admitted =
        blockingWait(gate.admit({project, tool, arguments, origin}));
    if (const QString* refusal = std::get_if<QString>(&admitted)) {
        run.refusal = *refusal;
        return run;
    }
    // approve gives no value when the call may go ahead, either unasked or after the user agreed;
    // otherwise it gives the refusal text.
    run.refusal = blockingWait(gate.approve(std::get<IntegrationAdmission>(admitted), preview));
    return run;
}

}  // namespace

TEST(ProjectIntegrationGate, LinkAndAllowedActions)
{
    const Json call = {{"connection_id", "c1"}, {"action_name", "create_issue"}, {"display_name", "Jira"}};
    // Three calls are refused at admission: one with an empty link list, one whose link has
    // enabled set to null (counted as disabled), and one whose allowed_actions lack the action.
    EXPECT_TRUE(check(Json::array(), kHttp, call).refusal->contains(QLatin1String("not added to this project")));
    EXPECT_TRUE(check(Json{{{"connection_id", "c1"}, {"enabled", nullptr}}}, kHttp, call)
                    .refusal->contains(QLatin1String("disabled")));
    EXPECT_TRUE(check(Json{{{"connection_id", "c1"}, {"allowed_actions", {"list_issues"}}}}, kHttp, call)
                    .refusal->contains(QLatin1String("not among the actions allowed")));
    // A plain link admits the call. Its default mode asks about create_issue, and the user's no
    // becomes the refusal.
    const GateRun declined = check(Json{{{"connection_id", "c1"}}}, kHttp, call, preview_of("create_issue"), false);
    EXPECT_TRUE(declined.refusal && declined.refusal->contains(QLatin1String("did not allow")));
}

TEST(ProjectIntegrationGate, ApprovalGoesByWhatTheActionSends)
{
    struct Approval {
        const char* mode;  // null: the link names none
        QString tool;
        const char* action;
        const char* method;
        bool saved_connection_used;
        bool asked;
    };
    // Under confirm_writes, an HTTP call counts as a read only for GET or HEAD in any letter case,
    // so head is a read and post is not. A link with no mode asks about a PATCH. A preview with
    // saved_connection_used false is asked even under auto.
    const Approval approvals[] = {
        {"confirm_writes", kHttp, "create_issue", "POST", true, true},
        {"confirm_writes", kHttp, "list_issues", "GET", true, false},
        {"confirm_writes", kHttp, "get_items", "head", true, false},
        // A read is a GET or HEAD: any other method may change something.
        {"confirm_writes", kHttp, "get_items", "OPTIONS", true, true},
        // A read by name that sends a change is a change.
        {"confirm_writes", kHttp, "get_items", "DELETE", true, true},
        {"confirm_writes", kHttp, "search", "post", true, true},
        {nullptr, kHttp, "list_issues", "PATCH", true, true},
        {"confirm_writes", kMcp, "list_tools", "", true, false},
        {"confirm_writes", kMcp, "create_page", "", true, true},
        {"confirm_writes", kDatabase, "read_query", "", true, false},
        {"always_confirm", kDatabase, "read_query", "", true, true},
        // A connection this desktop could not load: its call runs on what it
        // carries itself, so it is asked for whatever the mode.
        {"auto", kHttp, "list_issues", "GET", false, true},
        {"auto", kMcp, "list_tools", "", false, true},
        {"auto", kDatabase, "read_query", "", false, true},
        {"confirm_writes", kHttp, "list_issues", "GET", false, true},
    };
    for (const Approval& a : approvals) {
        SCOPED_TRACE(testing::Message() << (a.mode ? a.mode : "default") << " " << a.tool.toStdString() << " "
                                        << a.action << " " << a.method << " saved " << a.saved_connection_used);
        Json link = {{"connection_id", "c1"}};
        if (a.mode) link["approval_mode"] = a.mode;
        const Json arguments = {{"connection_id", "c1"}, {"action_name", a.action}};
        IntegrationRequestPreview preview =
            preview_of(QString::fromLatin1(a.action), QString::fromLatin1(a.method), a.saved_connection_used);
        // The MCP server vouches for its tools here: what it says is tried
        // elsewhere.
        if (a.tool == kMcp) preview.reported_risk = QStringLiteral("read");
        const GateRun run = check(Json{link}, a.tool, arguments, preview);
        EXPECT_FALSE(run.refusal);
        EXPECT_EQ(run.questions.size(), a.asked ? 1 : 0);
    }
}

TEST(ProjectIntegrationGate, TheQuestionNamesWhereTheActionGoes)
{
    const Json link = {{"connection_id", "c1"}, {"approval_mode", "always_confirm"}};
    const Json arguments = {{"connection_id", "c1"}};
    // always_confirm makes even a read ask, so the full question text can be compared.
    const GateRun http = check(Json{link}, kHttp, arguments, preview_of("get_items", "DELETE"));
    ASSERT_EQ(http.questions.size(), 1);
    // The question names the action and service, then the method and address, and after a blank
    // line the parameters, pretty-printed with a two-space indent.
    EXPECT_EQ(http.questions[0], QStringLiteral("Run \"get_items\" on Tracker?\n"
                                                "It will send DELETE to https://tracker.example/api/items.\n\n"
                                                "{\n  \"id\": 7\n}"));

    // With no method and no loaded connection, the line says "reach" instead of "send", and a
    // warning about the saved connection follows.
    const GateRun unloaded = check(Json{link}, kMcp, arguments, preview_of("search", "", false));
    ASSERT_EQ(unloaded.questions.size(), 1);
    EXPECT_TRUE(unloaded.questions[0].startsWith(
        QStringLiteral("Run \"search\" on Tracker?\nIt will reach https://tracker.example/api/items.\n"
                       "This desktop could not load the saved connection")))
        << unloaded.questions[0].toStdString();
}

TEST(ProjectIntegrationGate, EveryLinkOfTheConnectionHasItsSay)
{
    // Links made twice before one link per connection held: the strictest
    // approval mode applies, and each link must allow the call.
    const Json call = {{"connection_id", "c1"}, {"action_name", "list_issues"}};
    const Json trusting = {{"connection_id", "c1"}, {"approval_mode", "auto"}};
    const Json careful = {{"connection_id", "c1"}, {"approval_mode", "always_confirm"}};
    // The order of the links makes no difference: both arrangements ask one question for a GET.
    EXPECT_EQ(check(Json{trusting, careful}, kHttp, call, preview_of("list_issues", "GET")).questions.size(), 1);
    EXPECT_EQ(check(Json{careful, trusting}, kHttp, call, preview_of("list_issues", "GET")).questions.size(), 1);
    // One disabled or narrower duplicate is enough to refuse, even next to a link that would admit
    // the call.
    Json paused = trusting;
    paused["enabled"] = false;
    EXPECT_TRUE(check(Json{trusting, paused}, kHttp, call).refusal->contains(QLatin1String("disabled")));
    Json narrow = trusting;
    narrow["allowed_actions"] = {"create_issue"};
    EXPECT_TRUE(
        check(Json{trusting, narrow}, kHttp, call).refusal->contains(QLatin1String("not among the actions allowed")));
}

TEST(ProjectIntegrationGate, CallsThatNameNoSavedConnectionOfTheProjectAreRefused)
{
    // Its own address and credentials: no link stands behind such a call, so
    // whatever the project's links allow, it is refused without asking.
    const Json inline_call = {{"base_url", "http://127.0.0.1:9"},
                              {"connection_config", {{"bearer_token", "t"}}},
                              {"connection_id", "  "}};
    // Every mode with every tool gives the same refusal. A connection_id made of blanks counts as
    // none, and no question is recorded, because admission already refuses.
    for (const char* mode : {"auto", "confirm_writes", "always_confirm"}) {
        for (const QString& tool : {kHttp, kMcp, kDatabase}) {
            const Json link = {{"connection_id", "c1"}, {"approval_mode", mode}};
            const GateRun run = check(Json{link}, tool, inline_call);
            ASSERT_TRUE(run.refusal) << mode << " " << tool.toStdString();
            EXPECT_TRUE(run.refusal->contains(QLatin1String("names no saved connection")))
                << mode << " " << tool.toStdString();
            EXPECT_TRUE(run.questions.isEmpty());
        }
    }
    // Without a project no connection is added to it.
    const GateRun no_project = check(Json{{{"connection_id", "c1"}, {"approval_mode", "auto"}}}, kMcp,
                                     {{"connection_id", "c1"}}, preview_of("search"), true, {});
    ASSERT_TRUE(no_project.refusal);
    EXPECT_TRUE(no_project.refusal->contains(QLatin1String("not added to this project")));
}

TEST(ProjectIntegrationGate, RunningAllowedActionsAutomaticallyTrustsOnlyWhatTheLinkSelected)
{
    // The link runs allowed actions automatically; `allowed` are the actions
    // of its selected scenarios (none: every action is allowed, none is
    // selected). A call that does more than its name says, and a destructive
    // action the link did not select, are asked like before changes.
    struct Case {
        QString tool;
        const char* action;
        const char* method;
        // The actions selected by the link's scenarios. An empty list leaves allowed_actions off
        // the link.
        QStringList allowed;
        bool asked;
    };
    const QStringList none;
    // Under auto, get_items runs unasked as a GET but is asked as a DELETE or POST. Unselected
    // delete_items and purge_cache are asked, while unselected create_issue is not. Selected
    // delete_items runs unasked even as a DELETE. For MCP, selecting call_tool does not select
    // remove_file.
    const Case cases[] = {
        {kHttp, "get_items", "GET", {QStringLiteral("get_items")}, false},
        {kHttp, "get_items", "DELETE", {QStringLiteral("get_items")}, true},
        {kHttp, "get_items", "POST", {QStringLiteral("get_items")}, true},
        {kHttp, "get_items", "GET", none, false},
        {kHttp, "create_issue", "POST", none, false},
        {kHttp, "create_issue", "PATCH", {QStringLiteral("create_issue")}, false},
        {kHttp, "create_issue", "DELETE", {QStringLiteral("create_issue")}, true},
        {kHttp, "delete_items", "DELETE", none, true},
        {kHttp, "delete_items", "DELETE", {QStringLiteral("delete_items")}, false},
        {kHttp, "delete_items", "GET", {QStringLiteral("delete_items")}, false},
        {kHttp, "purge_cache", "POST", none, true},
        {kMcp, "remove_file", "", none, true},
        {kMcp, "remove_file", "", {QStringLiteral("call_tool")}, true},
        {kMcp, "remove_file", "", {QStringLiteral("remove_file")}, false},
        {kMcp, "write_file", "", none, false},
        // The database action only reads, whatever it is called.
        {kDatabase, "drop_report", "", none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool.toStdString() << " " << c.action << " " << c.method << " allowed "
                                        << c.allowed.join(u',').toStdString());
        Json link = {{"connection_id", "c1"}, {"approval_mode", "auto"}};
        // With no selection the link gets no allowed_actions at all, which admits every action and
        // selects none.
        if (!c.allowed.isEmpty()) {
            link["allowed_actions"] = Json::array();
            for (const QString& action : c.allowed) link["allowed_actions"].push_back(action.toStdString());
        }
        // The name goes into both action_name and tool_name, so one set of arguments serves the
        // HTTP and MCP rows alike.
        const Json arguments = {{"connection_id", "c1"}, {"action_name", c.action}, {"tool_name", c.action}};
        const GateRun run =
            check(Json{link}, c.tool, arguments, preview_of(QString::fromLatin1(c.action), QString::fromLatin1(c.method)));
        EXPECT_FALSE(run.refusal) << run.refusal.value_or(QString()).toStdString();
        EXPECT_EQ(run.questions.size(), c.asked ? 1 : 0);
    }
    // Two links: the action is selected only when each of them selects it.
    const Json selecting = {{"connection_id", "c1"}, {"approval_mode", "auto"}, {"allowed_actions", {"delete_items"}}};
    const Json open = {{"connection_id", "c1"}, {"approval_mode", "auto"}};
    const Json call = {{"connection_id", "c1"}, {"action_name", "delete_items"}};
    // A link without allowed_actions selects nothing. Paired with a selecting link, it leaves
    // delete_items unselected, so the DELETE is asked.
    EXPECT_EQ(check(Json{selecting, open}, kHttp, call, preview_of("delete_items", "DELETE")).questions.size(), 1);
    EXPECT_EQ(check(Json{selecting, selecting}, kHttp, call, preview_of("delete_items", "DELETE")).questions.size(), 0);
}

TEST(ProjectIntegrationGate, AScenarioAsksForAtLeastItsOwnConfirmation)
{
    // The strictest of the scenario's confirmation and the link's mode
    // applies; "inherit" and "auto" leave the link's.
    struct Case {
        const char* link_mode;
        Json scenarios;  // not an array: the list fails
        const char* method;
        bool asked;
    };
    // Builds one scenario row under the key items. Only its action_name and confirmation_mode vary
    // between cases.
    const auto scenario = [](const char* action, const char* confirmation) {
        return Json{{"id", "s1"}, {"scenario_key", "items"}, {"action_name", action}, {"confirmation_mode", confirmation}};
    };
    // An always_confirm scenario adds a question under auto, while an unknown mode such as
    // whatever adds none. An auto scenario cannot remove the question that confirm_writes needs
    // for a DELETE, or the one that always_confirm needs for a GET.
    const Case cases[] = {
        {"auto", Json{scenario("get_items", "always_confirm")}, "GET", true},
        {"confirm_writes", Json{scenario("get_items", "always_confirm")}, "GET", true},
        {"auto", Json{scenario("get_items", "inherit")}, "GET", false},
        {"auto", Json{scenario("get_items", "auto")}, "GET", false},
        {"auto", Json{scenario("get_items", "whatever")}, "GET", false},
        {"confirm_writes", Json{scenario("get_items", "auto")}, "GET", false},
        {"confirm_writes", Json{scenario("get_items", "auto")}, "DELETE", true},
        {"always_confirm", Json{scenario("get_items", "auto")}, "GET", true},
        // Another action's scenario has no say over this call.
        {"auto", Json{scenario("list_items", "always_confirm")}, "GET", false},
        // A scenario without an action is named by its key.
        {"auto", Json{{{"scenario_key", "get_items"}, {"confirmation_mode", "always_confirm"}}}, "GET", true},
        // Unchecked, a scenario may want every call asked.
        {"auto", Json("fails"), "GET", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.link_mode << " " << c.scenarios.dump() << " " << c.method);
        const Json link = {{"connection_id", "c1"}, {"approval_mode", c.link_mode}};
        // The call always names get_items. Only scenarios whose action matches it, or whose key
        // matches when they have no action, have a say.
        const GateRun run = check(Json{link}, kHttp, {{"connection_id", "c1"}, {"action_name", "get_items"}},
                                  preview_of("get_items", QString::fromLatin1(c.method)), true, QStringLiteral("p1"),
                                  c.scenarios);
        EXPECT_FALSE(run.refusal);
        EXPECT_EQ(run.questions.size(), c.asked ? 1 : 0);
    }
}

TEST(ProjectIntegrationGate, TelegramCallsThatWouldBeAskedNeedTheDesktopChat)
{
    const Json link = {{"connection_id", "c1"}, {"approval_mode", "confirm_writes"}};
    const Json call = {{"connection_id", "c1"}, {"action_name", "create_issue"}};
    // From Telegram, a call that would be asked is refused instead, and the refusal points to the
    // desktop chat instead of saying the user declined.
    const GateRun write = check(Json{link}, kHttp, call, preview_of("create_issue", "POST"), true, QStringLiteral("p1"),
                                Json::array(), IntegrationCallOrigin::Telegram);
    EXPECT_TRUE(write.questions.isEmpty()) << "nobody at the desktop is asked";
    ASSERT_TRUE(write.refusal);
    EXPECT_TRUE(write.refusal->contains(QLatin1String("desktop chat"))) << write.refusal->toStdString();
    EXPECT_FALSE(write.refusal->contains(QLatin1String("did not allow"))) << write.refusal->toStdString();
    // What runs unasked runs from Telegram too.
    const GateRun read = check(Json{link}, kHttp, {{"connection_id", "c1"}, {"action_name", "get_items"}},
                               preview_of("get_items", "GET"), true, QStringLiteral("p1"), Json::array(),
                               IntegrationCallOrigin::Telegram);
    EXPECT_FALSE(read.refusal);
    EXPECT_TRUE(read.questions.isEmpty());
}

TEST(ProjectIntegrationGate, AMethodOverrideIsShownWithTheMethodOnTheWire)
{
    // The preview's method is what the action means, and sent_method is what goes on the wire.
    // When the two differ, the question adds a line naming both.
    IntegrationRequestPreview preview = preview_of("get_items", "DELETE");
    preview.sent_method = QStringLiteral("GET");
    preview.address = QStringLiteral("https://tracker.example/api/items?_method=DELETE");
    // The link names no mode, and the DELETE meaning still draws a question. The shown address
    // keeps its _method query.
    const GateRun run = check(Json{{{"connection_id", "c1"}}}, kHttp, {{"connection_id", "c1"}}, preview);
    ASSERT_EQ(run.questions.size(), 1);
    EXPECT_TRUE(run.questions[0].startsWith(
        QStringLiteral("Run \"get_items\" on Tracker?\n"
                       "It will send DELETE to https://tracker.example/api/items?_method=DELETE.\n"
                       "The request goes out as GET and asks the service to treat it as DELETE.\n\n")))
        << run.questions[0].toStdString();
}

TEST(ProjectIntegrationGate, ACallIsAReadOnlyWhenEverythingAboutItSaysRead)
{
    // What is sent and what the peer says of the action count as much as
    // the name: a GET with a body, a body naming an override this desktop
    // cannot read, a tool its server marks as changing, a name that begins
    // like a read and goes on with a change.
    struct Case {
        const char* name;
        const char* mode;
        QString tool;
        const char* action;
        const char* method;
        const char* body;
        bool unreadable_override;
        const char* reported_risk;
        QStringList allowed;
        bool asked;
    };
    const QStringList none;
    const QStringList updating{QStringLiteral("update_item")};
    // Any body on a GET or HEAD draws a question. Under auto, a selected update_item POST is asked
    // only when its body carries an override marked unreadable. For MCP, the reported risks are
    // read, write, destructive and unknown, and empty means nobody asked. Only read, together with
    // a name free of change words, lets a call go unasked under confirm_writes. Under auto, an
    // unknown create_item runs unasked while an unknown get_items is asked.
    const Case cases[] = {
        {"get with a body", "confirm_writes", kHttp, "get_items", "GET", "{\"q\": 1}", false, "", none, true},
        {"head with a body", "auto", kHttp, "get_items", "HEAD", "x", false, "", none, true},
        {"plain get", "confirm_writes", kHttp, "get_items", "GET", "", false, "", none, false},
        {"unreadable override", "auto", kHttp, "update_item", "POST", "<_method>DELETE</_method>", true, "", updating,
         true},
        {"readable post", "auto", kHttp, "update_item", "POST", "{\"a\": 1}", false, "", updating, false},
        {"tool marked changing", "confirm_writes", kMcp, "list_things", "", "", false, "write", none, true},
        {"tool marked destructive", "auto", kMcp, "update_item", "", "", false, "destructive", updating, true},
        {"tool the server cannot vouch for", "confirm_writes", kMcp, "list_things", "", "", false, "unknown", none,
         true},
        {"tool marked as a read", "confirm_writes", kMcp, "list_things", "", "", false, "read", none, false},
        {"tool marked as a read, automatic", "auto", kMcp, "list_things", "", "", false, "read", none, false},
        // A server that says nothing of a tool does not vouch for a read,
        // whatever the tool is called.
        {"tool listed without a mark", "confirm_writes", kMcp, "get_items", "", "", false, "unknown", none, true},
        {"tool listed without a mark, automatic", "auto", kMcp, "get_items", "", "", false, "unknown", none, true},
        {"tool nobody asked about", "confirm_writes", kMcp, "get_items", "", "", false, "", none, true},
        {"unmarked change, automatic", "auto", kMcp, "create_item", "", "", false, "unknown", none, false},
        {"read word then a change", "confirm_writes", kMcp, "search_and_replace", "", "", false, "read", none, true},
        {"read word then create", "confirm_writes", kMcp, "get_or_create_user", "", "", false, "read", none, true},
        {"camel case", "confirm_writes", kMcp, "getOrCreateUser", "", "", false, "read", none, true},
        {"run together", "confirm_writes", kMcp, "readwrite_file", "", "", false, "read", none, true},
        {"a settings read", "confirm_writes", kMcp, "get_settings", "", "", false, "read", none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json link = {{"connection_id", "c1"}, {"approval_mode", c.mode}};
        if (!c.allowed.isEmpty()) {
            link["allowed_actions"] = Json::array();
            for (const QString& action : c.allowed) link["allowed_actions"].push_back(action.toStdString());
        }
        IntegrationRequestPreview preview = preview_of(QString::fromLatin1(c.action), QString::fromLatin1(c.method));
        preview.body = QString::fromLatin1(c.body);
        preview.unreadable_override = c.unreadable_override;
        preview.reported_risk = QString::fromLatin1(c.reported_risk);
        const GateRun run =
            check(Json{link}, c.tool, {{"connection_id", "c1"}, {"action_name", c.action}, {"tool_name", c.action}},
                  preview);
        EXPECT_FALSE(run.refusal) << run.refusal.value_or(QString()).toStdString();
        EXPECT_EQ(run.questions.size(), c.asked ? 1 : 0);
    }
}

TEST(ProjectIntegrationGate, TheQuestionShowsTheBodyAndWhatThePeerSays)
{
    // A 2000-character body is shortened so that the whole question stays under 1000 characters.
    IntegrationRequestPreview preview = preview_of("get_items", "DELETE");
    preview.sent_method = QStringLiteral("POST");
    preview.body = QStringLiteral("_method=DELETE&note=") + QString(2000, u'x');
    const GateRun run = check(Json{{{"connection_id", "c1"}}}, kHttp, {{"connection_id", "c1"}}, preview);
    ASSERT_EQ(run.questions.size(), 1);
    const QString shown = run.questions[0];
    EXPECT_TRUE(shown.contains(QStringLiteral("It will send DELETE to https://tracker.example/api/items.\n"
                                              "The request goes out as POST and asks the service to treat it as "
                                              "DELETE.\nIt sends this body: _method=DELETE&note=xxx")))
        << shown.toStdString();
    EXPECT_LT(shown.size(), 1000) << "the body is cut to a readable length";
    // "x..." at a line end shows that the cut falls inside the run of x characters and is marked
    // with three dots.
    EXPECT_TRUE(shown.contains(QLatin1String("x...\n"))) << shown.toStdString();

    // For MCP, a destructive risk reported by the server is quoted to the user as the service's
    // own mark.
    IntegrationRequestPreview tool = preview_of("list_things");
    tool.reported_risk = QStringLiteral("destructive");
    const GateRun marked = check(Json{{{"connection_id", "c1"}}}, kMcp, {{"connection_id", "c1"}}, tool);
    ASSERT_EQ(marked.questions.size(), 1);
    EXPECT_TRUE(marked.questions[0].contains(QLatin1String("The service itself marks this action as destructive.")));
}

TEST(ProjectIntegrationGate, ActionNamesMatchWhateverTheirCaseAndBlanks)
{
    // "Always ask" of create_issue's scenario holds for Create_Issue as well;
    // a link allowing list_issues allows " LIST_ISSUES ".
    const Json scenarios = {{{"id", "s1"}, {"action_name", " create_issue "}, {"confirmation_mode", "always_confirm"}},
                            {{"id", "s2"}, {"action_name", "read_query"}, {"confirmation_mode", "always_confirm"}}};
    const Json link = {{"connection_id", "c1"}, {"approval_mode", "auto"}};
    struct Case {
        QString tool;
        const char* action;
        const char* method;
    };
    for (const Case& c : {Case{kHttp, "Create_Issue", "POST"}, Case{kHttp, "CREATE_ISSUE ", "POST"},
                          Case{kDatabase, "READ_QUERY", ""}}) {
        SCOPED_TRACE(c.action);
        const GateRun run = check(Json{link}, c.tool, {{"connection_id", "c1"}, {"action_name", c.action}},
                                  preview_of(QString::fromLatin1(c.action).trimmed(), QString::fromLatin1(c.method)),
                                  true, QStringLiteral("p1"), scenarios);
        EXPECT_FALSE(run.refusal);
        EXPECT_EQ(run.questions.size(), 1);
    }
    Json allowing = link;
    allowing["allowed_actions"] = {"list_issues", "Delete_Items"};
    const GateRun listed = check(Json{allowing}, kHttp, {{"connection_id", "c1"}, {"action_name", " LIST_ISSUES "}},
                                 preview_of("LIST_ISSUES", "GET"));
    EXPECT_FALSE(listed.refusal) << listed.refusal.value_or(QString()).toStdString();
    EXPECT_TRUE(listed.questions.isEmpty());
    // The destructive action the link selected, in another spelling, is selected.
    const GateRun selected = check(Json{allowing}, kHttp, {{"connection_id", "c1"}, {"action_name", "delete_items"}},
                                   preview_of("delete_items", "DELETE"));
    EXPECT_FALSE(selected.refusal);
    EXPECT_TRUE(selected.questions.isEmpty());
}

TEST(ProjectIntegrationGate, AStatementTheDatabaseCannotVouchForIsAskedUnderEveryMode)
{
    // unvouched lists what the statement may call that the database cannot vouch for. Any entry
    // draws a question in every mode, even with read_query allowed.
    IntegrationRequestPreview preview = preview_of(QStringLiteral("read_query"));
    preview.service = QStringLiteral("Shop");
    preview.address = QStringLiteral("postgresql://127.0.0.1:5432/shop");
    preview.unvouched = {QStringLiteral("public.kick_others (marked volatile: it may change data or act outside the "
                                        "transaction)"),
                         QStringLiteral("public.crosstab (written in c, which this desktop cannot read)")};
    for (const char* mode : {"auto", "confirm_writes", "always_confirm"}) {
        SCOPED_TRACE(mode);
        const Json link = {{"connection_id", "c1"}, {"approval_mode", mode}, {"allowed_actions", {"read_query"}}};
        const GateRun refused = check(Json{link}, kDatabase, {{"connection_id", "c1"}}, preview, false);
        ASSERT_EQ(refused.questions.size(), 1);
        // A declined question gives the cancellation text naming the action. The question lists
        // each entry with a bullet, followed by the closing warning.
        EXPECT_EQ(refused.refusal, QStringLiteral("Integration action cancelled: the user did not allow 'read_query'."));
        EXPECT_TRUE(refused.questions[0].startsWith(
            QStringLiteral("Run \"read_query\" on Shop?\nIt will reach postgresql://127.0.0.1:5432/shop.\n"
                           "The database cannot vouch that this statement only reads. It may call:\n"
                           "• public.kick_others (marked volatile: it may change data or act outside the "
                           "transaction)\n• public.crosstab (written in c, which this desktop cannot read)\n"
                           "Allow it only if you trust what these do; otherwise the statement is not sent.")))
            << refused.questions[0].toStdString();
        // Agreeing lets the statement through with no refusal.
        EXPECT_EQ(check(Json{link}, kDatabase, {{"connection_id", "c1"}}, preview, true).refusal, std::nullopt);
    }
    // A plain read is asked only where the mode asks for everything.
    preview.unvouched.clear();
    const Json automatic = {{"connection_id", "c1"}, {"approval_mode", "auto"}};
    // With unvouched empty, auto asks nothing for a database read.
    EXPECT_TRUE(check(Json{automatic}, kDatabase, {{"connection_id", "c1"}}, preview).questions.isEmpty());
}
