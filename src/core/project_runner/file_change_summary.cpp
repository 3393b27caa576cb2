/*
 * Turns a file's text before and after a change into a JSON file_change record, and reads such
 * records back leniently. Both texts are split into lines and fed to one SequenceMatcher. Its full
 * opcodes give the added and deleted counts, its grouped opcodes give the capped diff rows, and
 * the operation decides the status. Move records skip matching entirely. Records travel as one
 * JSON line, and a list of them condenses into a plain-text digest for the assistant.
 */
#include "core/project_runner/file_change_summary.h"

#include "pytext/sequence_matcher.h"
#include "pytext/splitlines.h"
#include "utils/json_text.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// Counts every row put in diff_lines, skip rows included, not just changed lines.
constexpr std::size_t kMaxDiffLines = 700;
constexpr std::size_t kUnchangedContextLines = 3;

// The operation wins over content: a delete is "deleted" even when the old text was empty. Only a
// differing body reaches previous_exists, which then chooses between "modified" and "created".
QString status_for_change(const QString& operation, const QString& previous_body,
                          const QString& new_body, bool previous_exists)
{
    if (operation == u"delete_file") {
        return QStringLiteral("deleted");
    }
    if (operation == u"move_file") {
        return QStringLiteral("moved");
    }
    // Equality comes before existence: writing empty text to a new path
    // changes nothing anyone can see.
    if (previous_body == new_body) {
        return QStringLiteral("unchanged");
    }
    return previous_exists ? QStringLiteral("modified") : QStringLiteral("created");
}

// A count as the summary reads it: whole numbers, whole-number text, and
// fractions cut toward zero; anything else is 0.
long long lenient_count(const Json& record, const char* key)
{
    const auto found = record.find(key);
    if (found == record.end()) {
        return 0;
    }
    // Examples: 12 gives 12, 3.9 gives 3, -2.7 gives -2 and " 12 " gives 12. "1.5" gives 0 because
    // toLongLong rejects it, and NaN or infinity give 0.
    if (found->is_number_integer()) {
        return found->get<long long>();
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        return std::isfinite(value) ? static_cast<long long>(value) : 0;
    }
    if (found->is_string()) {
        bool ok = false;
        const long long value = QString::fromStdString(found->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? value : 0;
    }
    return 0;
}

QString lenient_text(const Json& record, const char* key)
{
    const auto found = record.find(key);
    if (found == record.end() || found->is_null()) {
        return {};
    }
    if (found->is_string()) {
        return QString::fromStdString(found->get<std::string>());
    }
    // A number 5 comes back as "5" and an object as its compact JSON dump.
    return QString::fromStdString(found->dump());
}


struct ChangeCounts {
    std::size_t additions = 0;
    std::size_t deletions = 0;
};

// Over the whole texts: the diff's cap does not limit the counts.
ChangeCounts count_changed_lines(const std::vector<pytext::Opcode>& opcodes)
{
    ChangeCounts counts;
    for (const pytext::Opcode& code : opcodes) {
        if (code.tag == pytext::OpTag::Insert || code.tag == pytext::OpTag::Replace) {
            counts.additions += code.j2 - code.j1;
        }
        if (code.tag == pytext::OpTag::Delete || code.tag == pytext::OpTag::Replace) {
            counts.deletions += code.i2 - code.i1;
        }
    }
    return counts;
}

struct DiffRows {
    Json rows = Json::array();
    bool truncated = false;

    // False once the cap is reached: a diff that fills the cap exactly is
    // reported as cut, since nothing tells it apart from a longer one.
    bool add(Json row)
    {
        if (rows.size() >= kMaxDiffLines) {
            truncated = true;
            return false;
        }
        rows.push_back(std::move(row));
        if (rows.size() >= kMaxDiffLines) {
            truncated = true;
        }
        // The result tells the caller whether another row will fit, so callers stop at the first
        // false.
        return !truncated;
    }
};

Json change_row(const char* kind, std::optional<std::size_t> old_line, std::optional<std::size_t> new_line,
                const std::string& text)
{
    Json row = Json::object();
    row["kind"] = kind;
    // Matcher indexes are 0-based and rows are 1-based: a deletion at index 4 gets old_line 5 and
    // new_line null.
    row["old_line"] = old_line ? Json(*old_line + 1) : Json(nullptr);
    row["new_line"] = new_line ? Json(*new_line + 1) : Json(nullptr);
    row["text"] = text;
    return row;
}

// The hunks of a unified diff with kUnchangedContextLines of context, as
// rows, separated by "skip" rows and capped at kMaxDiffLines.
DiffRows build_diff_lines(pytext::SequenceMatcher& matcher, const std::vector<std::string>& old_lines,
                          const std::vector<std::string>& new_lines)
{
    using pytext::OpTag;
    DiffRows diff;
    bool first_group = true;
    // Each group is one hunk with up to kUnchangedContextLines equal lines on each side. A skip
    // row goes only between hunks, never before the first, and it can itself be the row that
    // reaches the cap.
    for (const std::vector<pytext::Opcode>& group : matcher.get_grouped_opcodes(kUnchangedContextLines)) {
        if (!first_group && !diff.add(Json{{"kind", "skip"}, {"text", "unchanged lines"}})) {
            return diff;
        }
        first_group = false;
        for (const pytext::Opcode& code : group) {
            if (code.tag == OpTag::Equal) {
                // Equal ranges have the same length on both sides, so i and j advance together and
                // each context row carries both line numbers.
                for (std::size_t i = code.i1, j = code.j1; i < code.i2; ++i, ++j) {
                    if (!diff.add(change_row("context", i, j, old_lines[i]))) {
                        return diff;
                    }
                }
                continue;
            }
            // A Replace emits all its deleted old lines before its added new lines, as a unified
            // diff does.
            if (code.tag == OpTag::Delete || code.tag == OpTag::Replace) {
                for (std::size_t i = code.i1; i < code.i2; ++i) {
                    if (!diff.add(change_row("delete", i, std::nullopt, old_lines[i]))) {
                        return diff;
                    }
                }
            }
            if (code.tag == OpTag::Insert || code.tag == OpTag::Replace) {
                for (std::size_t j = code.j1; j < code.j2; ++j) {
                    if (!diff.add(change_row("add", std::nullopt, j, new_lines[j]))) {
                        return diff;
                    }
                }
            }
        }
    }
    return diff;
}

}  // namespace

