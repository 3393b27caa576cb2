#pragma once
// The stand-in's assistant: answers one message send with a batch of chat
// messages. Built-in triggers make every desktop tool reachable from the
// chat ("run `ls`", "write a file", "draw a diagram", ...); a loaded script
// fixes the exact batches for tests and is consulted first.
//
// Script: a list of entries (or {"replies": [...]}), tried in order:
//   {"when": {"message": "exact text"} | {"contains": "words"}
//            | {"tool_results": true} | {"tool": "run_shell_script"}
//            | {"continue": true},             // all given keys must hold
//    "reply": [message, ...] | {"messages": [...], "user_quick_replies": [...]},
//    "repeat": false}                           // used once unless repeat
// An entry without "when" matches any send. A message is a partial chat
// message (role, message, message_type, message_raw_data, ...); the server
// adds id, project, time and mode, and writes object arguments as JSON text.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace standin {

using Json = nlohmann::ordered_json;

struct AssistantReply
{
    Json messages = Json::array();
    Json quickReplies = Json::array();
};

class ScriptedAssistant
{
public:
    // Throws std::invalid_argument for a script of the wrong shape.
    void loadScript(const Json& script);
    bool hasScript() const { return !m_script.empty(); }

    // `request` is the message/send body; `context` holds what the triggers
    // may use: "connections" (the user's service connections) and "files"
    // (the project's known file paths).
    AssistantReply reply(const Json& request, const Json& context);

    static const char* continueMarker() { return "[~continue~]"; }

private:
    bool fromScript(const Json& request, AssistantReply* reply);

    Json m_script = Json::array();
};

} // namespace standin
