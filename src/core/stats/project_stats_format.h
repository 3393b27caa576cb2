#pragma once
// The texts and the CSV export of the project statistics tab: card values,
// summary lines, the per-user rows and the trend days, all from the
// server's `focus_stats` reply.
#include "utils/json.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <QStringList>
#include <QVariant>

// A JSON value's own text: integers in digits, fractions in their shortest
// form with at least one digit after the point, texts unchanged; a missing
// value (null) reads "0".
QString stats_plain_value(const Json& value);
// The same text as shown on the cards: a fraction's point is the interface
// language's decimal point ("12.5" reads "12,5" in Russian).
QString stats_display_value(const Json& value);
// "HH:MM:SS" with unbounded hours; unreadable and negative values give
// 00:00:00, fractions are cut toward zero.
QString stats_format_hms(const Json& seconds);
// A value as a number; an unreadable one is 0.
double stats_number(const Json& value);

// "By status: -" or "By status: DONE: 2, DRAFT: 1". Numeric ordering puts
// keys made of digits in their number's order and every other key after
// them in the reply's order. `key_label`, when given, names each key as
// shown (the order stays that of the keys).
QString stats_format_dict_block(const QString& title, const Json& data, bool numeric_sort,
                                const std::function<QString(const QString&)>& key_label = {});

// The first non-empty of `label` and `user_id`, else "unknown".
QString stats_user_name(const Json& user);

// An object field of the reply, or an empty object (missing, null or not an
// object).
Json stats_focus_stats(const Json& reply);

// The ISO local date-time texts of the first and the last instant of a day.
QString stats_day_start(const QDate& day);
QString stats_day_end(const QDate& day);

// The days of the trend: the last (at most seven) days of the range,
// ending at its later end; a reversed range is taken the right way round.
QList<QDate> stats_trend_days(QDate from, QDate to);

struct StatsTrend {
    QStringList labels; // "MM-dd"
    QList<double> glyphs;
    QList<double> times;
};

// One CSV row per list; cells are JSON values (null is an empty field).
using StatsCsvRows = QList<QList<Json>>;
StatsCsvRows stats_csv_rows(const Json& focus_stats, const StatsTrend& trend);
// UTF-8 with a byte-order mark, CR LF after every row, RFC 4180 quoting.
// Text cells that a spreadsheet would run as a formula (starting with =, +,
// -, @, a tab or a carriage return) get a leading apostrophe.
QByteArray stats_csv_text(const StatsCsvRows& rows);
