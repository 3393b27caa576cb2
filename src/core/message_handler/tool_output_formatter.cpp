/*
 * Sorts one batch's result items into a summary and renders it as text. summarize reads each item
 * by type: LOG lines are split into stdout, stderr, focus updates and status, file-change records
 * are parsed as JSON, and extensions are collected. collect_results also hands the extensions to
 * the registry. to_message joins the sections in a fixed order: status, changed files, focus,
 * stdout, stderr. Each shell block is cut to MAX_SHELL_BLOCK_CHARS and the whole text to
 * MAX_BRIDGE_MESSAGE_CHARS, keeping both ends.
 */
#include "core/message_handler/tool_output_formatter.h"

#include "core/project_runner/file_change_summary.h"
#include "utils/translation.h"

#include <algorithm>

namespace {

// Each kept edge is at least this many characters, however small the limit.
constexpr int kMinEdgeChars = 256;

// Sizes count characters (code points), so text is cut on whole characters.
std::u32string code_points(const QString& text)
{
    return text.toStdU32String();
}

QString from_code_points(const std::u32string& text)
{
    return QString::fromStdU32String(text);
}

QString strip_leading_line_breaks(QString text)
{
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u'\n' || text[start] == u'\r')) {
        ++start;
    }
    return text.mid(start);
}

QString right_trimmed(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace()) {
        --end;
    }
    return line.left(end);
}

// A fence must stand on lines of its own (text right after an opening fence
// is its info string, not output) and be longer than any run of backticks
// inside, or the output's own backticks would close it early.
QString fenced(const QString& body)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : body) {
        // The fence is one backtick longer than the longest run in the body: a body containing ```
        // gets a fence of four.
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(std::max<qsizetype>(3, longest + 1), u'`');
    return fence + u'\n' + body + u'\n' + fence;
}

}  // namespace

QString ToolOutputFormatter::_truncate_text_preserving_edges(const QString& text, int limit)
{
    const std::u32string chars = code_points(text);
    const auto length = static_cast<long long>(chars.size());
    if (length <= limit) {
        return text;
    }
    // With limit 4000 and the 21-character marker, 3979 characters remain: the head gets a third
    // (1326) and the tail the rest (2653), so the result is exactly 4000.
    const long long available = std::max<long long>(0, limit - static_cast<long long>(TRUNCATION_MARKER.size()));
    const long long head = std::max<long long>(kMinEdgeChars, available / 3);
    const long long tail = std::max<long long>(kMinEdgeChars, available - head);
    // When the two minimum edges already cover the text, it is returned whole and may exceed the
    // limit. For example, with limit 300 and a 400-character text, 256 + 256 > 400.
    if (head + tail > length) {
        return text;
    }
    return from_code_points(chars.substr(0, head)) + TRUNCATION_MARKER
           + from_code_points(chars.substr(chars.size() - tail));
}

QString ToolOutputFormatter::format_shell_block(const QString& label, const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    QStringList lines;
    for (const QString& line : split_text_lines(text)) {
        lines << right_trimmed(line);
    }
    const QString body = _truncate_text_preserving_edges(lines.join(u'\n'), MAX_SHELL_BLOCK_CHARS);
    return label + QStringLiteral(":\n") + fenced(body);
}

QString ToolOutputFormatter::_format_focus_section(const QString& value)
{
    const qsizetype colon = value.indexOf(u':');
    // Everything after the first colon is the payload; "FOCUS_UPDATE" with no colon has an empty
    // payload and falls back to "No details provided."
    const QString payload = colon < 0 ? QString() : value.mid(colon + 1).trimmed();
    if (payload.startsWith(u'{')) {
        const Json object = Json::parse(payload.toStdString(), nullptr, false);
        if (object.is_object()) {
            QStringList lines{_("Focus update:")};
            const auto text_of = [&object](const char* key, bool& ok) -> QString {
                const auto found = object.find(key);
                if (found == object.end() || found->is_null()) {
                    return {};
                }
                // Any present field that is neither a string nor null clears `ok`; then the whole
                // object is shown raw, as in {"title":"X","progress":3}.
                if (!found->is_string()) {
                    ok = false;
                    return {};
                }
                return QString::fromStdString(found->get<std::string>());
            };
            bool ok = true;
            QString title = text_of("title", ok);
            // A missing title becomes "Unnamed focus", while a title that is present but null
            // gives an empty bullet "• ".
            if (!object.contains("title")) {
                title = QStringLiteral("Unnamed focus");
            }
            const QString plan_preview = text_of("plan_preview", ok);
            const QString progress = text_of("progress", ok);
            const QString summary = text_of("summary", ok);
            if (ok) {
                lines << QStringLiteral("• ") + title;
                for (const QString& part : {plan_preview, progress, summary}) {
                    if (!part.isEmpty()) {
                        lines << part;
                    }
                }
                return lines.join(u'\n');
            }
        }
    }
    // Payloads that fail to parse, are not objects, or have a non-string field all end up here as
    // raw text.
    return QStringLiteral("Focus update: ") + (payload.isEmpty() ? _("No details provided.") : payload);
}

