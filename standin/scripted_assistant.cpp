/*
 * Turns one message-send request into a reply batch of chat messages plus quick replies.
 * ScriptedAssistant::reply consults the loaded script first: fromScript walks m_script, tests each
 * entry's condition with whenMatches and drops a used entry unless it repeats. After the script,
 * reply answers the continue marker, then summarizes any tool results, then runs the trigger table
 * in order against the lower-cased text. The first matching trigger picks a builder such as shell,
 * web or diagram. Builders turn backquoted spans, URLs and file-like words of the message into
 * tool-call arguments, and fall back to fixed defaults when none are present.
 */
#include "standin/scripted_assistant.h"

#include "standin/route_table.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace standin {

namespace {

// When tool output is longer than this many lines, summarizeResult keeps this many and adds a line
// holding "...".
constexpr int kMaxSummaryLines = 15;

// The user's message in the forms the trigger predicates and builders read; context rides along so
// integration can pick a saved connection.
struct Input
{
    QString text;   // as sent, trimmed
    QString lower;  // lower-cased, for the trigger words
    Json context;
};

// A plain substring test, so "run" also matches "running". Callers pass lower-cased text and
// lower-case words, which makes the test case-insensitive in effect.
bool hasAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

// A plain text chat message from the assistant, the unit that every reply batch is built from.
Json say(const QString& text)
{
    return {{"role", "assistant"}, {"message_type", "message"}, {"message", text.toStdString()}};
}

// An assistant message asking the desktop to run tool `name`. `notice` is the visible text, and
// the name and arguments travel in message_raw_data, where arguments stay a JSON object until the
// server writes them as text.
Json toolCall(const char* name, const Json& arguments, const QString& notice)
{
    return {{"role", "assistant"},
            {"message_type", "function_call"},
            {"message", notice.toStdString()},
            {"message_raw_data", {{"name", name}, {"arguments", arguments}}}};
}

// Wraps one message as a whole reply with an empty quick-reply list.
AssistantReply single(Json message)
{
    AssistantReply reply;
    reply.messages.push_back(std::move(message));
    return reply;
}

// The first `...` span of the text: the command or path the user spelled out.
QString quoted(const QString& text)
{
    // Static, so the pattern compiles once. [^`]+ stops at the next backquote, so "run `ls -la`
    // then `pwd`" gives "ls -la". A span of only spaces trims to empty, and no span also gives
    // empty.
    static const QRegularExpression pattern(QStringLiteral("`([^`]+)`"));
    const auto match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

QString firstUrl(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("https?://[^\\s`'\"<>]+"));
    const auto match = pattern.match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

// File-like words ("notes.txt", "src/app.js"), in the order written.
QStringList fileNames(const QString& text)
{
    // The lookbehind keeps a match from starting inside another word or path. Optional dir/ parts
    // may come first, and the extension is 1 to 8 word characters. Example: "move notes.txt to
    // src/app.js" gives ["notes.txt", "src/app.js"]; names starting with "http" are left out.
    static const QRegularExpression pattern(QStringLiteral("(?<![\\w/])([\\w.-]+/)*[\\w-]+\\.\\w{1,8}\\b"));
    QStringList names;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QString name = it.next().captured(0);
        if (!name.startsWith(QLatin1String("http"))) {
            names.append(name);
        }
    }
    return names;
}

// Keeps a path that already starts with [ROOT]/; otherwise strips leading slashes, so "/a/b.txt"
// and "a/b.txt" both become "[ROOT]/a/b.txt".
QString rooted(QString path)
{
    if (path.startsWith(QLatin1String("[ROOT]/"))) {
        return path;
    }
    while (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    return QStringLiteral("[ROOT]/") + path;
}

// The user's first connection whose key names one of `kinds`; null when none.
Json connectionFor(const Json& context, std::initializer_list<const char*> kinds)
{
    // A missing or non-array "connections" gives null, which connectionArguments turns into an
    // empty connection_id.
    const Json& connections = context.contains("connections") ? context["connections"] : Json();
    if (!connections.is_array()) {
        return nullptr;
    }
    // Connections are the outer loop, so the earliest connection matching any kind wins, not the
    // earliest kind. With kinds {"postgres", "sql"} and keys ["mysql-x", "postgres-y"], "mysql-x"
    // is chosen because it contains "sql".
    for (const Json& connection : connections) {
        const std::string key = textOf(connection, "integration_key");
        for (const char* kind : kinds) {
            if (QString::fromStdString(key).contains(QLatin1String(kind), Qt::CaseInsensitive)) {
                return connection;
            }
        }
    }
    return nullptr;
}

// The arguments naming a saved connection as the real server writes them:
// its id, service key, name and address; the credentials stay saved.
Json connectionArguments(const Json& connection, const char* addressKey)
{
    // Any non-object input, including the null from connectionFor, gives arguments holding only an
    // empty connection_id. addressKey names the address field: "server_url" for MCP and database
    // calls, "base_url" for HTTP ones.
    if (!connection.is_object()) {
        return {{"connection_id", ""}};
    }
    return {{"connection_id", textOf(connection, "id")},
            {"integration_key", textOf(connection, "integration_key")},
            {"display_name", textOf(connection, "display_name")},
            {addressKey, textOf(connection, "server_url")}};
}

// Help text appended to the fallback reply, listing phrases a user can try.
const char* const kTryList =
    "Things you can try here:\n"
    "- **run a command**, for example: run `ls -la`\n"
    "- **run in background**, or an **interactive** command that asks for input\n"
    "- **write a file** `notes.txt`, **create a folder**, **move** or **delete** a file\n"
    "- **draw a diagram** (flowchart, sequence, class, state, ER, pie, gantt, mindmap, git graph)\n"
    "- **browse** https://example.com, **download** a page, take a **screenshot**\n"
    "- an **HTTP action**, a **database** query or an **MCP** tool on a connected service\n"
    "- **stop** the background task, a **long task** in several steps, **quick replies**, **markdown**\n"
    "- **create a focus plan**, or name **telegram** to queue a task the way a Telegram message would";

// Pairs a whole word of the message with a mermaid source; diagram uses the first kDiagrams entry
// whose word is found.
struct Diagram
{
    const char* word;
    const char* source;
};

// Shared by the "git" and "gitgraph" entries of kDiagrams.
const char* const kGitGraph =
    "gitGraph\n    commit\n    branch feature\n    checkout feature\n    commit\n    commit\n"
    "    checkout main\n    merge feature\n    commit";

// Order matters when a message names two kinds: "draw a class and state diagram" gets the class
// diagram. The word-boundary test keeps "er" from matching inside "user". "git graph" hits the
// "git" entry, and "gitgraph" hits only the last entry.
const Diagram kDiagrams[] = {
    {"sequence", "sequenceDiagram\n    participant U as User\n    participant D as Desktop\n"
                 "    participant S as Server\n    U->>D: types a message\n    D->>S: message/send\n"
                 "    S-->>D: reply with a tool call\n    D->>D: runs the tool\n"
                 "    D->>S: tool results\n    S-->>D: closing reply"},
    {"class", "classDiagram\n    class Project {\n        +String id\n        +String name\n        +sync()\n    }\n"
              "    class Message {\n        +int id\n        +String role\n    }\n"
              "    Project \"1\" --> \"*\" Message : holds"},
    {"state", "stateDiagram-v2\n    [*] --> Draft\n    Draft --> InProgress : start\n"
              "    InProgress --> Verify : review\n    Verify --> Done : accept\n"
              "    Verify --> InProgress : rework\n    Done --> [*]"},
    {"er", "erDiagram\n    USER ||--o{ PROJECT : owns\n    PROJECT ||--|{ MESSAGE : holds\n"
           "    USER {\n        string email\n    }\n    PROJECT {\n        string id\n        string name\n    }"},
    {"entity", "erDiagram\n    USER ||--o{ PROJECT : owns\n    PROJECT ||--|{ MESSAGE : holds"},
    {"pie", "pie showData title Files by type\n    \"C++\" : 74\n    \"CMake\" : 8\n    \"Markdown documentation\" : 30"},
    {"gantt", "gantt\n    title Release plan\n    dateFormat YYYY-MM-DD\n    section Build\n"
              "    Server stand-in :a1, 2026-01-05, 3d\n    Client          :after a1, 5d\n"
              "    section Ship\n    Tests           :2026-01-12, 2d"},
    {"mindmap", "mindmap\n  root((Zentrova))\n    Chat\n      Tools\n      Diagrams\n    Projects\n      Sync\n    Settings"},
    {"git", kGitGraph},
    {"gitgraph", kGitGraph},
};

// Used when no kDiagrams word is found, as for "draw a flowchart" or just "diagram".
const char* const kFlowchart =
    "flowchart TD\n    A[User message] --> B{Tool call?}\n    B -- yes --> C[Run on desktop]\n"
    "    C --> D[Send results]\n    D --> B\n    B -- no --> E[Show reply]";

// Builds each regex at call time from the entry's word. None of the words holds a regex
// metacharacter, so \b...\b is a plain whole-word test on the lower-cased text.
AssistantReply diagram(const Input& in)
{
    const char* source = kFlowchart;
    for (const Diagram& d : kDiagrams) {
        if (QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(d.word)))
                .match(in.lower)
                .hasMatch()) {
            source = d.source;
            break;
        }
    }
    return single(say(QStringLiteral("Here is the diagram:\n\n```mermaid\n%1\n```")
                          .arg(QLatin1String(source))));
}

