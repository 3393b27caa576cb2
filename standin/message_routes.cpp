// Message send (with the scripted assistant), history and autocomplete.
#include "standin/route_table.h"
#include "standin/scripted_assistant.h"

#include <QString>

#include <algorithm>

namespace standin {

namespace {

// Compared in sendMessage against the QString length, which counts UTF-16 units, so a character
// outside the Basic Multilingual Plane counts as two.
constexpr std::size_t kMaxMessageChars = 30000;
// Each answered send charges this once to the glyph balance, to the free daily remainder when
// answered in free mode, to the project record and to every active focus of the project.
constexpr qint64 kGlyphsPerSend = 1;
// Upper bound of the page limit in listMessages; a requested 500 becomes 200 and a requested 0
// becomes 1.
constexpr qint64 kMaxPageSize = 200;
const char* const kModes[] = {"auto", "free", "full", "cheap"};
// Searched in this order by autocomplete, and the first candidate that matches is the one used.
const char* const kAutocompletions[] = {
    "run `ls -la` in the project", "write a file notes.txt", "draw a sequence diagram",
    "browse https://example.com", "take a screenshot", "create a folder `docs`",
};

// Creates an empty array the first time a project is used and returns a reference into the state
// document, so callers append to the stored history directly; even the read-only list route adds
// this entry.
Json& projectMessages(Call& call, const std::string& projectId)
{
    Json& all = call.state.doc()["messages"];
    if (!all.contains(projectId)) {
        all[projectId] = Json::array();
    }
    return all[projectId];
}

// Returns an empty string when llm_mode is absent, which sendMessage then answers as cheap, just
// as it does for auto.
std::string validatedMode(const Call& call)
{
    if (!call.has("llm_mode")) {
        return {};
    }
    const std::string mode = call.requireString("llm_mode");
    if (std::find(std::begin(kModes), std::end(kModes), mode) == std::end(kModes)) {
        throw validationError("Field 'llm_mode' must be one of auto, free, full, cheap");
    }
    return mode;
}

// Only the presence and string type of content_base64 is checked; the content is not decoded and
// other fields of an attachment pass through untouched.
void validateAttachments(const Call& call)
{
    if (!call.has("attachments")) {
        return;
    }
    for (const Json& item : call.requireArray("attachments")) {
        if (!item.is_object() || !item.contains("content_base64") || !item["content_base64"].is_string()) {
            throw validationError("Every attachment needs a string 'content_base64'");
        }
    }
}

// The static empty array lets the caller keep a const reference in both cases; otherwise the
// reference points into the request body and stays valid only as long as that body does.
const Json& validatedToolResults(const Call& call)
{
    static const Json kNone = Json::array();
    if (!call.has("tool_results")) {
        return kNone;
    }
    const Json& results = call.requireArray("tool_results");
    for (const Json& result : results) {
        if (!result.is_object() || !result.contains("tool_call") || !result["tool_call"].is_object()
            || !result.contains("output") || !result["output"].is_string()) {
            throw validationError("Every tool result needs an object 'tool_call' and a string 'output'");
        }
    }
    return results;
}

// Spend on the active focus of the project, as the statistics show it.
void countOnActiveFocus(Call& call, const std::string& projectId)
{
    // Every focus of the project that is marked active is updated, so several active focuses each
    // get the count; each send adds one message, one glyph and five seconds.
    for (Json& focus : call.state.doc()["focus"]) {
        if (focus["project_id"] == projectId && focus.value("is_active", false)) {
            focus["messages_count"] = focus.value("messages_count", 0) + 1;
            focus["glyphs_spent"] = focus.value("glyphs_spent", 0.0) + double(kGlyphsPerSend);
            focus["total_time_seconds"] = focus.value("total_time_seconds", 0) + 5;
        }
    }
}

// There is no bot: a chat message that mentions Telegram queues the desktop
// task that a Telegram message would have queued, so the bridge can be tried.
Json telegramDemo(Call& call, const std::string& projectId, const std::string& text)
{
    // Only the first pair of backticks counts: for "send `ls` via telegram" open is 5 and close is
    // 8, so quoted is "ls"; an empty pair "``" gives an empty quote.
    const QString lower = QString::fromStdString(text).toLower();
    const int open = lower.indexOf(QLatin1Char('`'));
    const int close = open < 0 ? -1 : lower.indexOf(QLatin1Char('`'), open + 1);
    const std::string quoted = close > open + 1
        ? QString::fromStdString(text).mid(open + 1, close - open - 1).toStdString()
        : std::string();
    // A quoted call ({"name": ..., "arguments": {...}}) is queued as it
    // stands, so any desktop tool can be tried from "Telegram".
    Json function = Json::parse(quoted, nullptr, false);
    // A quote that is not a JSON object with a name, such as "ls", falls back; "screenshot"
    // anywhere in the text wins over any quoted shell script, and with no quote at all a greeting
    // echo is run.
    if (!function.is_object() || !function.contains("name")) {
        if (lower.contains(QLatin1String("screenshot"))) {
            function = {{"name", "capture_screenshot"}, {"arguments", {{"caption", "Screenshot for Telegram"}}}};
        } else {
            const std::string script = quoted.empty() ? std::string("echo \"Hello from Telegram\"") : quoted;
            function = {{"name", "run_shell_script"}, {"arguments", {{"script", script}}}};
        }
    }
    // The reply names the task id returned by the queue and is stored as a cheap-mode assistant
    // message; this path returns before any glyphs are charged.
    const std::string taskId = enqueueTelegramTask(call.state, call.email, projectId, function);
    const Json reply = appendMessage(
        call, projectId,
        {{"role", "assistant"},
         {"message", "Done. Queued " + function["name"].get<std::string>() + " as Telegram task " + taskId
                         + "; the desktop picks it up while Telegram is linked."}},
        "cheap");
    return {{"messages", Json::array({reply})}};
}

// The assistant's server-side focus tool: the focus is made here, and the
// reply carries the tool's output the way the client summarises it.
Json focusDemo(Call& call, const std::string& projectId)
{
    // The tool output is built from the id and title that createActiveFocus returns, so the
    // message shows the stored focus.
    const Json focus = createActiveFocus(call, projectId, "Stand-in plan",
                                         "Read the project\nMake the change\nRun the tests");
    const Json output = {{"status", "Focus created."}, {"id", focus["id"]}, {"title", focus["title"]}};
    Json messages = Json::array();
    // Two messages are stored in order: first the tool output, with its arguments already turned
    // into JSON text, then the plain assistant confirmation, and both are returned to the client.
    messages.push_back(appendMessage(call, projectId,
                                     {{"role", "assistant"},
                                      {"message_type", "function_call_output"},
                                      {"message", ""},
                                      {"message_raw_data",
                                       {{"name", "focus_create"},
                                        {"arguments", Json{{"title", focus["title"]}}.dump()},
                                        {"tool_output_full", output.dump()},
                                        {"file_changes", Json::array()}}}},
                                     "cheap"));
    messages.push_back(appendMessage(
        call, projectId,
        {{"role", "assistant"},
         {"message", "Done. The focus \"Stand-in plan\" is now active with three steps."}},
        "cheap"));
    return {{"messages", messages}};
}

Json sendMessage(Call& call)
{
    // Every check runs before anything is stored or charged, so a rejected request leaves both the
    // history and the balance unchanged.
    const std::string text = call.requireString("message");
    const std::string projectId = call.requireId("project_id");
    // The client always sends these four; a body without them is a client fault.
    call.requireBool("use_saved_structure");
    call.requireString("client_runtime");
    const bool internal = call.requireBool("is_internal_bridge");
    call.requireBool("end_active_turn");
    const std::string mode = validatedMode(call);
    validateAttachments(call);
    const Json& toolResults = validatedToolResults(call);
    if (QString::fromStdString(text).size() > qsizetype(kMaxMessageChars)) {
        throw structuredError(400, "MESSAGE_TOO_LONG",
                              "Message is too long. Maximum length is 30000 characters.");
    }
    Json& user = call.user();
    // Desktop bridge sends skip both glyph checks; a balance of 0.5 still passes and is then
    // floored at 0 by the charge below.
    if (!internal && user.value("glyph_balance", 0.0) <= 0.0) {
        throw structuredError(402, "GLYPH_BALANCE_LOW",
                              "Your glyph balance is too low to send messages. Please top up to continue.");
    }
    const Json& freeToday = user["free_glyph_usage"];
    // The free daily limit is enforced only when free_glyph_usage is an object with a numeric
    // remaining; any other shape lets the send through.
    if (!internal && mode == "free" && freeToday.is_object() && freeToday.contains("remaining")
        && freeToday["remaining"].is_number() && freeToday["remaining"].get<double>() <= 0.0) {
        throw structuredError(402, "DAILY_LITE_GLYPH_LIMIT_REACHED",
                              "Daily Lite glyph limit reached. Add glyphs or upgrade your plan to continue today.");
    }
    call.project(projectId); // 404 before anything is stored
    if (call.has("project_structure")) {
        storeStructure(call, call.project(projectId), call.requireObject("project_structure"));
    }

    // The continue marker is neither stored as a user message nor echoed as bridge output, but it
    // still reaches the assistant and is charged.
    const bool isContinue = text == ScriptedAssistant::continueMarker();
    if (!internal && !isContinue) {
        Json message = {{"role", "user"}, {"message", text}};
        if (call.has("attachments")) {
            message["attachments"] = call.body["attachments"];
        }
        // Empty text with no attachments stores no user message at all.
        if (!text.empty() || !message.value("attachments", Json::array()).empty()) {
            appendMessage(call, projectId, message, {});
        }
    }
    // Tool results are stored before the assistant reply, so in the history each reply follows the
    // outputs it answers; missing arguments become the text "{}".
    for (const Json& result : toolResults) {
        const Json& toolCall = result["tool_call"];
        appendMessage(call, projectId,
                      {{"role", "assistant"},
                       {"message_type", "function_call_output"},
                       {"message", ""},
                       {"message_raw_data",
                        {{"name", textOf(toolCall, "name")},
                         {"arguments", toolCall.contains("arguments") ? toolCall["arguments"] : Json("{}")},
                         {"tool_output_full", result["output"]},
                         {"file_changes", Json::array()}}}},
                      {});
    }
    // Bridge text that carries no tool results is stored as a desktop_bridge tool output rather
    // than as a user message.
    if (internal && toolResults.empty() && !isContinue && !text.empty()) {
        appendMessage(call, projectId,
                      {{"role", "assistant"},
                       {"message_type", "function_call_output"},
                       {"message", text},
                       {"message_raw_data", {{"name", "desktop_bridge"}, {"tool_output_full", text}}}},
                      {});
    }

    const QString lower = QString::fromStdString(text).toLower();
    // The demos run only without a loaded script and for non-bridge sends; Telegram is checked
    // first, so "create a focus via telegram" queues a task instead, and both demos return before
    // the glyph accounting below.
    if (!internal && !call.assistant.hasScript() && lower.contains(QLatin1String("telegram"))) {
        return telegramDemo(call, projectId, text);
    }
    if (!internal && !call.assistant.hasScript() && lower.contains(QLatin1String("focus"))
        && (lower.contains(QLatin1String("create")) || lower.contains(QLatin1String("plan")))) {
        return focusDemo(call, projectId);
    }

    // The assistant sees only the connections owned by the caller.
    Json connections = Json::array();
    for (const Json& connection : call.state.doc()["connections"]) {
        if (connection["owner"] == call.email) {
            connections.push_back(connection);
        }
    }
    const Json context = {{"connections", connections}};
    const AssistantReply reply = call.assistant.reply(call.body, context);
    // An absent mode or auto is answered as cheap, while free, full and cheap are kept as given;
    // this value is recorded on every reply and decides whether the free remainder is charged.
    const std::string answeredBy = mode.empty() || mode == "auto" ? "cheap" : mode;
    Json messages = Json::array();
    // Parts of the scripted reply that are not JSON objects are skipped and never stored.
    for (const Json& partial : reply.messages) {
        if (!partial.is_object()) {
            continue;
        }
        messages.push_back(appendMessage(call, projectId, partial, answeredBy));
    }

    Json& payer = call.user();
    // The balance is floored at zero, so 0.5 becomes 0 and not -0.5.
    payer["glyph_balance"] = std::max(0.0, payer.value("glyph_balance", 0.0) - double(kGlyphsPerSend));
    Json& freeUsage = payer["free_glyph_usage"];
    if (answeredBy == "free" && freeUsage.is_object() && freeUsage.contains("remaining")
        && freeUsage["remaining"].is_number()) {
        freeUsage["remaining"] = std::max(0.0, freeUsage["remaining"].get<double>() - double(kGlyphsPerSend));
    }
    Json& record = call.project(projectId)["record"];
    record["glyph_spent"] = record.value("glyph_spent", 0.0) + double(kGlyphsPerSend);
    record["updated_at"] = call.state.nowIso();
    countOnActiveFocus(call, projectId);

    Json answer = {{"messages", messages}};
    // user_quick_replies is added only when the assistant offered some, so clients must allow the
    // key to be absent.
    if (!reply.quickReplies.empty()) {
        answer["user_quick_replies"] = reply.quickReplies;
    }
    return answer;
}

// Accepts an integer or a string of digits: 42 and "42" both give 42, while "4x", 4.5 or null are
// refused.
qint64 idNumber(const Json& value)
{
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 number = QString::fromStdString(value.get<std::string>()).toLongLong(&ok);
        if (ok) {
            return number;
        }
    }
    throw validationError("Field 'message_id' must be a message id");
}

// Newest first: a page by offset, of everything or of what is newer than
// message_id.
Json listMessages(Call& call)
{
    const std::string projectId = call.requireId("project_id");
    const qint64 limit = std::clamp(call.optInt("limit", 10), qint64(1), kMaxPageSize);
    const qint64 offset = std::max(call.optInt("offset", 0), qint64(0));
    const bool newerOnly = call.has("message_id");
    const qint64 after = newerOnly ? idNumber(call.body["message_id"]) : 0;
    call.project(projectId);
    const Json& messages = projectMessages(call, projectId);
    Json page = Json::array();
    qint64 skipped = 0;
    // Walks from the newest message and stops at the first id not above message_id, which relies
    // on ids growing along the array; with ids 1 to 5, message_id 2 and offset 1, message 5 is
    // skipped and the page is [4, 3].
    for (auto it = messages.rbegin(); it != messages.rend() && qint64(page.size()) < limit; ++it) {
        if (newerOnly && (*it)["id"].get<qint64>() <= after) {
            break;
        }
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        page.push_back(*it);
    }
    return page;
}

Json autocomplete(Call& call)
{
    const QString partial = QString::fromStdString(call.requireString("partial_message"));
    // last_message may be absent, null or a string; it is checked here but not used for the
    // suggestion.
    if (call.body.contains("last_message") && !call.body["last_message"].is_null()
        && !call.body["last_message"].is_string()) {
        throw validationError("Field 'last_message' must be a string");
    }
    QString suggestion;
    // At least two non-blank characters are needed; "run" matches case-insensitively and gives "
    // `ls -la` in the project", the rest of the candidate in its own case, and no match gives an
    // empty suggestion.
    if (partial.trimmed().size() >= 2) {
        for (const char* candidate : kAutocompletions) {
            const QString text = QString::fromUtf8(candidate);
            if (text.startsWith(partial, Qt::CaseInsensitive) && text.size() > partial.size()) {
                suggestion = text.mid(partial.size());
                break;
            }
        }
    }
    return {{"suggestion", suggestion.toStdString()}};
}

} // namespace

