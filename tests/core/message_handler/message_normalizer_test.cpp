/*
 * Checks MessageNormalizer, which turns one raw server record plus a default project id into a
 * NormalizedMessage with role, text, hidden flag, project folder, time, mode, attachments and
 * parsed tool call. Tests build it with a folder lookup that knows only p1 and a focus-refresh
 * callback that records project ids, then feed it plain messages, function calls, tool outputs
 * wrapped by output_of, and Telegram events. Most tests are tables of cases, each traced under its
 * name, comparing one field of the result against the exact text the normalizer should write,
 * including the summaries it makes of file, search, shell and focus tool outputs.
 */
#include "core/message_handler/message_normalizer.h"

#include "utils/i18n.h"

#include <gtest/gtest.h>

namespace {

// The first callback maps p1 to /work/p1/ and any other id to nullopt; the second appends the
// project id to *refreshed when a list is given, so tests can see which outputs asked for a focus
// refresh.
MessageNormalizer make_normalizer(QStringList* refreshed = nullptr)
{
    return MessageNormalizer(
        [](const QString& project_id) -> std::optional<QString> {
            if (project_id == u"p1") {
                return QStringLiteral("/work/p1/");
            }
            return std::nullopt;
        },
        [refreshed](const QString& project_id) {
            if (refreshed) {
                *refreshed << project_id;
            }
        });
}

// Arguments are stored as JSON text and the output under tool_output_full, while the message field
// is the literal "raw"; extra's keys are merged into the raw data only when extra is an object, so
// the default adds nothing.
Json output_of(const std::string& tool, const Json& arguments, const std::string& output, const Json& extra = {})
{
    Json raw{{"name", tool}, {"arguments", arguments.dump()}, {"tool_output_full", output}};
    if (extra.is_object()) {
        raw.update(extra);
    }
    return Json{{"message_type", "function_call_output"}, {"message", "raw"}, {"message_raw_data", raw}};
}

TEST(MessageNormalizer, RecordWithOnlyTextIsAnAssistantMessageOfTheDefaultProject)
{
    // A record with text alone: type defaults to message, role to assistant, project to the one
    // passed in, and every optional field stays empty.
    const NormalizedMessage out = make_normalizer().normalize(Json{{"message", "hi"}}, QStringLiteral("p1"));
    EXPECT_EQ(out.message_type, u"message");
    EXPECT_EQ(out.role, u"assistant");
    EXPECT_EQ(out.message, u"hi");
    EXPECT_EQ(out.project_id, u"p1");
    EXPECT_EQ(out.project_dir, QStringLiteral("/work/p1/"));
    EXPECT_FALSE(out.sent_at);
    EXPECT_FALSE(out.llm_mode);
    EXPECT_FALSE(out.attachments);
    EXPECT_FALSE(out.message_id);
    EXPECT_FALSE(out.hidden);
}

TEST(MessageNormalizer, RolesAndVisibilityByMessageKind)
{
    struct Case {
        const char* name;
        Json record;
        const char* role;
        bool hidden;
        const char* text;
    };
    // Arguments are kept as a JSON string inside the raw data.
    const Json shell_call{{"name", "run_shell_script"}, {"arguments", R"({"script":"ls"})"}};
    // A file change whose path carries the [ROOT] prefix.
    const Json change{{"type", "file_change"}, {"path", "[ROOT]/a.txt"}};
    // Action previews show their preview text unless it is empty, then the message. A Telegram
    // event with attachments reads as assistant, without as sys. For task_started the program
    // writes its own line, naming the tool from raw data rather than the server's "ls"; an event
    // it does not know keeps the server's text. Outputs of get_project_file without changes, and
    // outputs without raw data, are hidden.
    const Case cases[] = {
        {"function call", {{"message_type", "function_call"}, {"message", "Running"}, {"message_raw_data", shell_call}},
         "sys tool", false, "Running"},
        {"user message", {{"role", "user"}, {"message", "hello"}}, "user", false, "hello"},
        {"bot message", {{"role", "bot"}, {"message", "hello"}}, "bot", false, "hello"},
        {"action preview",
         {{"message", "fallback"}, {"message_raw_data", {{"type", "mcp_action_preview"}, {"preview", "Create issue"}}}},
         "sys integration_confirmation", false, "Create issue"},
        {"action preview without text",
         {{"message", "fallback"}, {"message_raw_data", {{"type", "mcp_action_preview"}, {"preview", ""}}}},
         "sys integration_confirmation", false, "fallback"},
        {"telegram event with image",
         {{"message_type", "telegram_event"}, {"message", "photo"}, {"attachments", {"aGk="}}}, "assistant", false,
         "photo"},
        {"telegram event without image", {{"message_type", "telegram_event"}, {"message", "task"}}, "sys", false, "task"},
        {"telegram event the program knows is said in its own words",
         {{"message_type", "telegram_event"},
          {"message", "Telegram task started on the desktop: ls"},
          {"message_raw_data", {{"event", "task_started"}, {"tool", "run_shell_script"}}}},
         "sys", false, "Telegram task started on the desktop: run_shell_script"},
        {"telegram event finished",
         {{"message_type", "telegram_event"},
          {"message", "server words"},
          {"message_raw_data", {{"event", "task_finished"}, {"result", "Exit code: 0"}}}},
         "sys", false, "Telegram task finished:\n\nExit code: 0"},
        {"telegram event the program does not know keeps the server's line",
         {{"message_type", "telegram_event"}, {"message", "server words"}, {"message_raw_data", {{"event", "new"}}}},
         "sys", false, "server words"},
        {"unknown type keeps its role", {{"message_type", "banner"}, {"role", "bot"}, {"message", "x"}}, "bot", false, "x"},
        {"shell output without changes is shown", output_of("run_shell_script", Json::object(), "exit code: 0"),
         "sys tool", false, "Done successfully (exit code 0)."},
        {"file fetch without changes is hidden", output_of("get_project_file", Json::object(), "body"), "sys tool", true,
         "File retrieved successfully: unknown path."},
        {"any output with changes is shown",
         output_of("write_file", Json::object(), "written", Json{{"file_changes", Json::array({change, 5})}}),
         "sys tool", false, "written"},
        {"output without raw data keeps its text and hides",
         {{"message_type", "function_call_output"}, {"message", "plain"}}, "sys tool", true, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new normalizer per case, so no case sees another's state.
        const NormalizedMessage out = make_normalizer().normalize(c.record, QStringLiteral("p1"));
        EXPECT_EQ(out.role, QString::fromUtf8(c.role));
        EXPECT_EQ(out.hidden, c.hidden);
        EXPECT_EQ(out.message, QString::fromUtf8(c.text));
    }
}

TEST(MessageNormalizer, ToolCallIsParsedFromObjectOrJsonTextAndDroppedWhenInvalid)
{
    const Json call{{"name", "write_file"}, {"arguments", R"({"path":"a"})"}, {"call_id", "c1"}};
    const auto from = [&](const Json& raw) {
        return make_normalizer().normalize(
            Json{{"message_type", "function_call"}, {"message_raw_data", raw}, {"id", 42}}, QStringLiteral("p1"));
    };
    const NormalizedMessage as_object = from(call);
    ASSERT_TRUE(as_object.function_call);
    EXPECT_EQ(*as_object.function_call, call);
    EXPECT_EQ(as_object.tool_name, QStringLiteral("write_file"));
    EXPECT_EQ(as_object.message_id, QStringLiteral("42"));

    // The same call serialised to text is parsed back to an equal object.
    const NormalizedMessage as_text = from(call.dump());
    ASSERT_TRUE(as_text.function_call);
    EXPECT_EQ(*as_text.function_call, call);

    // Raw data that is not valid JSON drops the call and the tool name, while the role stays sys
    // tool.
    const NormalizedMessage invalid = from("{not json");
    EXPECT_FALSE(invalid.function_call);
    EXPECT_FALSE(invalid.tool_name);
    EXPECT_EQ(invalid.role, u"sys tool");
}

TEST(MessageNormalizer, TimeModeAndImages)
{
    // created_at is empty and createdAt null, so the time comes from timestamp, as the text of its
    // number, not from the record's own sent_at. The mode is trimmed and lowercased; of the
    // attachments, the empty content_base64 falls back to url, a url that is a number is dropped,
    // and so is the empty string.
    const Json record{
        {"created_at", ""},
        {"createdAt", nullptr},
        {"timestamp", 1700000000},
        {"sent_at", "later"},
        {"llm_mode", "  FULL "},
        {"attachments",
         {"data:image/png;base64,QUJD", {{"content_base64", "data:image/png;base64,REVG"}}, {{"content_base64", ""}, {"url", "R0hJ"}},
          {{"url", 5}}, ""}},
    };
    const NormalizedMessage out = make_normalizer().normalize(record, QStringLiteral("p2"));
    EXPECT_EQ(out.sent_at, QStringLiteral("1700000000"));
    EXPECT_EQ(out.llm_mode, QStringLiteral("full"));
    // p2 is unknown to the folder lookup, so no folder is set.
    EXPECT_FALSE(out.project_dir);
    ASSERT_TRUE(out.attachments);
    // A plain text item is kept whole; only object items lose the data URL head.
    EXPECT_EQ(*out.attachments,
              (QStringList{QStringLiteral("data:image/png;base64,QUJD"), QStringLiteral("REVG"), QStringLiteral("R0hJ")}));

    // auto is dropped in any letter case, and so is a mode the normalizer does not know.
    for (const char* dropped : {"auto", "AUTO", "turbo"}) {
        EXPECT_FALSE(make_normalizer().normalize(Json{{"llm_mode", dropped}}, {}).llm_mode) << dropped;
    }
    // A list whose only item is empty gives no attachments at all, not an empty list.
    EXPECT_FALSE(make_normalizer().normalize(Json{{"attachments", Json::array({""})}}, {}).attachments);
}

TEST(MessageNormalizer, OutputSummaries)
{
    struct Case {
        const char* name;
        Json record;
        const char* summary;
    };
    // Two entries only: a.txt opened with 2 lines and 3 characters, b.txt with an error; c.txt is
    // asked for, counted in the 3, but named in neither list.
    const Json three_files = Json::array({
        {{"path", "a.txt"}, {"status", "ok"}, {"body", "x\ny"}},
        {{"path", "b.txt"}, {"status", "error"}},
    });
    // Three entries carry a query (foo twice, bar once); the line-only entry is counted in no
    // total, which is why the totals below come to 3.
    const Json matches = Json::array({{{"query", "foo"}}, {{"query", "foo"}}, {{"query", "bar"}}, {{"line", 3}}});
    // "1\n2\n3" gives 3 lines and 5 characters. With an empty full output the text falls back to
    // the message "raw": 1 line, 3 characters, and both listed paths shrink to the one file a. A
    // query is trimmed; one the output never names gets the total. Exit Code matches in any case;
    // here BUILD_OK, STEP_MSG=half and A_OK are kept while noise and B_OK are not. An exit code
    // that is not a number ends the search, so the later valid one is ignored.
    const Case cases[] = {
        {"one file, root prefix stripped", output_of("get_project_file", {{"path", "[ROOT]/src/a.txt"}}, "1\n2\n3"),
         "File retrieved successfully: src/a.txt. 3 line(s), 5 character(s)."},
        {"one file, empty full output falls back to the message text",
         output_of("get_project_file", {{"paths", {"[ROOT]/a", "/a"}}}, ""),
         "File retrieved successfully: a. 1 line(s), 3 character(s)."},
        {"several files, one missing",
         output_of("get_project_file", {{"paths", {"a.txt", "b.txt", "c.txt"}}}, three_files.dump()),
         "Files retrieved: 1/3. Opened: a.txt (2 line(s), 3 char(s)). Missing/failed: b.txt."},
        {"several files, output unreadable", output_of("get_project_file", {{"paths", {"a", "b"}}}, "oops"),
         "Files retrieved: 0/2. Missing/failed: a, b."},
        {"search without query", output_of("search_in_files", Json::object(), matches.dump()),
         "Search completed. Matches found: 3."},
        {"search for one query", output_of("search_in_files", {{"query", " foo "}}, matches.dump()),
         "Search completed for 'foo'. Matches found: 2."},
        {"search for a query the output does not name", output_of("search_in_files", {{"query", "baz"}}, matches.dump()),
         "Search completed for 'baz'. Matches found: 3."},
        {"search for several queries",
         output_of("search_in_files", {{"query", "foo"}, {"queries", {"bar", "foo", "qux"}}}, matches.dump()),
         "Search completed for multiple queries:\n• foo: 2\n• bar: 1\n• qux: 0"},
        {"shell with errors and key results",
         output_of("run_shell_script", Json::object(), "Exit Code: 2\nBUILD_OK\n\nnoise\nSTEP_MSG=half\nA_OK\nB_OK"),
         "Finished with errors (exit code 2). Key results: BUILD_OK, STEP_MSG=half, A_OK."},
        {"shell without exit code", output_of("run_shell_script", Json::object(), "hello"), "Shell execution finished."},
        {"shell exit code that is no number stops the search",
         output_of("run_shell_script", Json::object(), "exit code: n/a\nexit code: 0"), "Shell execution finished."},
        {"shell output from the message text",
         {{"message_type", "function_call_output"}, {"message", "exit code: 0"},
          {"message_raw_data", {{"name", "run_shell_script"}}}},
         "Done successfully (exit code 0)."},
        {"other tool keeps its output", output_of("web_browse", Json::object(), "page text"), "page text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the message text is compared.
        EXPECT_EQ(make_normalizer().normalize(c.record, QStringLiteral("p1")).message, QString::fromUtf8(c.summary));
    }
}

TEST(MessageNormalizer, FocusSummariesRefreshTheFocusService)
{
    struct Case {
        const char* tool;
        const char* output;
        const char* summary; // empty: output kept, no refresh
    };
    // focus_list counts the focuses array and names the active id only when present. focus_update
    // takes its status line and the id as target; focus_create, with no status, gets the default
    // line and its title. Output that is not JSON still gets the target Unnamed focus for
    // focus_archive, but focus_list then keeps its output untouched, as does an unknown focus
    // tool.
    const Case cases[] = {
        {"focus_list", R"({"active_focus_id": 7, "focuses": [1, 2]})",
         "Focus list refreshed. Active focus ID: 7, total focuses: 2."},
        {"focus_list", R"({"focuses": []})", "Focus list refreshed. Total focuses: 0."},
        {"focus_get_active_summary", R"({"title": "Ship"})", "Active focus summary: Ship. Progress unknown"},
        {"focus_get_active_summary", R"({})", "Active focus summary: No active focus. Progress unknown"},
        {"focus_update", R"({"status": "Saved.", "id": "f9"})", "Saved. Target: f9."},
        {"focus_create", R"({"title": "Plan"})", "Focus updated. Target: Plan."},
        {"focus_archive", "archived it", "archived it Target: Unnamed focus."},
        {"focus_list", "not json", ""},
        {"focus_other", "{}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + std::string(" ") + c.output);
        QStringList refreshed;
        const NormalizedMessage out =
            make_normalizer(&refreshed).normalize(output_of(c.tool, Json::object(), c.output), QStringLiteral("p1"));
        // An empty summary marks a case where the output is kept and no refresh is made.
        if (*c.summary) {
            EXPECT_EQ(out.message, QString::fromUtf8(c.summary));
            // Each summarised output asks for exactly one refresh, for the project of the message.
            EXPECT_EQ(refreshed, QStringList{QStringLiteral("p1")});
        } else {
            EXPECT_EQ(out.message, QString::fromUtf8(c.output));
            EXPECT_TRUE(refreshed.isEmpty());
        }
    }
}

} // namespace

TEST(MessageNormalizerTelegram, EventsTheProgramKnowsFollowTheInterfaceLanguage)
{
    const Json started = {{"message_type", "telegram_event"},
                          {"message", "Telegram task started on the desktop: run_shell_script"},
                          {"message_raw_data", {{"event", "task_started"}, {"tool", "run_shell_script"}}}};
    // The language is set back to English before any check, so a failing check cannot leave later
    // tests in Russian.
    i18n().set_language(QStringLiteral("ru_RU"));
    const QString russian = make_normalizer().normalize(started, QStringLiteral("p1")).message;
    i18n().set_language(QStringLiteral("en_US"));
    EXPECT_FALSE(russian.startsWith(QStringLiteral("Telegram task started"))) << russian.toStdString();
    // Whatever the language, the tool name comes after a colon at the end.
    EXPECT_TRUE(russian.endsWith(QStringLiteral(": run_shell_script"))) << russian.toStdString();
}