// A backquoted span is always used as the script; failing that, an interactive prompt demo or a
// fixed demo chosen by `background`. `name` picks the shell tool. The reply is two messages: an
// explanation, then the tool call.
AssistantReply shell(const Input& in, const char* name, bool background)
{
    QString script = quoted(in.text);
    if (script.isEmpty() && hasAny(in.lower, {"interactive", "input"})) {
        // `read -p` prints its prompt only on a terminal, and a chat run has none.
        script = QStringLiteral("printf 'Enter your name: '\nread name\necho \"Hello, $name\"");
    }
    if (script.isEmpty()) {
        script = background ? QStringLiteral("for i in 1 2 3; do echo \"tick $i\"; sleep 1; done")
                            : QStringLiteral("echo \"Hello from the stand-in\"\nls");
    }
    Json arguments = {{"script", script.toStdString()},
                      {"explanation", "Runs the command you asked for in the project folder."}};
    if (background) {
        // Added only for background runs; foreground calls leave the key out rather than send
        // false.
        arguments["run_in_background"] = true;
    }
    AssistantReply reply;
    reply.messages.push_back(say(QStringLiteral("I will run this in your project folder.")));
    reply.messages.push_back(toolCall(name, arguments, QStringLiteral("Running a shell script")));
    return reply;
}

