#include "core/project_runner/file_change_summary.h"

#include "pytext/splitlines.h"
#include "utils/json_text.h"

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

}  // namespace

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
