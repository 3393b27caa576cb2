/*
 * Turns one file-change record into the texts of a file-change item: a path line, a coloured
 * counts fragment and an HTML diff table. Each object in "diff_lines" becomes a three-cell row
 * whose colours and marker follow its "kind", and a "skip" row becomes one spanning "unchanged
 * lines" notice. A record with no object rows gets a short note instead of a table, and a true
 * "diff_truncated" adds a closing notice. Record text placed into markup goes through
 * toHtmlEscaped first.
 */
#include "ui/components/cards/file_change_html.h"

#include "core/project_runner/file_change_summary.h"
#include "utils/translation.h"

namespace {

struct RowColors {
    const char* background;
    const char* text;
    const char* marker;
};

// Any kind other than "add" or "delete" gets the neutral colours and a blank marker; diff_row maps
// a missing or empty kind to "context" before calling this.
RowColors colors_for_kind(const QString& kind)
{
    if (kind == u"add") {
        return {"#10291B", "#77E6A4", "+"};
    }
    if (kind == u"delete") {
        return {"#321716", "#FF8F8A", "-"};
    }
    return {"#0F1012", "#D6DCE5", " "};
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// A line number cell: whole numbers as numbers, anything else as escaped
// text, empty for null or a missing value.
QString line_number_text(const Json& row, const char* key)
{
    const auto found = row.find(key);
    if (found == row.end() || found->is_null()) {
        return {};
    }
    if (found->is_number()) {
        return QString::number(file_change_count(row, key));
    }
    return escaped(file_change_text(row, key));
}

QString spanning_row(const QString& text, const char* style)
{
    // colspan 3 covers the two line-number cells and the text cell of diff_row, so the notice runs
    // the full width of the table.
    return QStringLiteral("<tr><td colspan=\"3\" style=\"%1\">%2</td></tr>").arg(QLatin1String(style), text);
}

QString diff_row(const Json& row)
{
    QString kind = file_change_text(row, "kind");
    // A row with no "kind", or an empty one, is drawn as an unchanged context line.
    if (kind.isEmpty()) {
        kind = QStringLiteral("context");
    }
    if (kind == u"skip") {
        return spanning_row(_(QStringLiteral("unchanged lines")),
                            "padding: 6px 12px; color: #7D8794; background-color: #17191C;");
    }
    const RowColors colors = colors_for_kind(kind);
    const QString background = QLatin1String(colors.background);
    const QString number_cell = QStringLiteral(
        "<td width=\"44\" align=\"right\" style=\"padding: 2px 6px; color: #77808D; background-color: %1;\">%2</td>");
    // Worked case: an "add" row with old_line null, new_line 7 and text "x" gives an empty first
    // cell, "7" in the second and "+ x" in the third; white-space: pre keeps the line's leading
    // spaces.
    return QStringLiteral("<tr bgcolor=\"%1\" style=\"color: %2;\">").arg(background, QLatin1String(colors.text))
        + number_cell.arg(background, line_number_text(row, "old_line"))
        + number_cell.arg(background, line_number_text(row, "new_line"))
        + QStringLiteral("<td width=\"100%\" style=\"padding: 2px 12px 2px 6px; white-space: pre; color: %1; background-color: %2;\">"
                         "%3 %4</td></tr>")
              .arg(QLatin1String(colors.text), background, QLatin1String(colors.marker),
                   escaped(file_change_text(row, "text")));
}

bool has_record_rows(const Json& rows)
{
    // A "diff_lines" that is not an array (an object, a string, null) counts as having no rows.
    if (!rows.is_array()) {
        return false;
    }
    for (const Json& row : rows) {
        if (row.is_object()) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString file_change_path_text(const Json& change)
{
    const QString path = file_change_text(change, "path");
    const QString old_path = file_change_text(change, "old_path");
    // For old_path "a.txt" and path "b.txt" the result is "a.txt -> b.txt"; with no old_path it is
    // the path alone. The result is plain text and is not escaped.
    return old_path.isEmpty() ? path : QStringLiteral("%1 -> %2").arg(old_path, path);
}

QString file_change_counts_html(const Json& change)
{
    const long long additions = file_change_count(change, "additions");
    const long long deletions = file_change_count(change, "deletions");
    QStringList parts;
    // Zero and negative counts are left out: additions 3 with deletions 0 gives "+3" alone, with
    // no slash.
    if (additions > 0) {
        parts << QStringLiteral("<span style=\"color: #3FB950;\">+%1</span>").arg(additions);
    }
    if (deletions > 0) {
        parts << QStringLiteral("<span style=\"color: #F85149;\">-%1</span>").arg(deletions);
    }
    // With both counts left out and no status, the result is an empty string.
    if (parts.isEmpty()) {
        const QString status = file_change_text(change, "status");
        return status.isEmpty() ? QString()
                                : QStringLiteral("<span style=\"color: #8B949E;\">%1</span>").arg(escaped(status));
    }
    return QStringLiteral("<span style=\"white-space: nowrap;\">%1</span>")
        .arg(parts.join(QStringLiteral("<span style=\"color: #6E7681;\"> / </span>")));
}

QString file_change_diff_html(const Json& change)
{
    const auto rows = change.find("diff_lines");
    // A moved file without rows says where it moved from and to; both paths are escaped before
    // they are substituted into the translated sentence.
    if (rows == change.end() || !has_record_rows(*rows)) {
        const QString old_path = file_change_text(change, "old_path");
        const QString note = old_path.isEmpty()
                                 ? _(QStringLiteral("No textual diff available."))
                                 : format_named(_(QStringLiteral("Moved from {old_path} to {path}")),
                                                {{QStringLiteral("old_path"), escaped(old_path)},
                                                 {QStringLiteral("path"), escaped(file_change_text(change, "path"))}});
        return QStringLiteral("<div style=\"padding: 10px 12px; color: #AAB3C0;\">%1</div>").arg(note);
    }
    QString html = QStringLiteral(
        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"border-collapse: collapse;\">");
    // Only object rows become table rows, the same rows that has_record_rows looked for, so the
    // table always holds at least one row here.
    for (const Json& row : *rows) {
        if (row.is_object()) {
            html += diff_row(row);
        }
    }
    const auto truncated = change.find("diff_truncated");
    // Only a JSON boolean true adds the notice; a string "true" or the number 1 does not.
    if (truncated != change.end() && truncated->is_boolean() && truncated->get<bool>()) {
        html += spanning_row(_(QStringLiteral("Diff is truncated. Open the file for full content.")),
                             "padding: 8px 12px; color: #F1C36D; background-color: #1C1912;");
    }
    html += QStringLiteral("</table>");
    return html;
}
