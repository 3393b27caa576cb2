/*
 * Formats project focus statistics as text for display and as CSV. Plain values follow one set of
 * rules for null, integers, floats, text and booleans, and the display form swaps in the locale's
 * decimal point. stats_csv_rows lays out overview, breakdown, per-user and trend sections, and
 * stats_csv_text escapes and joins those rows.
 */
#include "core/stats/project_stats_format.h"

#include "pytext/float_repr.h"
#include "utils/i18n.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTrendDays = 7;
// The rank of a key that is not all digits, so it sorts after any numeric key of at most four
// digits.
constexpr int kNonNumericRank = 9999;

// The metrics of the overview section, in the order their CSV rows are written.
const char* const kOverviewKeys[] = {
    "focuses_total",
    "focuses_open",
    "focuses_closed",
    "ostrel_time_seconds_total",
    "ostrel_time_seconds_avg",
    "glyphs_spent_total",
    "glyphs_spent_avg",
    "rework_rate_percent",
    "ostrel_added_lines_total",
    "ostrel_deleted_lines_total",
    "ostrel_net_lines_total",
    "ostrel_owned_lines_total",
    "ostrel_owned_share_percent",
    "ostrel_generated_lines_total",
    "ostrel_generated_share_percent",
    "project_lines_total",
};

const char* const kUserKeys[] = {
    "focuses_total",
    "focuses_open",
    "focuses_closed",
    "glyphs_spent_total",
    "ostrel_time_seconds_total",
    "ostrel_added_lines_total",
    "ostrel_deleted_lines_total",
    "ostrel_net_lines_total",
    "ostrel_owned_lines_total",
};

QString two_digits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// The value under `key`, or 0 when the key is missing.
Json value_or_zero(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return Json(0);
    }
    const auto it = object.find(key);
    return it == object.end() ? Json(0) : *it;
}

QString csv_cell(const Json& value)
{
    if (value.is_null()) {
        return {};
    }
    if (!value.is_string()) {
        return stats_plain_value(value);
    }
    QString text = toQString(value.get<std::string>());
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    // Text starting with one of these characters gets a leading apostrophe, so a spreadsheet shows
    // it as text rather than evaluating it.
    if (!text.isEmpty() && kFormulaStarts.contains(text.front())) {
        text.prepend(u'\'');
    }
    return text;
}

QString quoted(const QString& cell)
{
    if (!cell.contains(u',') && !cell.contains(u'"') && !cell.contains(u'\n') && !cell.contains(u'\r')) {
        return cell;
    }
    // A cell holding a comma, quote or line break is wrapped in quotes, and each inner quote is
    // doubled: a"b becomes "a""b".
    return u'"' + QString(cell).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

} // namespace

QString stats_plain_value(const Json& value)
{
    if (value.is_null()) {
        // A missing value shows as 0, and booleans show as True or False.
        return QStringLiteral("0");
    }
    if (value.is_number_integer()) {
        return toQString(value.dump());
    }
    if (value.is_number_float()) {
        return toQString(pytext::float_repr(value.get<double>()));
    }
    if (value.is_string()) {
        return toQString(value.get<std::string>());
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return toQString(value.dump());
}

QString stats_display_value(const Json& value)
{
    QString text = stats_plain_value(value);
    if (value.is_number_float()) {
        // Only floats get the locale's decimal point; integers and text keep any dots they have.
        text.replace(u'.', QLocale(i18n().current_locale()).decimalPoint());
    }
    return text;
}

double stats_number(const Json& value)
{
    double number = 0.0;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        number = toQString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok) {
            number = 0.0;
        }
    } else if (value.is_boolean()) {
        number = value.get<bool>() ? 1.0 : 0.0;
    }
    // Unparsable text, NaN and infinities all count as 0.
    return std::isfinite(number) ? number : 0.0;
}

QString stats_format_hms(const Json& seconds)
{
    // 3725 seconds gives 01:02:05. Negative input clamps to zero, and hours past 99 print with
    // more digits because rightJustified does not truncate.
    const double number = std::clamp(stats_number(seconds), 0.0, 9.0e15);
    const auto total = static_cast<qint64>(number);
    return two_digits(total / 3600) + u':' + two_digits((total % 3600) / 60) + u':' + two_digits(total % 60);
}