// Thin wrappers, so callers outside this file read records exactly as the digest below does.
long long file_change_count(const Json& record, const char* key)
{
    return lenient_count(record, key);
}

QString file_change_text(const Json& record, const char* key)
{
    return lenient_text(record, key);
}

QStringList split_text_lines(const QString& text)
{
    QStringList lines;
    // Goes through a UTF-8 std::string and the same splitter as the diff, so line counts in status
    // text agree with the record's counts.
    for (const std::string& line : pytext::splitlines(text.toStdString())) {
        lines.append(QString::fromStdString(line));
    }
    return lines;
}

Json build_file_change_summary(const QString& path, const QString& previous_body,
                               const QString& new_body, bool previous_exists,
                               const QString& operation, const QString& old_path)
{
    const std::vector<std::string> old_lines = pytext::splitlines(previous_body.toStdString());
    const std::vector<std::string> new_lines = pytext::splitlines(new_body.toStdString());
    // One matcher feeds both the counts and the hunks, so they never disagree about which lines
    // matched.
    pytext::SequenceMatcher matcher(old_lines, new_lines);
    const ChangeCounts counts = count_changed_lines(matcher.get_opcodes());
    const DiffRows diff = build_diff_lines(matcher, old_lines, new_lines);

    Json record = Json::object();
    record["type"] = "file_change";
    record["operation"] = toStd(operation);
    record["path"] = toStd(path);
    record["status"] = toStd(status_for_change(operation, previous_body, new_body, previous_exists));
    record["old_line_count"] = old_lines.size();
    record["new_line_count"] = new_lines.size();
    record["additions"] = counts.additions;
    record["deletions"] = counts.deletions;
    record["diff_lines"] = diff.rows;
    record["diff_truncated"] = diff.truncated;
    // old_path appears only when given, so a plain write record has no such key.
    if (!old_path.isEmpty()) {
        record["old_path"] = toStd(old_path);
    }
    return record;
}

Json build_delete_summary(const QString& path, const QString& previous_body)
{
    // An empty new body makes every old line a deletion. previous_exists is passed as true, but
    // the delete_file operation already fixes the status as "deleted".
    return build_file_change_summary(path, previous_body, QString(), true,
                                     QStringLiteral("delete_file"));
}

Json build_move_summary(const QString& old_path, const QString& new_path)
{
    // No texts are compared for a move: counts are zero, the diff is empty, and old_path is always
    // present.
    Json record = Json::object();
    record["type"] = "file_change";
    record["operation"] = "move_file";
    record["path"] = toStd(new_path);
    record["old_path"] = toStd(old_path);
    record["status"] = "moved";
    record["old_line_count"] = 0;
    record["new_line_count"] = 0;
    record["additions"] = 0;
    record["deletions"] = 0;
    record["diff_lines"] = Json::array();
    record["diff_truncated"] = false;
    return record;
}

QString file_change_record_text(const Json& record)
{
    JsonTextOptions options;
    options.ensure_ascii = false;
    return jsonText(record, options);
}

QString summarize_file_changes_for_llm(const QList<Json>& changes)
{
    // An empty list yields empty text, not a header reading zero files.
    if (changes.isEmpty()) {
        return {};
    }
    long long additions = 0;
    long long deletions = 0;
    QStringList lines;
    // Entries that are not objects add nothing to the totals or lines, while the header's file
    // count is changes.size(), which includes them.
    for (const Json& change : changes) {
        if (!change.is_object()) {
            continue;
        }
        const long long added = lenient_count(change, "additions");
        const long long deleted = lenient_count(change, "deletions");
        additions += added;
        deletions += deleted;
        const QString path = lenient_text(change, "path");
        QString status = lenient_text(change, "status");
        if (status.isEmpty()) {
            status = QStringLiteral("changed");
        }
        const QString old_path = lenient_text(change, "old_path");
        // A record with old_path is written as a move without counts, e.g. "- a.txt -> b.txt
        // [moved]". Any other is written as "- src/x.cpp [modified] +3 -1".
        if (!old_path.isEmpty()) {
            lines << QStringLiteral("- %1 -> %2 [%3]").arg(old_path, path, status);
        } else {
            lines << QStringLiteral("- %1 [%2] +%3 -%4")
                         .arg(path, status, QString::number(added), QString::number(deleted));
        }
    }
    // The header is prepended only now, once the totals are known: "Changed files: 2 (+3 -1)".
    lines.prepend(QStringLiteral("Changed files: %1 (+%2 -%3)")
                      .arg(QString::number(changes.size()), QString::number(additions), QString::number(deletions)));
    return lines.join(u'\n');
}
