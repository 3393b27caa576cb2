#pragma once
// The engine's desktop tool runner as the application builds it: the
// FrontendToolRunner together with the shell consent manager it asks and the
// project-manager adapters both read, owned as one piece so the engine holds
// a single runner whose parts live and die together.
#include "core/message_handler/frontend_tool_runner.h"
#include "core/message_handler/shell_consent_manager.h"
#include "core/message_handler/tool_runner_interface.h"

#include <functional>
#include <memory>

class ChatViewInterface;

class DesktopToolRunner : public ToolRunnerInterface
{
public:
    // Builds the question dialog's asker for the chat view the engine serves.
    using AskerFactory = std::function<std::unique_ptr<ShellConsentAsker>(ChatViewInterface& view)>;

    // Asks the user whether an integration action may run (question, details).
    using IntegrationConfirm = std::function<QCoro::Task<bool>(QString question, QString details)>;

    // The chat's integration actions first pass the project's gate (its link
    // to the connection, the allowed actions, the approval mode, asking
    // through `confirm`).
    DesktopToolRunner(ToolRunnerEngine& engine, ChatViewInterface& view, std::unique_ptr<ShellConsentAsker> asker,
                      IntegrationConfirm confirm = {});
    ~DesktopToolRunner() override;

    // A `make_tool_runner` for EngineServices that builds this runner with
    // the asker `make_asker` gives.
    static std::function<std::unique_ptr<ToolRunnerInterface>(ToolRunnerEngine&, ChatViewInterface&)> factory(
        AskerFactory make_asker, IntegrationConfirm confirm = {});

    FrontendToolRunner& runner() { return runner_; }

    bool is_frontend_tool(const QString& name) const override { return runner_.is_frontend_tool(name); }
    QCoro::Task<QList<FrontendToolOutcome>> handle_tool_calls(QList<FrontendToolCall> batch) override
    {
        return runner_.handle_tool_calls(std::move(batch));
    }
    bool submit_terminal_input_for_terminal(const QString& terminal_id, const QString& text) override
    {
        return runner_.submit_terminal_input_for_terminal(terminal_id, text);
    }
    QList<OpenToolCall> open_tool_calls() const override { return runner_.open_tool_calls(); }
    QCoro::Task<void> stop_all_runs() override { return runner_.stop_all_runs(); }

private:
    std::unique_ptr<ShellConsentAsker> asker_;
    ProjectManagerShellConsentProjects consent_projects_;
    ShellConsentManager consent_;
    ProjectManagerToolRunnerProjects runner_projects_;
    FrontendToolRunner runner_;
};