ToolExecutionSummary ToolOutputFormatter::summarize(const ReturnActions& items)
{
    ToolExecutionSummary summary;
    for (const ReturnAction& item : items) {
        // Items with an empty value are skipped whatever their type.
        if (item.value.isEmpty()) {
            continue;
        }
        switch (item.type) {
        case ReturnAction::LOG: {
            const QString value = item.value.trimmed();
            if (value.startsWith(FOCUS_TOOL_PREFIX)) {
                summary.focus_updates << _format_focus_section(value);
                break;
            }
            const qsizetype colon = value.indexOf(u':');
            // The label is compared uppercased, so "stdout:\nhello" and "STDOUT: hello" both go to
            // stdout_parts. Leading line breaks are dropped from the payload, giving "hello".
            const QString label = (colon < 0 ? value : value.left(colon)).trimmed().toUpper();
            const QString payload = colon < 0 ? QString() : strip_leading_line_breaks(value.mid(colon + 1));
            if (label == u"STDOUT") {
                summary.stdout_parts << payload;
            } else if (label == u"STDERR") {
                summary.stderr_parts << payload;
            } else {
                // Any other LOG line is kept whole, label included, as a status line.
                summary.status << value;
            }
            break;
        }
        case ReturnAction::ADD_EXTENSION:
            summary.extensions << item.value;
            break;
        case ReturnAction::FILE_CHANGE: {
            // Records that are not JSON objects are dropped; the rest of the
            // items still count.
            Json record = Json::parse(item.value.toStdString(), nullptr, false);
            if (record.is_object()) {
                summary.file_changes << std::move(record);
            }
            break;
        }
        }
    }
    return summary;
}

QCoro::Task<ToolExecutionSummary> ToolOutputFormatter::collect_results(const ReturnActions& items,
                                                                       ExtensionRegistry* project_manager,
                                                                       const QString& project_id)
{
    ToolExecutionSummary summary = summarize(items);
    // Registration happens only when there are extensions and a registry is given; a null registry
    // just skips it.
    if (!summary.extensions.isEmpty() && project_manager) {
        co_await project_manager->add_extensions(summary.extensions, project_id);
    }
    co_return summary;
}

QString ToolExecutionSummary::to_message() const
{
    QStringList sections = status;
    if (!file_changes.isEmpty()) {
        sections << summarize_file_changes_for_llm(file_changes);
    }
    if (!focus_updates.isEmpty()) {
        sections << focus_updates.join(u'\n');
    }
    const QString out = ToolOutputFormatter::format_shell_block(_("STDOUT"), stdout_parts.join(u'\n'));
    if (!out.isEmpty()) {
        sections << out;
    }
    const QString err = ToolOutputFormatter::format_shell_block(_("STDERR"), stderr_parts.join(u'\n'));
    if (!err.isEmpty()) {
        sections << err;
    }
    // An empty summary still gives a fallback sentence, which is why the message is never empty.
    // The final cut applies after each shell block has already been cut separately.
    const QString text = sections.isEmpty() ? _("Command finished with no output.") : sections.join(QStringLiteral("\n\n"));
    return ToolOutputFormatter::_truncate_text_preserving_edges(text, ToolOutputFormatter::MAX_BRIDGE_MESSAGE_CHARS);
}
