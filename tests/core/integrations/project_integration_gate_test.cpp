// The project's say before a chat action on a connected service: the link
// must exist and be enabled, the action must be allowed, and the approval
// mode decides when the user is asked.
#include "core/integrations/project_integration_gate.h"
#include "utils/async/blocking_wait.h"

#include <gtest/gtest.h>

namespace {

struct GateRun {
    std::optional<QString> refusal;
    QStringList questions;
};

GateRun check(const Json& links, const QString& tool, const Json& arguments, bool answer = true,
              const QString& project = QStringLiteral("p1"))
{
    GateRun run;
    ProjectIntegrationGate gate;
    gate.list_links = [links](QString) -> QCoro::Task<Json> { co_return links; };
    gate.confirm = [&run, answer](QString question, QString) -> QCoro::Task<bool> {
        run.questions << question;
        co_return answer;
    };
    run.refusal = blockingWait(gate.check({project, tool, arguments}));
    return run;
}

}  // namespace

TEST(ProjectIntegrationGate, LinkAllowedActionsAndApproval)
{
    const Json call = {{"connection_id", "c1"}, {"action_name", "create_issue"}, {"display_name", "Jira"}};
    const QString http = QStringLiteral("run_desktop_http_action");
    EXPECT_TRUE(check(Json::array(), http, call).refusal->contains(QLatin1String("not added to this project")));
    EXPECT_TRUE(check(Json{{{"connection_id", "c1"}, {"enabled", nullptr}}}, http, call)
                    .refusal->contains(QLatin1String("disabled")));
    EXPECT_TRUE(check(Json{{{"connection_id", "c1"}, {"allowed_actions", {"list_issues"}}}}, http, call)
                    .refusal->contains(QLatin1String("not among the actions allowed")));

    struct Approval {
        const char* mode;
        const char* tool;
        const char* action;
        bool asked;
    };
    const Approval approvals[] = {
        {"confirm_writes", "run_desktop_http_action", "create_issue", true},
        {"confirm_writes", "run_desktop_http_action", "list_issues", false},
        {"confirm_writes", "run_desktop_db_action", "read_query", false},
        {"always_confirm", "run_desktop_db_action", "read_query", true},
        {"auto", "run_desktop_http_action", "delete_issue", false},
        {nullptr, "run_desktop_http_action", "update_issue", true},
    };
    for (const Approval& a : approvals) {
        Json link = {{"connection_id", "c1"}};
        if (a.mode) link["approval_mode"] = a.mode;
        Json arguments = call;
        arguments["action_name"] = a.action;
        const GateRun run = check(Json{link}, QString::fromLatin1(a.tool), arguments);
        EXPECT_FALSE(run.refusal) << a.action;
        EXPECT_EQ(run.questions.size(), a.asked ? 1 : 0) << (a.mode ? a.mode : "default") << " " << a.action;
    }
    const GateRun declined = check(Json{{{"connection_id", "c1"}}}, http, call, false);
    EXPECT_TRUE(declined.refusal && declined.refusal->contains(QLatin1String("did not allow")));
}

TEST(ProjectIntegrationGate, CallsThatNameNoSavedConnectionOfTheProjectAreRefused)
{
    // Its own address and credentials: no link stands behind such a call, so
    // whatever the project's links allow, it is refused without asking.
    const Json inline_call = {{"base_url", "http://127.0.0.1:9"},
                              {"connection_config", {{"bearer_token", "t"}}},
                              {"connection_id", "  "}};
    for (const char* mode : {"auto", "confirm_writes", "always_confirm"}) {
        for (const char* tool : {"run_desktop_http_action", "run_desktop_mcp_action", "run_desktop_db_action"}) {
            const Json link = {{"connection_id", "c1"}, {"approval_mode", mode}};
            const GateRun run = check(Json{link}, QString::fromLatin1(tool), inline_call);
            ASSERT_TRUE(run.refusal) << mode << " " << tool;
            EXPECT_TRUE(run.refusal->contains(QLatin1String("names no saved connection"))) << mode << " " << tool;
            EXPECT_TRUE(run.questions.isEmpty());
        }
    }
    // Without a project no connection is added to it.
    const GateRun no_project = check(Json{{{"connection_id", "c1"}, {"approval_mode", "auto"}}},
                                     QStringLiteral("run_desktop_mcp_action"), {{"connection_id", "c1"}}, true, {});
    ASSERT_TRUE(no_project.refusal);
    EXPECT_TRUE(no_project.refusal->contains(QLatin1String("not added to this project")));
}
