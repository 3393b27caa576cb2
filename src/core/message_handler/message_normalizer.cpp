/*
 * Turns one message record from the server into a NormalizedMessage for the chat view. normalize
 * reads the common fields (type, role, project, time, id, images, answered mode) and then, by
 * message type, reads the raw data to fill in the tool name, file changes, function call and
 * hidden flag. For tool output it hands off to summarize_output, which picks a summarizer by tool
 * name and swaps the raw output for a short translated line. The two callbacks given at
 * construction are optional: the project path lookup runs during normalize, and the focus refresh
 * runs while a focus result is summarized, so normalizing a history with several focus results
 * calls it once for each of them. The JSON helpers never throw on bad input; callers fall back to
 * defaults instead.
 */
#include "core/message_handler/message_normalizer.h"

#include "pytext/splitlines.h"
#include "utils/translation.h"

#include <QRegularExpression>

namespace {

// Read in this order; the first key present whose value gives non-empty id_text sets the time, so
// "created_at" wins over "timestamp" when both hold a value.
const char* const kTimeKeys[] = {"created_at", "createdAt", "timestamp", "sent_at", "created"};

// Returns empty for a non-object, a missing key or a value that is not a string, so a numeric
// field reads as empty here.
QString text_of(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

// Python's len() counts code points, not UTF-16 units.
int char_count(const QString& text)
{
    // A character outside the Basic Multilingual Plane counts once here, though QString::size
    // gives 2 for it.
    return static_cast<int>(text.toUcs4().size());
}

int line_count(const QString& text)
{
    return static_cast<int>(pytext::splitlines(text.toStdString()).size());
}

QString number(qint64 value)
{
    return QString::number(value);
}

// The single "path" comes first, then each string in "paths". Every "[ROOT]" marker and any
// leading slashes are removed, and empty or repeated results are dropped while order is kept. For
// example, "path": "[ROOT]/src/a.cpp" with "paths": ["/src/a.cpp", "src/b.cpp"] gives
// ["src/a.cpp", "src/b.cpp"].
QStringList requested_paths(const Json& arguments)
{
    QStringList candidates;
    if (arguments.is_object()) {
        candidates << text_of(arguments, "path");
        const auto paths = arguments.find("paths");
        if (paths != arguments.end() && paths->is_array()) {
            for (const auto& item : *paths) {
                if (item.is_string()) {
                    candidates << QString::fromStdString(item.get<std::string>());
                }
            }
        }
    }
    QStringList out;
    for (QString path : candidates) {
        path.remove(QStringLiteral("[ROOT]"));
        while (path.startsWith(u'/')) {
            path.remove(0, 1);
        }
        if (!path.isEmpty() && !out.contains(path)) {
            out << path;
        }
    }
    return out;
}

// Same gathering as requested_paths, but each query is only trimmed, so " foo " and "foo" count as
// a single query.
QStringList search_queries(const Json& arguments)
{
    QStringList candidates;
    if (arguments.is_object()) {
        candidates << text_of(arguments, "query");
        const auto queries = arguments.find("queries");
        if (queries != arguments.end() && queries->is_array()) {
            for (const auto& item : *queries) {
                if (item.is_string()) {
                    candidates << QString::fromStdString(item.get<std::string>());
                }
            }
        }
    }
    QStringList out;
    for (const QString& query : candidates) {
        const QString trimmed = query.trimmed();
        if (!trimmed.isEmpty() && !out.contains(trimmed)) {
            out << trimmed;
        }
    }
    return out;
}

// With exceptions off, bad text yields a value that is neither an array nor an object, and every
// caller checks for one of those before reading it.
Json parse_json_text(const QString& text)
{
    return Json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
}

// A Telegram event the server names in its raw data, in the interface
// language; none for an event this program does not know, whose line then
// stays as the server wrote it.
std::optional<QString> telegram_event_text(const Json& raw)
{
    const QString event = text_of(raw, "event");
    if (event == u"task_started") {
        return format_named(_(QStringLiteral("Telegram task started on the desktop: {tool}")),
                            {{QStringLiteral("tool"), text_of(raw, "tool")}});
    }
    if (event == u"task_finished") {
        // The result text is appended unchanged after a blank line.
        return _(QStringLiteral("Telegram task finished:")) + QStringLiteral("\n\n") + text_of(raw, "result");
    }
    return std::nullopt;
}

} // namespace

MessageNormalizer::MessageNormalizer(ProjectPathLookup project_path, FocusRefresh focus_refresh)
    : project_path_(std::move(project_path)), focus_refresh_(std::move(focus_refresh))
{
}

// Null, the empty string, an empty array or object, and false all give empty text, so callers can
// treat empty as "absent". true gives "True", and numbers and non-empty containers give their JSON
// dump, e.g. 42 gives "42".
QString MessageNormalizer::id_text(const Json& value)
{
    if (value.is_null()) {
        return {};
    }
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if ((value.is_array() || value.is_object()) && value.empty()) {
        return {};
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? QStringLiteral("True") : QString();
    }
    return QString::fromStdString(value.dump());
}

// Case and surrounding spaces are ignored, so " Full " gives "full"; any other value or a
// non-string gives no mode.
std::optional<QString> MessageNormalizer::answered_mode(const Json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString mode = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
    if (mode == u"free" || mode == u"full" || mode == u"cheap") {
        return mode;
    }
    return std::nullopt;
}

// Accepts an object or a string holding an object. A string holding an array, or text that is not
// valid JSON, gives no object.
std::optional<Json> MessageNormalizer::parse_object(const Json& value)
{
    if (value.is_object()) {
        return value;
    }
    if (value.is_string()) {
        Json parsed = Json::parse(value.get<std::string>(), nullptr, false);
        if (parsed.is_object()) {
            return parsed;
        }
    }
    return std::nullopt;
}

// A non-empty string item is taken as is. For an object, "content_base64" is tried before "url",
// and the first one whose id_text is non-empty is chosen; that value must be a string, or the item
// is skipped. A "data:image" URL keeps only what follows its first comma, so
// "data:image/png;base64,AAA" gives "AAA".
QStringList MessageNormalizer::extract_images(const Json& attachments)
{
    QStringList images;
    if (!attachments.is_array()) {
        return images;
    }
    for (const auto& item : attachments) {
        if (item.is_string()) {
            if (!item.get<std::string>().empty()) {
                images << QString::fromStdString(item.get<std::string>());
            }
            continue;
        }
        if (!item.is_object()) {
            continue;
        }
        Json source;
        for (const char* key : {"content_base64", "url"}) {
            const auto it = item.find(key);
            if (it != item.end() && !id_text(*it).isEmpty()) {
                source = *it;
                break;
            }
        }
        if (!source.is_string()) {
            continue;
        }
        QString data = QString::fromStdString(source.get<std::string>());
        const qsizetype comma = data.indexOf(u',');
        if (data.startsWith(QStringLiteral("data:image")) && comma >= 0) {
            data = data.mid(comma + 1);
        }
        if (!data.isEmpty()) {
            images << data;
        }
    }
    return images;
}

NormalizedMessage MessageNormalizer::normalize(const Json& msg, const QString& default_project_id) const
{
    // A non-object msg is read as a record with no keys, so every field gets its default.
    static const Json kEmpty = Json::object();
    const Json& record = msg.is_object() ? msg : kEmpty;

    NormalizedMessage out;
    out.message_type = text_of(record, "message_type");
    // Only a missing or non-string type falls back to "message"; an empty string is kept, and then
    // none of the type branches below matches.
    if (!record.contains("message_type") || !record["message_type"].is_string()) {
        out.message_type = QStringLiteral("message");
    }
    out.project_id = text_of(record, "project_id");
    if (out.project_id.isEmpty()) {
        out.project_id = default_project_id;
    }
    // Looked up only when a lookup callback exists and a project is known, either from the record
    // or from default_project_id.
    if (project_path_ && !out.project_id.isEmpty()) {
        out.project_dir = project_path_(out.project_id);
    }
    if (record.contains("attachments")) {
        const QStringList images = extract_images(record["attachments"]);
        // Left unset when no image is found; the telegram_event branch uses this to choose the
        // role.
        if (!images.isEmpty()) {
            out.attachments = images;
        }
    }
    // Defaults to "assistant"; the tool types below overwrite it in any case.
    out.role = record.contains("role") && record["role"].is_string() ? text_of(record, "role")
                                                                      : QStringLiteral("assistant");
    out.message = text_of(record, "message");
    for (const char* key : kTimeKeys) {
        if (record.contains(key)) {
            const QString time = id_text(record[key]);
            if (!time.isEmpty()) {
                out.sent_at = time;
                break;
            }
        }
    }
    // A present but unknown mode ends up the same as an absent one.
    if (record.contains("llm_mode")) {
        out.llm_mode = answered_mode(record["llm_mode"]);
    }
    if (record.contains("id")) {
        const QString id = id_text(record["id"]);
        if (!id.isEmpty()) {
            out.message_id = id;
        }
    }

    // Raw data may be an object or a JSON string of one; without it, each branch skips the steps
    // that depend on it.
    const std::optional<Json> raw =
        record.contains("message_raw_data") ? parse_object(record["message_raw_data"]) : std::nullopt;
    const auto take_file_changes = [&out](const Json& payload) {
        const auto it = payload.find("file_changes");
        if (it != payload.end() && it->is_array()) {
            for (const auto& change : *it) {
                if (change.is_object()) {
                    out.file_changes << change;
                }
            }
        }
    };
    const auto take_tool_name = [&out](const Json& payload) {
        const auto it = payload.find("name");
        if (it != payload.end() && it->is_string()) {
            out.tool_name = QString::fromStdString(it->get<std::string>());
        }
    };

    if (out.message_type == u"function_call") {
        if (raw) {
            out.function_call = *raw;
            take_tool_name(*raw);
        }
        // Set even when there is no raw data.
        out.role = QStringLiteral("sys tool");
    } else if (out.message_type == u"message") {
        if (raw) {
            // An action preview is shown as a confirmation; its preview replaces the text only
            // when it is non-empty.
            if (text_of(*raw, "type") == u"mcp_action_preview") {
                out.role = QStringLiteral("sys integration_confirmation");
                const QString preview = text_of(*raw, "preview");
                if (!preview.isEmpty()) {
                    out.message = preview;
                }
            }
            take_file_changes(*raw);
        }
    } else if (out.message_type == u"telegram_event") {
        // An event that carries images reads as an assistant message, and otherwise as a system
        // line.
        out.role = out.attachments ? QStringLiteral("assistant") : QStringLiteral("sys");
        if (raw) {
            if (const std::optional<QString> text = telegram_event_text(*raw)) {
                out.message = *text;
            }
        }
    } else if (out.message_type == u"function_call_output") {
        if (raw) {
            take_tool_name(*raw);
            take_file_changes(*raw);
            // Runs after the tool name and file changes are taken; the record's own text serves as
            // a fallback when "tool_output_full" is missing or empty.
            out.message = summarize_output(*raw, out.message, out.project_id);
        }
        out.role = QStringLiteral("sys tool");
        // Output is hidden unless it carries file changes or comes from run_shell_script; a
        // get_project_file result without changes, for example, is hidden.
        out.hidden = out.file_changes.isEmpty() && out.tool_name.value_or(QString()) != u"run_shell_script";
    }
    return out;
}

// Arguments are parsed leniently and become null when they cannot be parsed, so the summarizers
// find no paths or queries in them. For focus_ tools, an unknown tool gives back the raw output
// without calling the refresh; a summary triggers a refresh for the project, if one is known.
QString MessageNormalizer::summarize_output(const Json& raw, const QString& text, const QString& project_id) const
{
    const QString name = text_of(raw, "name");
    Json arguments;
    if (raw.contains("arguments")) {
        if (const auto parsed = parse_object(raw["arguments"])) {
            arguments = *parsed;
        }
    }
    const QString full = text_of(raw, "tool_output_full");
    const QString output = full.isEmpty() ? text : full;

    if (name == u"get_project_file") {
        return summarize_file_fetch(arguments, output);
    }
    if (name == u"search_in_files") {
        return summarize_search(arguments, output);
    }
    if (name == u"run_shell_script") {
        return summarize_shell(output);
    }
    if (name.startsWith(QStringLiteral("focus_"))) {
        const std::optional<QString> summary = summarize_focus(name, output);
        if (!summary) {
            return output;
        }
        if (focus_refresh_ && !project_id.isEmpty()) {
            focus_refresh_(project_id);
        }
        return *summary;
    }
    return output;
}

// With no requested path, the file is named as unknown. With one path, lines and characters are
// counted over the whole output. With several paths, the output is read as an array of entries,
// each with path, status and body.
QString MessageNormalizer::summarize_file_fetch(const Json& arguments, const QString& output)
{
    const QStringList paths = requested_paths(arguments);
    const QString retrieved = _("File retrieved successfully: {path}.");
    if (paths.isEmpty()) {
        return format_named(retrieved, {{QStringLiteral("path"), _("unknown path")}});
    }
    if (paths.size() == 1) {
        return format_named(retrieved, {{QStringLiteral("path"), paths.first()}}) + u' '
               + format_named(_("{lines} line(s), {chars} character(s)."),
                              {{QStringLiteral("lines"), number(line_count(output))},
                               {QStringLiteral("chars"), number(char_count(output))}});
    }

    const Json entries = parse_json_text(output);
    QStringList details;
    QStringList missing;
    QStringList named;
    if (entries.is_array()) {
        for (const auto& entry : entries) {
            if (!entry.is_object()) {
                continue;
            }
            QString path = text_of(entry, "path");
            // Each entry's own path is kept, even an empty one, so the fallback below can list the
            // requested paths the output never mentions.
            named << path;
            if (path.isEmpty()) {
                path = _("unknown path");
            }
            const auto body = entry.find("body");
            // Only an "ok" status with a string body counts as opened; anything else counts as
            // missing under its path.
            if (text_of(entry, "status") == u"ok" && body != entry.end() && body->is_string()) {
                const QString text = QString::fromStdString(body->get<std::string>());
                details << path + QStringLiteral(" (") + number(line_count(text)) + QStringLiteral(" line(s), ")
                               + number(char_count(text)) + QStringLiteral(" char(s))");
            } else {
                missing << path;
            }
        }
    }

    QStringList parts;
    // The total is the number of requested paths, not the number of entries, so for paths a, b and
    // c with only a ok and b failing, it reads 1/3, and only b is listed as missing.
    parts << format_named(_("Files retrieved: {success}/{total}."),
                          {{QStringLiteral("success"), number(details.size())},
                           {QStringLiteral("total"), number(paths.size())}});
    if (!details.isEmpty()) {
        parts << format_named(_("Opened: {details}."), {{QStringLiteral("details"), details.join(QStringLiteral(", "))}});
    }
    if (!missing.isEmpty() || details.size() < paths.size()) {
        QStringList items = missing;
        // When no entry failed but some are short (for example, the output was not an array),
        // every requested path that no entry named is listed.
        if (items.isEmpty()) {
            for (const QString& path : paths) {
                if (!named.contains(path)) {
                    items << path;
                }
            }
        }
        if (!items.isEmpty()) {
            parts << format_named(_("Missing/failed: {items}."), {{QStringLiteral("items"), items.join(QStringLiteral(", "))}});
        }
    }
    return parts.join(u' ');
}

// Matches are counted under their trimmed "query"; a match without a string query is counted
// nowhere, not even in the total.
QString MessageNormalizer::summarize_search(const Json& arguments, const QString& output)
{
    const QStringList queries = search_queries(arguments);
    QHash<QString, int> counts;
    int total = 0;
    const Json matches = parse_json_text(output);
    if (matches.is_array()) {
        for (const auto& match : matches) {
            if (match.is_object() && match.contains("query") && match["query"].is_string()) {
                ++counts[text_of(match, "query").trimmed()];
                ++total;
            }
        }
    }
    if (queries.isEmpty()) {
        return format_named(_("Search completed. Matches found: {count}."), {{QStringLiteral("count"), number(total)}});
    }
    if (queries.size() == 1) {
        const QString& query = queries.first();
        // If no match names the single query, the count falls back to the total, e.g. two matches
        // tagged "bar" report 2 for "foo".
        const int count = counts.contains(query) ? counts.value(query) : total;
        return format_named(_("Search completed for '{query}'. Matches found: {count}."),
                            {{QStringLiteral("query"), query}, {QStringLiteral("count"), number(count)}});
    }
    QStringList lines{_("Search completed for multiple queries:")};
    for (const QString& query : queries) {
        // A query with no matches shows 0.
        lines << QStringLiteral("• ") + query + QStringLiteral(": ") + number(counts.value(query));
    }
    return lines.join(u'\n');
}

// Only the first line starting with "exit code:" (any case) is read. If its number does not parse,
// the status stays generic, and later exit lines are not tried. Up to three non-empty lines ending
// in "_OK" or containing "_MSG=" are kept in order; "exit code: 2" gives "Finished with errors
// (exit code 2).".
QString MessageNormalizer::summarize_shell(const QString& output)
{
    std::optional<qint64> exit_code;
    QStringList key_results;
    bool exit_line_seen = false;
    for (const auto& raw_line : pytext::splitlines(output.toStdString())) {
        const QString line = QString::fromStdString(raw_line).trimmed();
        if (!exit_line_seen && line.startsWith(QStringLiteral("exit code:"), Qt::CaseInsensitive)) {
            exit_line_seen = true;
            bool ok = false;
            const qint64 code = line.mid(line.indexOf(u':') + 1).trimmed().toLongLong(&ok);
            if (ok) {
                exit_code = code;
            }
        }
        if (key_results.size() < 3 && !line.isEmpty()
            && (line.endsWith(QStringLiteral("_OK")) || line.contains(QStringLiteral("_MSG=")))) {
            key_results << line;
        }
    }
    QString status;
    if (!exit_code) {
        status = _("Shell execution finished.");
    } else if (*exit_code == 0) {
        status = _("Done successfully (exit code 0).");
    } else {
        status = format_named(_("Finished with errors (exit code {code})."), {{QStringLiteral("code"), number(*exit_code)}});
    }
    if (key_results.isEmpty()) {
        return status;
    }
    return status + u' '
           + format_named(_("Key results: {items}."), {{QStringLiteral("items"), key_results.join(QStringLiteral(", "))}});
}

// focus_list and focus_get_active_summary need object output; otherwise they fall through to the
// mutation check and get no summary, so the caller shows the raw output. Values are read through
// id_text, so a numeric id 7 shows as "7", and missing or empty values use the fallback.
std::optional<QString> MessageNormalizer::summarize_focus(const QString& tool, const QString& output)
{
    static const QStringList kMutations{
        QStringLiteral("focus_create"),  QStringLiteral("focus_reopen"),     QStringLiteral("focus_update"),
        QStringLiteral("focus_archive"), QStringLiteral("focus_deactivate"), QStringLiteral("focus_set_active"),
    };
    const Json data = parse_json_text(output);
    const bool is_object = data.is_object();
    const auto text_or = [&](const char* key, const QString& fallback) {
        const QString value = is_object && data.contains(key) ? id_text(data[key]) : QString();
        return value.isEmpty() ? fallback : value;
    };

    if (tool == u"focus_list" && is_object) {
        const auto focuses = data.find("focuses");
        // The count is 0 when "focuses" is missing or is not an array.
        const qint64 count = focuses != data.end() && focuses->is_array() ? static_cast<qint64>(focuses->size()) : 0;
        const QString active = text_or("active_focus_id", {});
        if (!active.isEmpty()) {
            return format_named(_("Focus list refreshed. Active focus ID: {active}, total focuses: {count}."),
                                {{QStringLiteral("active"), active}, {QStringLiteral("count"), number(count)}});
        }
        return format_named(_("Focus list refreshed. Total focuses: {count}."), {{QStringLiteral("count"), number(count)}});
    }
    if (tool == u"focus_get_active_summary" && is_object) {
        return format_named(_("Active focus summary: {title}. {progress}"),
                            {{QStringLiteral("title"), text_or("title", _("No active focus"))},
                             {QStringLiteral("progress"), text_or("progress", _("Progress unknown"))}});
    }
    if (kMutations.contains(tool)) {
        QString status;
        QString title;
        if (is_object) {
            status = text_or("status", _("Focus updated."));
            // The title falls back to the id, and only then to a generic name.
            title = text_or("title", text_or("id", _("Unnamed focus")));
        } else {
            // For output that is not JSON, the raw text itself becomes the status.
            status = output.isEmpty() ? _("Action completed.") : output;
            title = _("Unnamed focus");
        }
        return format_named(_("{status} Target: {title}."), {{QStringLiteral("status"), status}, {QStringLiteral("title"), title}});
    }
    return std::nullopt;
}
