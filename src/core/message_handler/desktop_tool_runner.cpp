#include "core/message_handler/desktop_tool_runner.h"

DesktopToolRunner::DesktopToolRunner(ToolRunnerEngine& engine, ChatViewInterface& view,
                                     std::unique_ptr<ShellConsentAsker> asker)
    : asker_(std::move(asker)),
      consent_(*asker_, consent_projects_),
      runner_(view, consent_, runner_projects_, &engine)
{
}

DesktopToolRunner::~DesktopToolRunner() = default;

std::function<std::unique_ptr<ToolRunnerInterface>(ToolRunnerEngine&, ChatViewInterface&)> DesktopToolRunner::factory(
    AskerFactory make_asker)
{
    return [make_asker = std::move(make_asker)](ToolRunnerEngine& engine,
                                                ChatViewInterface& view) -> std::unique_ptr<ToolRunnerInterface> {
        return std::make_unique<DesktopToolRunner>(engine, view, make_asker(view));
    };
}
