// The scripted assistant: built-in triggers for every desktop tool, loaded
// scripts, and the closing reply to tool results.
#include "standin/scripted_assistant.h"
#include "support/standin_fixture.h"

#include <stdexcept>

namespace {

using standin::AssistantReply;
using standin::ScriptedAssistant;

// The body of a user send. A tool-results follow-up sets is_internal_bridge to true instead.
Json userSend(const std::string& text)
{
    return {{"message", text}, {"project_id", "1"}, {"is_internal_bridge", false}};
}

// The tool call of a reply, or null.
Json toolCallOf(const AssistantReply& reply)
{
    // The first function_call message wins. A message without message_type reads as the empty
    // string and is skipped.
    for (const Json& message : reply.messages) {
        if (message.value("message_type", std::string()) == "function_call") {
            return message["message_raw_data"];
        }
    }
    // Callers test the result with is_object or is_null.
    return nullptr;
}

TEST(ScriptedAssistantTest, TriggersReachEveryDesktopTool)
{
    struct Case
    {
        const char* text;
        const char* tool;
        const char* argument;   // one argument that must be present
        const char* expected;   // its value, or "" for any
    };
    // "[ROOT]" is the prefix the assistant puts on project paths. An empty expected value checks
    // only that the argument is present, and an empty argument checks only the tool name.
    const Case cases[] = {
        {"please run `git status`", "run_shell_script", "script", "git status"},
        {"run a shell command", "run_shell_script", "script", ""},
        {"start the server in background", "run_shell_script", "run_in_background", ""},
        {"run an interactive command", "run_shell_script", "script", ""},
        {"use bash to run `ls`", "run_bash_script", "script", "ls"},
        {"write a file notes.txt", "write_file", "path", "[ROOT]/notes.txt"},
        {"create a file", "write_file", "path", "[ROOT]/standin_note.txt"},
        {"create a folder `docs`", "create_dir", "path", "[ROOT]/docs"},
        {"delete the file old.txt", "delete", "path", "[ROOT]/old.txt"},
        {"move a.txt to b/a.txt", "move_project_file", "new_path", "[ROOT]/b/a.txt"},
        {"browse https://example.com/page", "web_browse", "target", "https://example.com/page"},
        {"search the web for qt http server", "web_browse", "target_kind", "search"},
        {"download https://example.com/file.zip", "web_download", "url", "https://example.com/file.zip"},
        {"take a screenshot", "capture_screenshot", "caption", ""},
        {"stop the background task", "stop_running_task", "", ""},
        {"call my mcp server", "run_desktop_mcp_action", "tool_name", "echo"},
        {"run a sql query on the database", "run_desktop_db_action", "action_name", "read_query"},
        {"create a jira issue", "run_desktop_http_action", "action_name", "request"},
    };
    // One instance answers every case in turn.
    ScriptedAssistant assistant;
    for (const Case& c : cases) {
        const Json call = toolCallOf(assistant.reply(userSend(c.text), Json::object()));
        // Stops at the first text that yields no tool call, before `call` is indexed.
        ASSERT_TRUE(call.is_object()) << c.text;
        EXPECT_EQ(call["name"], c.tool) << c.text;
        // An empty C string skips the argument check.
        if (*c.argument) {
            const Json& arguments = call["arguments"];
            ASSERT_TRUE(arguments.contains(c.argument)) << c.text;
            if (*c.expected) {
                EXPECT_EQ(arguments[c.argument], c.expected) << c.text;
            }
        }
    }
}

TEST(ScriptedAssistantTest, TextRepliesAndQuickReplies)
{
    ScriptedAssistant assistant;
    const struct
    {
        const char* text;
        const char* contains;
    } cases[] = {
        {"draw a diagram", "```mermaid\nflowchart TD"},
        {"draw a sequence diagram", "```mermaid\nsequenceDiagram"},
        {"an ER diagram please", "```mermaid\nerDiagram"},
        {"a gitgraph", "```mermaid\ngitGraph"},
        // The help text offers "git graph" in two words.
        {"draw a git graph", "```mermaid\ngitGraph"},
        {"show me markdown", "| Tool |"},
        {"hello", "Things you can try"},
    };
    for (const auto& c : cases) {
        const AssistantReply reply = assistant.reply(userSend(c.text), Json::object());
        // Makes sure `back()` below has a message to read.
        ASSERT_FALSE(reply.messages.empty()) << c.text;
        EXPECT_NE(reply.messages.back()["message"].get<std::string>().find(c.contains), std::string::npos)
            << c.text;
        EXPECT_TRUE(toolCallOf(reply).is_null()) << c.text;
    }
    // This trigger brings three quick replies along with the text.
    EXPECT_EQ(assistant.reply(userSend("give me options"), Json::object()).quickReplies.size(), 3u);
}

TEST(ScriptedAssistantTest, ToolResultsAndContinueMarkerCloseTheTurn)
{
    ScriptedAssistant assistant;
    // A follow-up has an empty message, is_internal_bridge set, and the tool calls with their
    // outputs; the arguments here are a JSON string.
    Json followUp = userSend("");
    followUp["is_internal_bridge"] = true;
    followUp["tool_results"] = Json::array(
        {{{"tool_call", {{"name", "write_file"}, {"arguments", "{}"}}}, {"output", "File written"}}});
    const AssistantReply closing = assistant.reply(followUp, Json::object());
    ASSERT_EQ(closing.messages.size(), 1u);
    const std::string text = closing.messages[0]["message"];
    // The rfind at 0 checks that the text starts with "Done.".
    EXPECT_EQ(text.rfind("Done.", 0), 0u);
    EXPECT_NE(text.find("File written"), std::string::npos);
    // The closing reply asks the user nothing.
    EXPECT_EQ(text.find('?'), std::string::npos);

    // A long task first answers like unfinished work, then the marker ends it.
    const AssistantReply progress = assistant.reply(userSend("do a long task"), Json::object());
    EXPECT_NE(progress.messages[0]["message"].get<std::string>().find("Let me"), std::string::npos);
    const AssistantReply done = assistant.reply(userSend("[~continue~]"), Json::object());
    EXPECT_EQ(done.messages[0]["message"].get<std::string>().rfind("Done", 0), 0u);
}

TEST(ScriptedAssistantTest, AFileChangeIsSummarisedAsASentenceWithoutTheClientsMarkerLines)
{
    ScriptedAssistant assistant;
    Json followUp = userSend("");
    followUp["is_internal_bridge"] = true;
    // The output holds a summary line, a file_change JSON line and a trailing ".txt" line. Only
    // the first line survives, after a summary built from the JSON's status, path, additions and
    // deletions, which shows a Unicode minus sign.
    const std::string output =
        "File notes.txt created or updated successfully! Was 0 lines before, now 2 lines.\n"
        R"({"type": "file_change", "operation": "write_file", "path": "notes.txt", "status": "created", )"
        R"("additions": 2, "deletions": 0, "diff_lines": []})"
        "\n.txt";
    followUp["tool_results"] =
        Json::array({{{"tool_call", {{"name", "write_file"}, {"arguments", "{}"}}}, {"output", output}}});
    // `at(0)` throws if the reply has no messages.
    const std::string text = assistant.reply(followUp, Json::object()).messages.at(0)["message"];
    EXPECT_EQ(text, "Done. **write_file**: created `notes.txt` (+2 −0). File notes.txt created or updated "
                    "successfully! Was 0 lines before, now 2 lines.");
}

TEST(ScriptedAssistantTest, IntegrationCallsUseTheUsersConnection)
{
    ScriptedAssistant assistant;
    // A connection record as the request context carries it; the call below takes its id and
    // server_url.
    const Json context = {{"connections", Json::array({{{"id", "conn-7"}, {"integration_key", "github"},
                                                         {"server_url", "https://api.github.com"}}})}};
    const Json call = toolCallOf(assistant.reply(userSend("list github issues"), context));
    EXPECT_EQ(call["arguments"]["connection_id"], "conn-7");
    // The address comes along, as the real server sends it; credentials do not.
    EXPECT_EQ(call["arguments"]["base_url"], "https://api.github.com");
    EXPECT_FALSE(call["arguments"].contains("connection_config"));
}

// Entries match by a substring of the message (ignoring case, since "Deploy now" matches
// "deploy"), by a tool name in tool_results, or by the exact message. A reply is either a list of
// messages or an object with messages and quick replies.
TEST(ScriptedAssistantTest, ScriptEntriesMatchInOrderAndAreUsedOnce)
{
    ScriptedAssistant assistant;
    assistant.loadScript({{"replies",
                           Json::array({
                               {{"when", {{"contains", "deploy"}}},
                                {"reply", Json::array({{{"role", "assistant"}, {"message", "scripted deploy"}}})}},
                               {{"when", {{"tool", "run_shell_script"}}},
                                {"reply", {{"messages", Json::array({{{"message", "shell seen"}}})},
                                           {"user_quick_replies", Json::array({"Again"})}}}},
                               {{"when", {{"message", "ping"}}}, {"repeat", true},
                                {"reply", Json::array({{{"message", "pong"}}})}},
                           })}});
    EXPECT_EQ(assistant.reply(userSend("Deploy now"), Json::object()).messages[0]["message"], "scripted deploy");
    // Used once: the built-in assistant answers the same text next time.
    EXPECT_NE(assistant.reply(userSend("Deploy now"), Json::object()).messages[0]["message"], "scripted deploy");

    // Matches the second entry through the tool name in tool_results, even though
    // is_internal_bridge stays false.
    Json withResults = userSend("");
    withResults["tool_results"] = Json::array(
        {{{"tool_call", {{"name", "run_shell_script"}}}, {"output", "ok"}}});
    const AssistantReply shell = assistant.reply(withResults, Json::object());
    EXPECT_EQ(shell.messages[0]["message"], "shell seen");
    EXPECT_EQ(shell.quickReplies, Json::array({"Again"}));

    // An entry with "repeat" set keeps answering.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(assistant.reply(userSend("ping"), Json::object()).messages[0]["message"], "pong");
    }
}