AssistantReply writeFile(const Input& in)
{
    const QStringList names = fileNames(in.text);
    const QString path = rooted(names.isEmpty() ? QStringLiteral("standin_note.txt") : names.first());
    const Json arguments = {{"path", path.toStdString()},
                            {"body", "Written by the stand-in assistant.\nSecond line.\n"}};
    return single(toolCall("write_file", arguments, QStringLiteral("Writing %1").arg(path)));
}

// Checks the words in order: move or rename, then delete or remove, then folder creation. The last
// branch also catches "create ... folder" messages routed here by the trigger table.
AssistantReply fileAction(const Input& in)
{
    const QStringList names = fileNames(in.text);
    if (hasAny(in.lower, {"move", "rename"})) {
        // The first and second file-like words are source and target, so "rename a.txt b.txt"
        // moves [ROOT]/a.txt to [ROOT]/b.txt. A missing name falls back to a fixed one.
        const QString from = rooted(names.value(0, QStringLiteral("standin_note.txt")));
        const QString to = rooted(names.value(1, QStringLiteral("moved/standin_note.txt")));
        return single(toolCall("move_project_file",
                               {{"path", from.toStdString()}, {"new_path", to.toStdString()}},
                               QStringLiteral("Moving %1 to %2").arg(from, to)));
    }
    if (hasAny(in.lower, {"delete", "remove"})) {
        const QString path = rooted(names.value(0, QStringLiteral("standin_note.txt")));
        return single(toolCall("delete", {{"path", path.toStdString()}},
                               QStringLiteral("Deleting %1").arg(path)));
    }
    // The folder name comes only from a backquoted span, since fileNames needs an extension:
    // "create folder `logs`" gives [ROOT]/logs.
    const QString folder = rooted(quoted(in.text).isEmpty() ? QStringLiteral("standin_folder")
                                                            : quoted(in.text));
    return single(toolCall("create_dir", {{"path", folder.toStdString()}},
                           QStringLiteral("Creating folder %1").arg(folder)));
}

