#pragma once
// What the integration tests share: the action family over a fake
// connection list, and calls built the way the engine hands them over.
#include "core/integrations/desktop_integration_actions.h"
#include "utils/async/blocking_wait.h"

#include <stdexcept>

class IntegrationActionsHarness
{
public:
    IntegrationActionsHarness() : actions(environment()) {}

    IntegrationActionResult run_mcp(const Json& arguments)
    {
        return blockingWait(actions._run_desktop_mcp_action(QStringLiteral("p1"), call("run_desktop_mcp_action", arguments)));
    }
    IntegrationActionResult run_http(const Json& arguments)
    {
        return blockingWait(
            actions._run_desktop_http_action(QStringLiteral("p1"), call("run_desktop_http_action", arguments)));
    }

    static Json call(const std::string& name, const Json& arguments)
    {
        return Json{{"name", name}, {"arguments", arguments.dump()}};
    }

    // The saved connections the server lists; `list_fails` makes the list fail.
    Json connections = Json::array();
    bool list_fails = false;
    int list_calls = 0;
    QString figma_api_base = QStringLiteral("https://api.figma.com");
    DesktopIntegrationActions actions;

    void set_figma_api_base(const QString& base)
    {
        figma_api_base = base;
        actions = DesktopIntegrationActions(environment());
    }

private:
    IntegrationEnvironment environment()
    {
        IntegrationEnvironment env;
        env.list_connections = [this]() -> QCoro::Task<Json> {
            ++list_calls;
            if (list_fails) {
                throw std::runtime_error("server unreachable");
            }
            Json listed = connections;  // co_return of a member would move it out
            co_return listed;
        };
        env.figma_api_base = figma_api_base;
        return env;
    }
};
