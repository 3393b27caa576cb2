#pragma once
// The stand-in's assistant: answers a message send with a batch of chat
// messages. Built-in triggers make every desktop tool reachable from the
// chat; a loaded script fixes the exact batches for tests.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace standin {

using Json = nlohmann::ordered_json;

class ScriptedAssistant
{
public:
    void loadScript(const Json& script);

    // The reply messages (role, message, ...) for one message/send body.
    Json reply(const Json& request);

private:
    Json m_script = Json::array();
};

} // namespace standin