// A download uses the first URL or a fixed page, and a fixed save path. Browsing opens a found URL
// directly; with no URL, the message minus filler words becomes a search.
AssistantReply web(const Input& in, bool download)
{
    const QString url = firstUrl(in.text);
    if (download) {
        const QString target = url.isEmpty() ? QStringLiteral("https://example.com/") : url;
        return single(toolCall("web_download",
                               {{"url", target.toStdString()},
                                {"save_path", "downloads/standin_download.html"}},
                               QStringLiteral("Downloading %1").arg(target)));
    }
    if (!url.isEmpty()) {
        return single(toolCall("web_browse",
                               {{"target", url.toStdString()}, {"target_kind", "url"}},
                               QStringLiteral("Opening %1").arg(url)));
    }
    QString words = in.text;
    // Removes whole words case-insensitively, with "the web" tried before "web". "please search
    // the web for qt docs" leaves "qt docs" once simplified() collapses the gaps.
    words.remove(QRegularExpression(QStringLiteral("(?i)\\b(please|browse|search|the web|web|for)\\b")));
    words = words.simplified();
    if (words.isEmpty()) {
        words = QStringLiteral("Qt HttpServer");
    }
    return single(toolCall("web_browse", {{"target", words.toStdString()}, {"target_kind", "search"}},
                           QStringLiteral("Searching the web for %1").arg(words)));
}

// Splits into MCP, database and generic HTTP service, in that order, by words in the lower-cased
// text. Each branch names the first connection whose key fits its kinds.
AssistantReply integration(const Input& in)
{
    if (in.lower.contains(QLatin1String("mcp"))) {
        Json arguments = connectionArguments(connectionFor(in.context, {"mcp"}), "server_url");
        // A `quoted` text names another tool, as an assistant might.
        const QString tool = quoted(in.text);
        // A default tool name is used when nothing is quoted.
        arguments["tool_name"] = tool.isEmpty() ? std::string("echo") : tool.toStdString();
        arguments["parameters"] = {{"text", "hello from the assistant"}};
        return single(toolCall("run_desktop_mcp_action", arguments, QStringLiteral("Calling an MCP tool")));
    }
    if (hasAny(in.lower, {"database", "sql", "postgres", "mysql"})) {
        Json arguments =
            connectionArguments(connectionFor(in.context, {"postgres", "mysql", "maria", "sql", "db"}), "server_url");
        arguments["action_name"] = "read_query";
        const QString sql = quoted(in.text);
        // A quoted span is sent as the SQL; otherwise a one-row check query.
        arguments["parameters"] = {{"sql", sql.isEmpty() ? std::string("SELECT 1 AS ok") : sql.toStdString()}};
        return single(toolCall("run_desktop_db_action", arguments, QStringLiteral("Running a database query")));
    }
    Json arguments = connectionArguments(
        connectionFor(in.context, {"jira", "github", "gitlab", "confluence", "figma", "http"}), "base_url");
    const QString action = quoted(in.text);
    // The quoted text names the action; otherwise "request", always with empty parameters.
    arguments["action_name"] = action.isEmpty() ? std::string("request") : action.toStdString();
    arguments["parameters"] = Json::object();
    return single(toolCall("run_desktop_http_action", arguments, QStringLiteral("Calling a connected service")));
}