// Keys set in record first win: the fields given by the caller fill in only what is still missing,
// so a caller cannot replace id, project_id or created_at.
Json appendMessage(Call& call, const std::string& projectId, Json message, const std::string& mode)
{
    Json record = {
        {"id", call.state.nextId("message")},
        {"project_id", projectId},
        {"message_type", textOf(message, "message_type", "message")},
        {"role", textOf(message, "role", "assistant")},
        {"message", textOf(message, "message")},
        {"created_at", call.state.nowIso()},
    };
    // User messages never get an llm_mode from the mode argument; an empty mode adds none either,
    // though an llm_mode already present in the message is still copied.
    if (record["role"] != "user" && !mode.empty()) {
        record["llm_mode"] = mode;
    }
    for (auto it = message.begin(); it != message.end(); ++it) {
        if (!record.contains(it.key())) {
            record[it.key()] = it.value();
        }
    }
    // Tool arguments travel as JSON text, as the client reads them.
    if (record.contains("message_raw_data") && record["message_raw_data"].is_object()) {
        Json& raw = record["message_raw_data"];
        if (raw.contains("arguments") && !raw["arguments"].is_string()) {
            raw["arguments"] = raw["arguments"].dump();
        }
        // Function calls without a call_id get one made from the message id, so the message with
        // id 17 gets "call_17".
        if (record["message_type"] == "function_call" && !raw.contains("call_id")) {
            raw["call_id"] = "call_" + std::to_string(record["id"].get<qint64>());
        }
    }
    projectMessages(call, projectId).push_back(record);
    return record;
}


// Send is the only one of these routes registered with add; list and autocomplete use addReadOnly.
void addMessageRoutes(RouteTable& table)
{
    table.add(QStringLiteral("message/send/"), sendMessage);
    table.addReadOnly(QStringLiteral("message/list/"), listMessages);
    table.addReadOnly(QStringLiteral("message/autocomplete/"), autocomplete);
}

} // namespace standin