QString stats_format_dict_block(const QString& title, const Json& data, bool numeric_sort,
                                const std::function<QString(const QString&)>& key_label)
{
    if (!data.is_object() || data.empty()) {
        return title + QStringLiteral(": -");
    }
    struct Item {
        QString key;
        qint64 rank;
        QString value;
    };
    QList<Item> items;
    for (auto it = data.begin(); it != data.end(); ++it) {
        const QString key = toQString(it.key());
        qint64 rank = 0;
        if (numeric_sort) {
            bool digits = !key.isEmpty();
            for (const QChar c : key) {
                digits = digits && c >= u'0' && c <= u'9';
            }
            bool ok = false;
            const qint64 number = key.toLongLong(&ok);
            // Keys with a sign or other non-digits get kNonNumericRank, and the stable sort keeps
            // their original order. Keys "10", "2" and "x" come out as 2, 10, x.
            rank = digits && ok ? number : kNonNumericRank;
        }
        items.append({key, rank, stats_plain_value(*it)});
    }
    if (numeric_sort) {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rank < b.rank; });
    } else {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    }
    QStringList parts;
    for (const Item& item : items) {
        parts << (key_label ? key_label(item.key) : item.key) + QStringLiteral(": ") + item.value;
    }
    return title + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QString stats_user_name(const Json& user)
{
    // The label is tried before user_id. A non-text value is shown as its JSON text, and an empty
    // result falls through to the next key.
    for (const char* key : {"label", "user_id"}) {
        if (!user.is_object() || !user.contains(key) || user[key].is_null()) {
            continue;
        }
        const Json& value = user[key];
        const QString text = value.is_string() ? toQString(value.get<std::string>()) : toQString(value.dump());
        if (!text.isEmpty()) {
            return text;
        }
    }
    return QStringLiteral("unknown");
}

Json stats_focus_stats(const Json& reply)
{
    if (reply.is_object() && reply.contains("focus_stats") && reply["focus_stats"].is_object()) {
        return reply["focus_stats"];
    }
    return Json::object();
}

QString stats_day_start(const QDate& day)
{
    return day.toString(Qt::ISODate) + QStringLiteral("T00:00:00");
}

QString stats_day_end(const QDate& day)
{
    // The end of the day carries microseconds, so a range ending here covers the whole last
    // second.
    return day.toString(Qt::ISODate) + QStringLiteral("T23:59:59.999999");
}

QList<QDate> stats_trend_days(QDate from, QDate to)
{
    if (to < from) {
        std::swap(from, to);
    }
    // At most the last seven days up to `to` are kept, oldest first: a span from day 1 to day 20
    // gives days 14 through 20.
    const qint64 span = from.daysTo(to) + 1;
    const qint64 count = std::clamp<qint64>(span, 1, kTrendDays);
    QList<QDate> days;
    for (qint64 i = count - 1; i >= 0; --i) {
        days.append(to.addDays(-i));
    }
    return days;
}

StatsCsvRows stats_csv_rows(const Json& focus_stats, const StatsTrend& trend)
{
    using Row = QList<Json>;
    StatsCsvRows rows;
    rows.append(Row{Json("section"), Json("metric"), Json("value")});
    for (const char* key : kOverviewKeys) {
        rows.append(Row{Json("overview"), Json(key), value_or_zero(focus_stats, key)});
    }
    for (const char* block : {"by_status", "by_priority"}) {
        const Json data = value_or_zero(focus_stats, block);
        // A missing block comes back as the number 0, not an object, so its section is skipped.
        if (!data.is_object()) {
            continue;
        }
        for (auto it = data.begin(); it != data.end(); ++it) {
            rows.append(Row{Json(block), Json(it.key()), *it});
        }
    }
    // An empty row separates each section from the next.
    rows.append(Row{});
    QList<Json> header{Json("by_user"), Json("user")};
    for (const char* key : kUserKeys) {
        header.append(Json(key));
    }
    rows.append(header);
    const Json users = value_or_zero(focus_stats, "by_user");
    if (users.is_array()) {
        for (const Json& user : users) {
            QList<Json> row{Json("by_user"), Json(toStd(stats_user_name(user)))};
            for (const char* key : kUserKeys) {
                row.append(value_or_zero(user, key));
            }
            rows.append(row);
        }
    }
    rows.append(Row{});
    rows.append(Row{Json("trend"), Json("date"), Json("glyphs_spent_total"), Json("ostrel_time_seconds_total")});
    for (qsizetype i = 0; i < trend.labels.size(); ++i) {
        // QList::value gives 0 when the glyph or time list is shorter than the labels.
        rows.append(Row{Json("trend"), Json(toStd(trend.labels[i])), Json(trend.glyphs.value(i)),
                     Json(trend.times.value(i))});
    }
    return rows;
}

QByteArray stats_csv_text(const StatsCsvRows& rows)
{
    QString text;
    for (const QList<Json>& row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        for (const Json& cell : row) {
            cells << quoted(csv_cell(cell));
        }
        text += cells.join(u',');
        // Each row ends with CR LF.
        text += QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}