// One tool result told as a reply would: file changes as a sentence each, the
// marker lines the client adds for its own display (a bare file extension)
// left out, and the remaining text quoted, in a code block when it is long.
QString summarizeResult(const std::string& name, const QString& output)
{
    static const QRegularExpression extensionLine(QStringLiteral("^\\.[A-Za-z0-9]+$"));
    QStringList changes;
    QStringList lines;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (extensionLine.match(trimmed).hasMatch()) {
            continue;
        }
        // A line starting with { that parses as a file_change record becomes a change phrase.
        // {"type":"file_change","status":"created","path":"a.txt","additions":3} gives "created
        // `a.txt` (+3 −0)". Parsing does not throw, so invalid JSON stays as ordinary text.
        if (trimmed.startsWith(QLatin1Char('{'))) {
            const Json record = Json::parse(trimmed.toStdString(), nullptr, false);
            if (record.is_object() && record.value("type", std::string()) == "file_change") {
                changes << QStringLiteral("%1 `%2` (+%3 −%4)")
                               .arg(QString::fromStdString(record.value("status", std::string("changed"))),
                                    QString::fromStdString(record.value("path", std::string())),
                                    QString::number(record.value("additions", 0)),
                                    QString::number(record.value("deletions", 0)));
                continue;
            }
        }
        lines << line;
    }
    // Trailing blank lines are dropped first, so they neither count toward kMaxSummaryLines nor
    // push a one-line output into the code-block form.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) {
        lines.removeLast();
    }
    // Twenty kept lines become the first fifteen plus "...", sixteen in all.
    if (lines.size() > kMaxSummaryLines) {
        lines = lines.mid(0, kMaxSummaryLines);
        lines.append(QStringLiteral("..."));
    }
    // lines.size() counts leading and interior blank lines. So one output line after an empty line
    // is still shown in a code block, not inline.
    QString text = QStringLiteral("**%1**").arg(QString::fromStdString(name));
    if (!changes.isEmpty()) {
        text += QStringLiteral(": ") + changes.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    const QString body = lines.join(QLatin1Char('\n')).trimmed();
    if (body.isEmpty()) {
        return changes.isEmpty() ? text + QStringLiteral(" finished with no output.") : text;
    }
    if (lines.size() == 1 && changes.isEmpty()) {
        return text + QStringLiteral(" finished: ") + body;
    }
    if (lines.size() == 1) {
        return text + QLatin1Char(' ') + body;
    }
    return text + QStringLiteral(" finished:\n\n```\n") + body + QStringLiteral("\n```");
}

// Gives one paragraph per result, in the order received, all in a single message that starts with
// "Done.". A result without a string output is summarized as empty output.
AssistantReply toolSummary(const Json& results)
{
    QStringList parts;
    for (const Json& result : results) {
        const Json call = result.is_object() && result.contains("tool_call") ? result["tool_call"] : Json();
        const std::string output =
            result.is_object() && result.contains("output") && result["output"].is_string()
            ? result["output"].get<std::string>()
            : std::string();
        parts.append(summarizeResult(textOf(call, "name", "tool"), QString::fromStdString(output)));
    }
    return single(say(QStringLiteral("Done. %1").arg(parts.join(QStringLiteral("\n\n")))));
}

// The choices go in the reply's quickReplies field, separate from the message text.
AssistantReply withQuickReplies()
{
    AssistantReply reply = single(say(QStringLiteral("Which one should I do next?")));
    reply.quickReplies = Json::array({"Run a command", "Write a file", "Draw a diagram"});
    return reply;
}

AssistantReply markdown()
{
    return single(say(QStringLiteral(
        "## Markdown sample\n\nSome **bold**, some *italic*, and `inline code`.\n\n"
        "| Tool | Where it runs |\n|---|---|\n| run_shell_script | desktop |\n| write_file | desktop |\n\n"
        "```cpp\nint main() { return 0; }\n```\n\n> A quote, and a [link](https://example.com).")));
}

using Builder = std::function<AssistantReply(const Input&)>;

// A predicate over the lower-cased message and the builder it selects; reply runs the first entry
// whose predicate holds.
struct Trigger
{
    std::function<bool(const QString&)> matches;
    Builder build;
};

// True only when the text holds a word from each list.
bool both(const QString& t, std::initializer_list<const char*> a, std::initializer_list<const char*> b)
{
    return hasAny(t, a) && hasAny(t, b);
}

