#pragma once
// A small MCP server (JSON-RPC over HTTP, plain JSON answers, no sessions)
// that the stand-in serves at /standin/mcp, so the desktop's MCP action and
// connection test can be tried without a server of one's own. Tools: `echo`
// (answers its `text`) and `add` (the sum of `a` and `b`).
#include "standin/standin_state.h"

namespace standin {

struct DemoMcpAnswer
{
    int status = 200;
    Json body;  // null for a notification's empty answer
};

DemoMcpAnswer answerDemoMcp(const Json& message);

} // namespace standin
