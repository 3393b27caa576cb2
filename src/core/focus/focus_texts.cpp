/*
 * Builds the display texts of the focus list rows and the active focus card. Rows read typed
 * FocusEntry fields. The card reads the normalised summary JSON through focus_field, where a count
 * may be a number or a number written as text. Times are parsed as the server's UTC and shown in
 * local time.
 */
#include "core/focus/focus_texts.h"

#include "core/focus/focus_json.h"
#include "core/focus/focus_status.h"
#include "utils/glyph_format.h"
#include "utils/translation.h"


#include <algorithm>
#include <cmath>

namespace {

// A preview longer than kPreviewLimit characters keeps its first kPreviewKept characters followed
// by "…".
constexpr int kPreviewLimit = 320;
constexpr int kPreviewKept = 317;

const QString kDot = QStringLiteral(" · ");

// Pads to at least two digits but never cuts, so 125 hours stays "125".
QString two_digits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// Numbers and number texts; anything else is absent.
std::optional<double> number_of(const Json& item, const char* key)
{
    const Json* value = focus_field(item, key);
    // A null pointer from focus_field means the key is absent.
    if (!value) {
        return std::nullopt;
    }
    if (value->is_number()) {
        return value->get<double>();
    }
    if (value->is_string()) {
        bool ok = false;
        // Surrounding blanks are allowed, so " 12.5 " gives 12.5. Texts that parse to infinity or
        // NaN are rejected by the isfinite check.
        const double number = toQString(value->get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(number)) {
            return number;
        }
    }
    return std::nullopt;
}

qint64 whole_of(const Json& item, const char* key)
{
    const std::optional<double> value = number_of(item, key);
    // The cast truncates toward zero, so 2.9 gives 2. An absent or non-numeric field gives 0.
    return value ? static_cast<qint64>(*value) : 0;
}

} // namespace

QString focus_progress_text(const FocusEntry& entry)
{
    const auto [done, total] = entry.progress();
    if (total == 0) {
        return QStringLiteral("0/0");
    }
    return QStringLiteral("%1/%2").arg(done).arg(total);
}

QString focus_status_text(const FocusEntry& entry)
{
    if (entry.is_default) {
        return QStringLiteral("AUTOMATIC ACCOUNTING");
    }
    // Upper-cased as the row's style has it, in the interface language.
    const QString status =
        entry.status.trimmed().isEmpty() ? _(QStringLiteral("DRAFT")) : focus_status_label(entry.status).toUpper();
    if (entry.is_active) {
        return _(QStringLiteral("ACTIVE")) + kDot + status;
    }
    return status;
}

QDateTime parse_focus_time(const QString& text)
{
    const QString value = text.trimmed();
    // Tries a full ISO date-time first, then a bare date taken as midnight UTC.
    QDateTime time = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(value, Qt::ISODate);
        if (date.isValid()) {
            time = date.startOfDay(Qt::UTC);
        }
    }
    // A LocalTime spec here means the text carried no zone or offset.
    if (time.isValid() && time.timeSpec() == Qt::LocalTime) {
        // The server writes times without a zone in UTC.
        time.setTimeSpec(Qt::UTC);
    }
    return time;
}

QString focus_updated_text(const FocusEntry& entry)
{
    QString raw;
    // The first non-blank value wins, so updated_at is preferred over created_at.
    for (const std::optional<QString>& candidate : {entry.updated_at, entry.created_at}) {
        if (candidate && !candidate->trimmed().isEmpty()) {
            raw = candidate->trimmed();
            break;
        }
    }
    if (raw.isEmpty()) {
        return _(QStringLiteral("No updates yet"));
    }
    const QDateTime time = parse_focus_time(raw);
    if (!time.isValid()) {
        return raw;
    }
    return format_named(_(QStringLiteral("Updated {value}")),
                        {{QStringLiteral("value"), time.toLocalTime().toString(QStringLiteral("dd.MM HH:mm"))}});
}

QString focus_subtitle_text(const FocusEntry& entry)
{
    QStringList parts{focus_updated_text(entry)};
    const QString assignee = entry.assignee_display().trimmed();
    // "—" is what assignee_display yields when neither a label nor an id is known, so it is left
    // out like a blank.
    if (!assignee.isEmpty() && assignee != QStringLiteral("—")) {
        parts << format_named(_(QStringLiteral("for {assignee}")), {{QStringLiteral("assignee"), assignee}});
    }
    return parts.join(kDot);
}