const std::vector<Trigger>& triggers()
{
    static const std::vector<Trigger> table = {
        {[](const QString& t) { return t.contains(QLatin1String("screenshot")); },
         [](const Input& in) {
             return single(toolCall("capture_screenshot", {{"caption", "Desktop screenshot"}},
                                    QStringLiteral("Taking a screenshot")));
         }},
        {[](const QString& t) { return both(t, {"stop"}, {"task", "background", "running", "server"}); },
         [](const Input&) {
             return single(toolCall("stop_running_task", Json::object(),
                                    QStringLiteral("Stopping the background task")));
         }},
        {[](const QString& t) { return t.contains(QLatin1String("background")); },
         [](const Input& in) { return shell(in, "run_shell_script", true); }},
        {[](const QString& t) { return t.contains(QLatin1String("bash")); },
         [](const Input& in) { return shell(in, "run_bash_script", false); }},
        {[](const QString& t) {
             // The backquote in the second list lets "run `ls`" match without the word command.
             return both(t, {"run", "execute", "launch"}, {"command", "shell", "script", "terminal", "`"})
                 || hasAny(t, {"interactive", "shell command"});
         },
         [](const Input& in) { return shell(in, "run_shell_script", false); }},
        {[](const QString& t) { return t.contains(QLatin1String("download")); },
         [](const Input& in) { return web(in, true); }},
        {[](const QString& t) { return hasAny(t, {"browse", "search the web", "web search", "http://", "https://", "website"}); },
         [](const Input& in) { return web(in, false); }},
        {[](const QString& t) {
             // Any of these words routes to integration, which splits MCP, database and HTTP by
             // its own checks. A message holding both a URL and "http action" is taken by the
             // browse entry above.
             return hasAny(t, {"mcp", "database", "sql", "http action", "jira", "github", "gitlab",
                               "confluence", "figma", "rest api"});
         },
         integration},
        {[](const QString& t) { return hasAny(t, {"diagram", "mermaid", "flowchart", "chart", "mindmap", "gantt", "gitgraph", "git graph"}); },
         diagram},
        {[](const QString& t) {
             // The "." alternative matches any dot, so a file-like word such as "a.txt" stands in
             // for "file": "delete a.txt" matches.
             return both(t, {"delete", "remove", "move", "rename"}, {"file", "."})
                 || both(t, {"create", "make", "new"}, {"folder", "directory"});
         },
         fileAction},
        {[](const QString& t) { return both(t, {"write", "create", "save", "make"}, {"file"}); },
         writeFile},
        {[](const QString& t) { return hasAny(t, {"quick repl", "options", "choose"}); },
         [](const Input&) { return withQuickReplies(); }},
        {[](const QString& t) { return hasAny(t, {"long task", "several steps", "step by step"}); },
         [](const Input&) {
             // Only a first step is said here; a send equal to continueMarker() gets the closing
             // message in reply.
             return single(say(QStringLiteral("Let me start with the first step of the task.")));
         }},
        {[](const QString& t) { return hasAny(t, {"markdown", "table", "code sample"}); },
         [](const Input&) { return markdown(); }},
    };
    return table;
}

