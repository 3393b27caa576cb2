#include "core/project_runner/file_change_summary.h"

namespace {

bool is_line_boundary(char16_t ch)
{
    switch (ch) {
    case u'\n': case u'\r': case u'\x0b': case u'\x0c': case u'\x1c': case u'\x1d':
    case u'\x1e': case u'\x85': case u'\u2028': case u'\u2029':
        return true;
    default:
        return false;
    }
}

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

void write_compact(const Json& value, std::string& out)
{
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) {
                out += ", ";
            }
            first = false;
            out += Json(key).dump(-1, ' ', false);
            out += ": ";
            write_compact(item, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) {
                out += ", ";
            }
            first = false;
            write_compact(item, out);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', false);
    }
}

}  // namespace

QStringList split_text_lines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t ch = text.at(i).unicode();
        if (!is_line_boundary(ch)) {
            ++i;
            continue;
        }
        lines.append(text.mid(start, i - start));
        i += (ch == u'\r' && i + 1 < size && text.at(i + 1) == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < size) {
        lines.append(text.mid(start));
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
    std::string out;
    write_compact(record, out);
    return QString::fromStdString(out);
}