TEST(ScriptedAssistantTest, ScriptsOfTheWrongShapeAreRefused)
{
    ScriptedAssistant assistant;
    // A bare string, an entry with no reply, a reply that is not a list, and a message condition
    // that is not a string.
    const Json bad[] = {
        Json("text"),
        Json::array({{{"when", {{"message", "x"}}}}}),                       // no reply
        Json::array({{{"reply", "text"}}}),                                  // reply not a list
        Json::array({{{"when", {{"message", 3}}}, {"reply", Json::array()}}}), // wrong type
    };
    for (const Json& script : bad) {
        EXPECT_THROW(assistant.loadScript(script), std::invalid_argument) << script.dump();
    }
}

class ScriptedAssistantServerTest : public StandinTest
{
};

// The script loaded on the server decides the whole reply batch for the matching send.
TEST_F(ScriptedAssistantServerTest, LoadedScriptFixesTheReplyBatch)
{
    signIn();
    const std::string projectId = createProject();
    server.loadScript(Json::array({{{"when", {{"message", "exact"}}},
                                    {"reply", Json::array({
                                                  {{"role", "assistant"}, {"message", "first"}},
                                                  {{"message_type", "function_call"},
                                                   {"message", "Writing"},
                                                   {"message_raw_data",
                                                    {{"name", "write_file"},
                                                     {"arguments", {{"path", "[ROOT]/a.txt"}, {"body", "x"}}}}}},
                                              })}}}));
    const Json body = {{"message", "exact"}, {"project_id", projectId}, {"use_saved_structure", true},
                       {"client_runtime", "desktop"}, {"is_internal_bridge", false},
                       {"end_active_turn", true}};
    const Json reply = client->post("message/send/", body).json();
    ASSERT_EQ(reply["messages"].size(), 2u);
    EXPECT_EQ(reply["messages"][0]["message"], "first");
    EXPECT_EQ(reply["messages"][0]["role"], "assistant");
    // Arguments given as an object come back serialised as a compact JSON string.
    EXPECT_EQ(reply["messages"][1]["message_raw_data"]["arguments"],
              R"({"path":"[ROOT]/a.txt","body":"x"})");
    // Each returned message gets an integer id.
    EXPECT_TRUE(reply["messages"][1]["id"].is_number_integer());
    // The key is absent when the script gives no quick replies.
    EXPECT_FALSE(reply.contains("user_quick_replies"));

    // The control endpoint loads a script too, and refuses a bad one.
    EXPECT_EQ(client->postRaw(QStringLiteral("/standin/script"), R"([{"reply": [{"message": "via control"}]}])").status,
              200);
    // The "exact" entry is already used up, so the new entry, which has no "when", answers this
    // send.
    EXPECT_EQ(client->post("message/send/", body).json()["messages"][0]["message"], "via control");
    // An object whose "replies" is not a list is refused with 422.
    EXPECT_EQ(client->postRaw(QStringLiteral("/standin/script"), R"({"replies": 1})").status, 422);
}

} // namespace