// Each key present in `when` must hold, and absent keys don't constrain. "message" is an exact,
// case-sensitive compare on the trimmed text. "contains" is a case-insensitive substring test.
// "tool_results" compares with whether a non-empty array was sent. "continue" compares with
// whether the untrimmed message equals continueMarker().
bool whenMatches(const Json& when, const Json& request)
{
    const std::string text = request.value("message", std::string());
    const QString trimmed = QString::fromStdString(text).trimmed();
    const bool hasResults = request.contains("tool_results") && request["tool_results"].is_array()
        && !request["tool_results"].empty();
    if (when.contains("message") && trimmed.toStdString() != when["message"].get<std::string>()) {
        return false;
    }
    if (when.contains("contains")
        && !trimmed.contains(QString::fromStdString(when["contains"].get<std::string>()), Qt::CaseInsensitive)) {
        return false;
    }
    if (when.contains("tool_results") && when["tool_results"].get<bool>() != hasResults) {
        return false;
    }
    if (when.contains("continue")
        && when["continue"].get<bool>() != (text == ScriptedAssistant::continueMarker())) {
        return false;
    }
    if (when.contains("tool")) {
        bool found = false;
        if (hasResults) {
            for (const Json& result : request["tool_results"]) {
                // found is or-ed, so the loop goes on after a hit; only whether any result named
                // the tool matters.
                found = found
                    || (result.is_object() && result.contains("tool_call") && result["tool_call"].is_object()
                        && textOf(result["tool_call"], "name") == when["tool"].get<std::string>());
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

} // namespace

// Checks every entry before storing anything. A bad script throws and leaves the previous script
// in place. A valid one replaces it whole, used entries included, and an empty list clears it.
void ScriptedAssistant::loadScript(const Json& script)
{
    // A top-level object with "replies" unwraps to that list; anything else is checked as the list
    // itself.
    const Json& entries = script.is_object() && script.contains("replies") ? script["replies"] : script;
    if (!entries.is_array()) {
        throw std::invalid_argument("a script is a list of entries or {\"replies\": [...]}");
    }
    for (const Json& entry : entries) {
        if (!entry.is_object() || !entry.contains("reply")) {
            throw std::invalid_argument("every script entry needs a \"reply\"");
        }
        const Json& reply = entry["reply"];
        if (!reply.is_array() && !(reply.is_object() && reply.contains("messages"))) {
            throw std::invalid_argument("a script reply is a list of messages or {\"messages\": [...]}");
        }
        if (entry.contains("when")) {
            const Json& when = entry["when"];
            // Types are checked here so that whenMatches can call get<> without checks of its own.
            const bool valid = when.is_object()
                && (!when.contains("message") || when["message"].is_string())
                && (!when.contains("contains") || when["contains"].is_string())
                && (!when.contains("tool") || when["tool"].is_string())
                && (!when.contains("tool_results") || when["tool_results"].is_boolean())
                && (!when.contains("continue") || when["continue"].is_boolean());
            if (!valid) {
                throw std::invalid_argument("a script \"when\" has message, contains, tool (texts) "
                                            "and tool_results, continue (booleans)");
            }
        }
    }
    m_script = entries;
}

// Tries the entries in order, and the first whose condition holds supplies the reply. That entry
// is erased unless repeat is true, so two entries without "when" answer the next two sends in
// turn. The loop returns right after erasing, and quick replies are set only when the object form
// gives them.
bool ScriptedAssistant::fromScript(const Json& request, AssistantReply* reply)
{
    for (auto it = m_script.begin(); it != m_script.end(); ++it) {
        const Json& entry = *it;
        if (entry.contains("when") && !whenMatches(entry["when"], request)) {
            continue;
        }
        const Json& body = entry["reply"];
        // An array reply is the message list itself; the object form supplies its "messages"
        // field.
        reply->messages = body.is_array() ? body : body["messages"];
        if (body.is_object() && body.contains("user_quick_replies")) {
            reply->quickReplies = body["user_quick_replies"];
        }
        if (!flagOf(entry, "repeat", false)) {
            m_script.erase(it);
        }
        return true;
    }
    return false;
}

// The order is script, continue marker, tool results, triggers, bridge note, then fallback help. A
// script entry thus overrides every built-in answer, and tool results are summarized before any
// trigger reads the text.
AssistantReply ScriptedAssistant::reply(const Json& request, const Json& context)
{
    AssistantReply reply;
    if (fromScript(request, &reply)) {
        return reply;
    }
    const std::string text = request.value("message", std::string());
    // Compared before trimming, as the "continue" check in whenMatches is.
    if (text == continueMarker()) {
        return single(say(QStringLiteral("Done. All steps are finished.")));
    }
    if (request.contains("tool_results") && request["tool_results"].is_array()
        && !request["tool_results"].empty()) {
        return toolSummary(request["tool_results"]);
    }
    // context is kept beside the text for the connection lookups in integration. lower is filled
    // next because it derives from the trimmed text.
    Input in{QString::fromStdString(text).trimmed(), {}, context};
    in.lower = in.text.toLower();
    for (const Trigger& trigger : triggers()) {
        if (trigger.matches(in.lower)) {
            return trigger.build(in);
        }
    }
    // Reached only when no trigger matched: a request flagged is_internal_bridge gets a short
    // acknowledgment instead of the help text.
    if (flagOf(request, "is_internal_bridge", false)) {
        return single(say(QStringLiteral("Done. Thanks, I have the results.")));
    }
    reply = single(say(QStringLiteral("Stand-in assistant here. You wrote: \"%1\"\n\n%2")
                           .arg(in.text, QLatin1String(kTryList))));
    // Each quick reply lands on a trigger. "Run `ls`" reaches the shell entry through its
    // backquote, "Write a file notes.txt" reaches writeFile, and "Draw a diagram" gets the default
    // flowchart.
    reply.quickReplies = Json::array({"Run `ls`", "Write a file notes.txt", "Draw a diagram"});
    return reply;
}

} // namespace standin
