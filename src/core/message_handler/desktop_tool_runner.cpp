#include "core/message_handler/desktop_tool_runner.h"

#include "api/api_client.h"
#include "api/mcp_endpoints.h"
#include "core/integrations/project_integration_gate.h"
#include "utils/async/async_errors.h"
#include "utils/logger.h"

#include <QPointer>

#include <memory>
#include <variant>

namespace {

// Whether the call may still go on: its runner lives (the chat window is
// open) and the session it was made in stands.
bool call_alive(const QPointer<FrontendToolRunner>& runner, quint64 session_epoch)
{
    return runner && ApiClient::instance().session_epoch() == session_epoch;
}

// The gate's approval of what the action will send. A call whose runner has
// gone or whose session has ended (a sign-out, a rejected session) while it
// waited, for the saved connection or for the user, asks nothing and sends
// nothing: a question then would be about the previous account.
QCoro::Task<std::optional<QString>> approved(std::shared_ptr<const ProjectIntegrationGate> gate,
                                             QPointer<FrontendToolRunner> runner, quint64 session_epoch,
                                             IntegrationAdmission admission, IntegrationRequestPreview preview)
{
    if (!call_alive(runner, session_epoch)) {
        throw CancelledError();
    }
    QCoro::Task<std::optional<QString>> asking = gate->approve(std::move(admission), std::move(preview));
    std::optional<QString> refusal = co_await std::move(asking);
    if (!call_alive(runner, session_epoch)) {
        throw CancelledError();
    }
    co_return refusal;
}

// The project's gate, then the family's own action for `tool`, which asks
// the gate's approval once it knows what it will send. The runner may go
// (a sign-out) during the gate's network wait or its question: the call
// then ends without touching it, and nothing is sent.
QCoro::Task<IntegrationActionResult> gated_action(std::shared_ptr<const ProjectIntegrationGate> gate,
                                                  QPointer<FrontendToolRunner> runner, QString tool,
                                                  QString project_id, Json call, IntegrationCallOrigin origin)
{
    const quint64 session_epoch = ApiClient::instance().session_epoch();
    IntegrationApprovalRequest request{project_id, tool, FrontendToolRunner::_parse_arguments(call), origin};
    // Started in statements of their own: g++ 12 destroys the temporaries
    // of a co_await expression twice.
    QCoro::Task<std::variant<QString, IntegrationAdmission>> admitting = gate->admit(std::move(request));
    const std::variant<QString, IntegrationAdmission> admitted = co_await std::move(admitting);
    if (!call_alive(runner, session_epoch)) {
        throw CancelledError();
    }
    if (const QString* refusal = std::get_if<QString>(&admitted)) {
        log_warning(QStringLiteral("Integration action refused by the project"),
                    {{QStringLiteral("project_id"), project_id}, {QStringLiteral("reason"), *refusal}});
        co_return IntegrationActionResult::refusal(*refusal);
    }
    const IntegrationAdmission admission = std::get<IntegrationAdmission>(admitted);
    IntegrationApproval approve = [gate, runner, session_epoch, admission](IntegrationRequestPreview preview) {
        return approved(gate, runner, session_epoch, admission, std::move(preview));
    };
    const std::shared_ptr<DesktopIntegrationActions> family = runner->integration_actions();
    QCoro::Task<IntegrationActionResult> action =
        tool == QLatin1String("run_desktop_mcp_action")
            ? family->_run_desktop_mcp_action(project_id, call, std::move(approve))
        : tool == QLatin1String("run_desktop_http_action")
            ? family->_run_desktop_http_action(project_id, call, std::move(approve))
            : family->_run_desktop_db_action(project_id, call, std::move(approve));
    co_return co_await std::move(action);
}

}  // namespace

DesktopToolRunner::DesktopToolRunner(ToolRunnerEngine& engine, ChatViewInterface& view,
                                     std::unique_ptr<ShellConsentAsker> asker, IntegrationConfirm confirm)
    : asker_(std::move(asker)),
      consent_(*asker_, consent_projects_),
      runner_(view, consent_, runner_projects_, &engine)
{
    auto gate = std::make_shared<ProjectIntegrationGate>();
    gate->list_links = [](QString project_id) { return mcp_project_integration_list(std::move(project_id)); };
    gate->list_scenarios = [](QString connection_id) { return mcp_scenario_list(Json(connection_id.toStdString())); };
    gate->confirm = std::move(confirm);
    const QPointer<FrontendToolRunner> runner(&runner_);
    for (const QString tool : {QStringLiteral("run_desktop_mcp_action"), QStringLiteral("run_desktop_http_action"),
                               QStringLiteral("run_desktop_db_action")}) {
        runner_.set_integration_action(
            tool, [gate, runner, tool](QString project_id, Json call, IntegrationCallOrigin origin) {
                return gated_action(gate, runner, tool, std::move(project_id), std::move(call), origin);
            });
    }
}

DesktopToolRunner::~DesktopToolRunner() = default;

std::function<std::unique_ptr<ToolRunnerInterface>(ToolRunnerEngine&, ChatViewInterface&)> DesktopToolRunner::factory(
    AskerFactory make_asker, IntegrationConfirm confirm)
{
    return [make_asker = std::move(make_asker), confirm = std::move(confirm)](
               ToolRunnerEngine& engine, ChatViewInterface& view) -> std::unique_ptr<ToolRunnerInterface> {
        return std::make_unique<DesktopToolRunner>(engine, view, make_asker(view), confirm);
    };
}