QString format_focus_time(qint64 seconds)
{
    // For example, 3725 s gives 1 h, 2 min and 5 s, which reads "01:02:05". 65 s has no hours and
    // reads "01:05".
    seconds = std::max<qint64>(0, seconds);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    const qint64 rest = seconds % 60;
    if (hours > 0) {
        return two_digits(hours) + u':' + two_digits(minutes) + u':' + two_digits(rest);
    }
    return two_digits(minutes) + u':' + two_digits(rest);
}

QString focus_metrics_text(const FocusEntry& entry)
{
    const QString glyphs = format_named(_(QStringLiteral("Glyphs: {value}")),
                                        {{QStringLiteral("value"), format_whole_glyphs(entry.glyphs_spent)}});
    const QString time = format_named(_(QStringLiteral("Ostrel time: {value}")),
                                      {{QStringLiteral("value"), format_focus_time(entry.total_time_seconds)}});
    return glyphs + kDot + time;
}

int summary_progress_percent(const Json& summary)
{
    qint64 percent = 0;
    // A numeric progress_percent is used directly. Clamping it before the cast keeps huge values
    // within qint64, and a non-finite value counts as 0. Without it, the percent is computed from
    // the step counts.
    if (const Json* value = focus_field(summary, "progress_percent"); value && value->is_number()) {
        const double number = value->get<double>();
        percent = std::isfinite(number) ? static_cast<qint64>(std::clamp(number, -1.0, 101.0)) : 0;
    } else {
        const qint64 total = whole_of(summary, "total_steps");
        if (total != 0) {
            // Integer division rounds down, so 3 of 8 steps gives 37.
            percent = whole_of(summary, "completed_steps") * 100 / total;
        }
    }
    return static_cast<int>(std::clamp<qint64>(percent, 0, 100));
}

QString summary_status_text(const QString& status, bool has_verify_step)
{
    QString text = status.trimmed().isEmpty() ? QString() : focus_status_label(status);
    if (has_verify_step) {
        const QString verify = _(QStringLiteral("VERIFY"));
        text = text.isEmpty() ? verify : text + kDot + verify;
    }
    return text;
}

QString cost_time_text(qint64 seconds)
{
    // Leftover seconds are dropped, so 59 s reads "0 min" and 3660 s reads "1 h 1 min".
    if (seconds <= 0) {
        return _(QStringLiteral("0 h"));
    }
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    if (hours > 0) {
        return format_named(_(QStringLiteral("{hours} h {minutes} min")),
                            {{QStringLiteral("hours"), QString::number(hours)},
                             {QStringLiteral("minutes"), QString::number(minutes)}});
    }
    return format_named(_(QStringLiteral("{minutes} min")), {{QStringLiteral("minutes"), QString::number(minutes)}});
}

QString changed_rows_text(const Json& summary)
{
    // added_rows_count wins whenever the key is present, even when it is 0. new_rows_count is read
    // only when that key is absent. Negative counts show as 0.
    const qint64 added = std::max<qint64>(
        0, focus_field(summary, "added_rows_count") ? whole_of(summary, "added_rows_count") : whole_of(summary, "new_rows_count"));
    const qint64 deleted = std::max<qint64>(0, whole_of(summary, "deleted_rows_count"));
    if (added == 0 && deleted == 0) {
        return _(QStringLiteral("0 rows changed"));
    }
    return format_named(_(QStringLiteral("+{added} / -{deleted} rows")),
                        {{QStringLiteral("added"), QString::number(added)},
                         {QStringLiteral("deleted"), QString::number(deleted)}});
}

std::optional<QString> plan_preview_text(const Json& summary)
{
    QString text;
    // plan_preview is preferred over plan_text, and an empty string falls through to the next key.
    // Trimming happens after the choice, so a text of only blanks yields an empty preview rather
    // than none.
    for (const char* key : {"plan_preview", "plan_text"}) {
        if (const Json* value = focus_field(summary, key); value && value->is_string() && !value->get<std::string>().empty()) {
            text = toQString(value->get<std::string>());
            break;
        }
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    text = text.trimmed();
    if (text.size() > kPreviewLimit) {
        text = text.left(kPreviewKept) + QStringLiteral("…");
    }
    return text;
}
