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

GateRun check(const Json& links, const QString& tool, const Json& arguments, bool answer = true)
{
    GateRun run;
    ProjectIntegrationGate gate;
    gate.list_links = [links](QString) -> QCoro::Task<Json> { co_return links; };
    gate.confirm = [&run, answer](QString question, QString) -> QCoro::Task<bool> {
        run.questions << question;
        co_return answer;
    };
    run.refusal = blockingWait(gate.check({QStringLiteral("p1"), tool, arguments}));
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
    // A call that names no saved connection carries everything itself.
    EXPECT_FALSE(check(Json::array(), http, {{"action_name", "x"}}).refusal);
}
