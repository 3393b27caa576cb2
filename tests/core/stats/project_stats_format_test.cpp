/*
 * Tests the stats formatting helpers: plain and localized values, h:m:s durations, one-line dict
 * blocks, user names, trend day ranges with day bounds, and the CSV export with its quoting and
 * formula guard.
 */
#include "support/qt_printers.h"
#include "core/focus/focus_status.h"
#include "core/stats/project_stats_format.h"
#include "utils/i18n.h"

#include <gtest/gtest.h>

TEST(ProjectStatsFormat, ValuesDurationsAndSummaryLines)
{
    const std::pair<Json, const char*> plain[] = {
        {Json(12), "12"}, {Json(12.5), "12.5"}, {Json(12.0), "12.0"}, {Json("n/a"), "n/a"}, {Json(), "0"}};
    for (const auto& [value, expected] : plain) {
        EXPECT_EQ(stats_plain_value(value), QString::fromLatin1(expected)) << value.dump();
    }
    const std::pair<Json, const char*> durations[] = {
        {Json(3725.9), "01:02:05"}, {Json(360000), "100:00:00"}, {Json(59), "00:00:59"},
        {Json(3600), "01:00:00"},   {Json(-5), "00:00:00"},      {Json("soon"), "00:00:00"},
        {Json("90"), "00:01:30"},
    };
    for (const auto& [value, expected] : durations) {
        EXPECT_EQ(stats_format_hms(value), QString::fromLatin1(expected)) << value.dump();
    }

    EXPECT_EQ(stats_format_dict_block(QStringLiteral("By status"), Json::object(), false),
              QStringLiteral("By status: -"));
    // Keys come out sorted, so DONE precedes DRAFT.
    EXPECT_EQ(stats_format_dict_block(QStringLiteral("By status"), Json{{"DRAFT", 1}, {"DONE", 2}}, false),
              QStringLiteral("By status: DONE: 2, DRAFT: 1"));
    // Shown, the statuses read as words.
    EXPECT_EQ(stats_format_dict_block(QStringLiteral("By status"), Json{{"IN_PROGRESS", 1}, {"DONE", 2}}, false,
                                      &focus_status_label),
              QStringLiteral("By status: Done: 2, In progress: 1"));
    // With the flag set, numeric keys come first in numeric order (1, 2, 10), then text keys.
    EXPECT_EQ(stats_format_dict_block(QStringLiteral("By priority"),
                                      Json{{"high", 4}, {"10", 1}, {"2", 3}, {"low", 5}, {"1", 2}}, true),
              QStringLiteral("By priority: 1: 2, 2: 3, 10: 1, high: 4, low: 5"));

    // An empty label falls back to user_id; with neither, the name is "unknown".
    EXPECT_EQ(stats_user_name(Json{{"label", ""}, {"user_id", "u7"}}), QStringLiteral("u7"));
    EXPECT_EQ(stats_user_name(Json{{"label", nullptr}}), QStringLiteral("unknown"));
}

// The cards write a fraction's point as the interface language does.
TEST(ProjectStatsFormat, CardValuesUseTheInterfaceLanguagesDecimalPoint)
{
    struct Case {
        const char* locale;
        Json value;
        const char* shown;
    };
    const Case cases[] = {
        {"en_US", Json(12.5), "12.5"}, {"ru_RU", Json(12.5), "12,5"}, {"ru_RU", Json(12.0), "12,0"},
        {"ru_RU", Json(1234), "1234"}, {"ru_RU", Json("1.5"), "1.5"}, {"ru_RU", Json(), "0"},
    };
    for (const Case& c : cases) {
        i18n().set_language(QString::fromLatin1(c.locale));
        EXPECT_EQ(stats_display_value(c.value), QString::fromUtf8(c.shown)) << c.locale << " " << c.value.dump();
    }
    // Restores English so later tests see the default decimal point.
    i18n().set_language(QStringLiteral("en_US"));
}

