#include "core/project_runner/file_change_summary.h"

#include "pytext/splitlines.h"
#include "utils/json_text.h"

#include <cmath>

namespace {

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
    return QString::fromStdString(found->dump());
}

}  // namespace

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
    for (const std::string& line : pytext::splitlines(text.toStdString())) {
        lines.append(QString::fromStdString(line));
    }
    return lines;
}

Json build_file_change_summary(const QString& path, const QString& previous_body,
                               const QString& new_body, bool previous_exists,
                               const QString& operation, const QString& old_path)
{
    const QStringList old_lines = split_text_lines(previous_body);
    const QStringList new_lines = split_text_lines(new_body);

    qsizetype prefix = 0;
    while (prefix < old_lines.size() && prefix < new_lines.size()
           && old_lines[prefix] == new_lines[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < old_lines.size() - prefix && suffix < new_lines.size() - prefix
           && old_lines[old_lines.size() - 1 - suffix] == new_lines[new_lines.size() - 1 - suffix]) {
        ++suffix;
    }

    Json record = Json::object();
    record["type"] = "file_change";
    record["operation"] = toStd(operation);
    record["path"] = toStd(path);
    record["status"] = toStd(status_for_change(operation, previous_body, new_body, previous_exists));
    record["old_line_count"] = old_lines.size();
    record["new_line_count"] = new_lines.size();
    record["additions"] = new_lines.size() - prefix - suffix;
    record["deletions"] = old_lines.size() - prefix - suffix;
    record["diff_lines"] = Json::array();
    record["diff_truncated"] = false;
    if (!old_path.isEmpty()) {
        record["old_path"] = toStd(old_path);
    }
    return record;
}

Json build_delete_summary(const QString& path, const QString& previous_body)
{
    return build_file_change_summary(path, previous_body, QString(), true,
                                     QStringLiteral("delete_file"));
}

Json build_move_summary(const QString& old_path, const QString& new_path)
{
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
    if (changes.isEmpty()) {
        return {};
    }
    long long additions = 0;
    long long deletions = 0;
    QStringList lines;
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
        if (!old_path.isEmpty()) {
            lines << QStringLiteral("- %1 -> %2 [%3]").arg(old_path, path, status);
        } else {
            lines << QStringLiteral("- %1 [%2] +%3 -%4")
                         .arg(path, status, QString::number(added), QString::number(deleted));
        }
    }
    lines.prepend(QStringLiteral("Changed files: %1 (+%2 -%3)")
                      .arg(QString::number(changes.size()), QString::number(additions), QString::number(deletions)));
    return lines.join(u'\n');
}