TEST(ProjectStatsFormat, TrendDaysAreTheLastSevenOfTheRange)
{
    const QDate to(2024, 5, 8);
    struct Case {
        QDate from;
        QDate to;
        int count;
        QDate first;
    };
    // At most seven days, ending at the later of the two dates; a shorter range gives one day per
    // date.
    const Case cases[] = {
        {to.addDays(-7), to, 7, to.addDays(-6)},  // the default eight-day range
        {to.addDays(-29), to, 7, to.addDays(-6)}, // thirty days
        {to, to, 1, to},                          // one day
        {to, to.addDays(-2), 3, to.addDays(-2)},  // reversed: taken the right way round
    };
    for (const Case& c : cases) {
        const QList<QDate> days = stats_trend_days(c.from, c.to);
        ASSERT_EQ(days.size(), c.count) << c.from.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(days.first(), c.first);
        EXPECT_EQ(days.last(), std::max(c.from, c.to));
    }
    // Bounds are local ISO times; the end carries six fractional digits.
    EXPECT_EQ(stats_day_start(to), QStringLiteral("2024-05-08T00:00:00"));
    EXPECT_EQ(stats_day_end(to), QStringLiteral("2024-05-08T23:59:59.999999"));
}

TEST(ProjectStatsFormat, CsvLayoutQuotingAndFormulaGuard)
{
    const Json stats = {
        {"focuses_total", 3},
        {"glyphs_spent_total", 12.5},
        {"rework_rate_percent", nullptr},
        {"by_status", {{"DONE", 2}, {"=cmd|' /C calc'!A0", 1}}},
        {"by_priority", {{"3", 3}}},
        {"by_user",
         Json::array({{{"label", "Lovelace, Ada"}, {"focuses_total", 2}, {"ostrel_net_lines_total", -4}},
                      {{"label", "@admin \"root\""}},
                      {{"user_id", nullptr}}})},
    };
    StatsTrend trend{{QStringLiteral("05-07"), QStringLiteral("05-08")}, {0.0, 12.5}, {60.0, 0.0}};
    const QByteArray csv = stats_csv_text(stats_csv_rows(stats, trend));
    // The text starts with the three-byte UTF-8 byte order mark, and lines end in CRLF.
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(csv.mid(3));
    ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));

    EXPECT_EQ(lines[0], QStringLiteral("section,metric,value"));
    EXPECT_EQ(lines[1], QStringLiteral("overview,focuses_total,3"));
    // Metrics missing from stats read 0.
    EXPECT_EQ(lines[2], QStringLiteral("overview,focuses_open,0")); // missing reads 0
    EXPECT_EQ(lines[6], QStringLiteral("overview,glyphs_spent_total,12.5"));
    EXPECT_EQ(lines[8], QStringLiteral("overview,rework_rate_percent,")); // null is an empty field
    EXPECT_EQ(lines[17], QStringLiteral("by_status,DONE,2"));
    // A text cell starting with '=' gets a leading apostrophe.
    EXPECT_EQ(lines[18], QStringLiteral("by_status,'=cmd|' /C calc'!A0,1"));
    EXPECT_EQ(lines[19], QStringLiteral("by_priority,3,3"));
    EXPECT_EQ(lines[20], QString());
    EXPECT_EQ(lines[21], QStringLiteral("by_user,user,focuses_total,focuses_open,focuses_closed,glyphs_spent_total,"
                                        "ostrel_time_seconds_total,ostrel_added_lines_total,ostrel_deleted_lines_total,"
                                        "ostrel_net_lines_total,ostrel_owned_lines_total"));
    // A comma forces quotes.
    EXPECT_EQ(lines[22], QStringLiteral("by_user,\"Lovelace, Ada\",2,0,0,0,0,0,0,-4,0")); // numbers are never guarded
    // '@' is guarded too, then the cell is quoted because it holds quotes, and the inner quotes
    // are doubled.
    EXPECT_EQ(lines[23], QStringLiteral("by_user,\"'@admin \"\"root\"\"\",0,0,0,0,0,0,0,0,0"));
    EXPECT_EQ(lines[24], QStringLiteral("by_user,unknown,0,0,0,0,0,0,0,0,0"));
    EXPECT_EQ(lines[25], QString());
    EXPECT_EQ(lines[26], QStringLiteral("trend,date,glyphs_spent_total,ostrel_time_seconds_total"));
    // Trend values keep one decimal.
    EXPECT_EQ(lines[27], QStringLiteral("trend,05-07,0.0,60.0"));
    EXPECT_EQ(lines[28], QStringLiteral("trend,05-08,12.5,0.0"));
    EXPECT_EQ(lines.size(), 29);
    // A blank line separates each pair of sections.
    EXPECT_EQ(lines.count(QString()), 2);
}
