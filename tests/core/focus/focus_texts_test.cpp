/*
 * Checks the pure text formatters for focus list rows and the active-focus card by feeding JSON
 * through FocusEntry::from_json or straight into the summary helpers and comparing exact strings.
 * ScopedTimeZone pins the process time zone through TZ for one test, so local-time output does not
 * depend on the machine, and puts the previous value back at scope exit.
 */
#include "support/qt_printers.h"
#include "core/focus/focus_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Runs the test body in a fixed local time zone.
class ScopedTimeZone {
public:
    // tzset makes the C library read the new TZ at once; otherwise local-time conversions could
    // keep the old zone.
    explicit ScopedTimeZone(const char* zone) : previous_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        // qgetenv gives an empty array when TZ was unset, so an empty saved value means unset it
        // again.
        if (previous_.isEmpty()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", previous_);
        }
        tzset();
    }

private:
    QByteArray previous_;
};

FocusEntry entry_with(const Json& fields)
{
    // Gives every entry an id and title; update() overwrites or adds the test's own fields.
    Json item = {{"id", "1"}, {"title", "T"}};
    item.update(fields);
    return FocusEntry::from_json(item);
}

} // namespace

TEST(FocusTexts, StatusOfAListRow)
{
    struct Case {
        Json fields;
        const char* expected;
    };
    // Underscores become spaces, "canceled" shows as CANCELLED, an empty status is DRAFT, an
    // active focus gets the "ACTIVE · " prefix, and is_default replaces the status text entirely.
    const Case cases[] = {
        {{{"status", "in_progress"}}, "IN PROGRESS"},
        {{{"status", "in_progress"}, {"is_active", true}}, "ACTIVE · IN PROGRESS"},
        {{{"status", "canceled"}}, "CANCELLED"},
        {{{"status", "on_hold"}}, "ON HOLD"},
        {{{"status", ""}}, "DRAFT"},
        {{{"status", "DONE"}, {"is_default", true}}, "AUTOMATIC ACCOUNTING"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(focus_status_text(entry_with(c.fields)), QString::fromUtf8(c.expected)) << c.fields.dump();
    }
}

TEST(FocusTexts, UpdatedTimesAreShownInLocalTime)
{
    ScopedTimeZone zone("Asia/Kolkata"); // UTC+05:30 all year
    struct Case {
        Json fields;
        const char* expected;
    };
    // Traced at +05:30: 10:00Z shows 15:30; 10:00+02:00 is 08:00Z and shows 13:30; no zone counts
    // as UTC; a bare date is midnight UTC and shows 05:30; a blank updated_at falls back to
    // created_at, and 23:00Z on 31.12 becomes 04:30 on 01.01; text that cannot be parsed shows as
    // it is.
    const Case cases[] = {
        {{{"updated_at", "2024-05-01T10:00:00Z"}}, "Updated 01.05 15:30"},
        {{{"updated_at", "2024-05-01T10:00:00.123456Z"}}, "Updated 01.05 15:30"},
        {{{"updated_at", "2024-05-01T10:00:00+02:00"}}, "Updated 01.05 13:30"},
        {{{"updated_at", "2024-05-01T10:00:00"}}, "Updated 01.05 15:30"}, // no zone: the server's UTC
        {{{"updated_at", "2024-05-01"}}, "Updated 01.05 05:30"},
        {{{"updated_at", "  "}, {"created_at", "2024-12-31T23:00:00Z"}}, "Updated 01.01 04:30"},
        {{{"updated_at", "yesterday"}}, "yesterday"},
        {Json::object(), "No updates yet"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(focus_updated_text(entry_with(c.fields)), QString::fromUtf8(c.expected)) << c.fields.dump();
    }
}

TEST(FocusTexts, SubtitleMetricsAndProgressOfARow)
{
    ScopedTimeZone zone("UTC");
    const FocusEntry assigned = entry_with({{"updated_at", "2024-05-01T10:00:00Z"},
                                            {"assigned_user_label", "ada@example.com"},
                                            {"glyphs_spent", 1234.5},
                                            {"total_time_seconds", 3725},
                                            {"plan_text", "[done] a\n\n b \n[DONE] c"}});
    // The " · for " part appears only when an assignee is set.
    EXPECT_EQ(focus_subtitle_text(assigned), QStringLiteral("Updated 01.05 10:00 · for ada@example.com"));
    // 1234.5 rounds to 1,235 with a thousands comma; 3725 s is 1 h 2 min 5 s.
    EXPECT_EQ(focus_metrics_text(assigned), QStringLiteral("Glyphs: 1,235 · Ostrel time: 01:02:05"));
    // "[done]" matches regardless of case and the blank line is skipped, so two of three lines are
    // done.
    EXPECT_EQ(focus_progress_text(assigned), QStringLiteral("2/3"));
    const FocusEntry nobody = entry_with({{"updated_at", "2024-05-01T10:00:00Z"}});
    EXPECT_EQ(nobody.assignee_display(), QStringLiteral("—"));
    EXPECT_EQ(focus_subtitle_text(nobody), QStringLiteral("Updated 01.05 10:00"));
    EXPECT_EQ(focus_progress_text(entry_with({{"plan_text", "  \n"}})), QStringLiteral("0/0"));

    // Hours appear only when nonzero, negatives show as zero, and 360000 s is shown as 100 hours
    // with no wrap.
    const std::pair<qint64, const char*> times[] = {{3725, "01:02:05"}, {65, "01:05"}, {0, "00:00"},
                                                    {-5, "00:00"},     {360000, "100:00:00"}};
    for (const auto& [seconds, expected] : times) {
        EXPECT_EQ(format_focus_time(seconds), QString::fromLatin1(expected)) << seconds;
    }
}

TEST(FocusTexts, ActiveCardProgressAndStatus)
{
    // Percent is clamped to 0..100 and truncated (66.9 gives 66); only null falls back to
    // completed over total, 1 of 3 giving 33 and total 0 giving 0, while an explicit 0 stays 0.
    const std::pair<Json, int> percents[] = {
        {{{"progress_percent", 150}}, 100},
        {{{"progress_percent", -5}}, 0},
        {{{"progress_percent", 66.9}}, 66},
        {{{"progress_percent", nullptr}, {"completed_steps", 1}, {"total_steps", 3}}, 33},
        {{{"progress_percent", nullptr}, {"completed_steps", 1}, {"total_steps", 0}}, 0},
        {{{"progress_percent", 0}, {"completed_steps", 1}, {"total_steps", 3}}, 0},
    };
    for (const auto& [summary, expected] : percents) {
        EXPECT_EQ(summary_progress_percent(summary), expected) << summary.dump();
    }
    // A status reads as words, never as its code.
    EXPECT_EQ(summary_status_text(QStringLiteral(" IN_PROGRESS "), false), QStringLiteral("In progress"));
    EXPECT_EQ(summary_status_text(QStringLiteral("in_progress"), true), QStringLiteral("In progress · VERIFY"));
    EXPECT_EQ(summary_status_text(QString(), true), QStringLiteral("VERIFY"));
    EXPECT_EQ(summary_status_text(QStringLiteral("ON_HOLD_LONG"), false), QStringLiteral("On hold long"));
}

TEST(FocusTexts, ActiveCardCostsAndPreview)
{
    // Under an hour only minutes show; zero or negative shows "0 h".
    const std::pair<qint64, const char*> times[] = {{0, "0 h"}, {-3, "0 h"}, {59, "0 min"}, {3600, "1 h 0 min"},
                                                    {3725, "1 h 2 min"}};
    for (const auto& [seconds, expected] : times) {
        EXPECT_EQ(cost_time_text(seconds), QString::fromLatin1(expected)) << seconds;
    }
    // Added rows fall back to new_rows_count; when neither count is above zero, "0 rows changed"
    // is shown.
    const std::pair<Json, const char*> rows[] = {
        {{{"added_rows_count", 5}, {"deleted_rows_count", 0}}, "+5 / -0 rows"},
        {{{"new_rows_count", 7}, {"deleted_rows_count", 2}}, "+7 / -2 rows"},
        {{{"added_rows_count", -4}, {"deleted_rows_count", -1}}, "0 rows changed"},
        {Json::object(), "0 rows changed"},
    };
    for (const auto& [summary, expected] : rows) {
        EXPECT_EQ(changed_rows_text(summary), QString::fromLatin1(expected)) << summary.dump();
    }

    const std::optional<QString> cut = plan_preview_text({{"plan_text", std::string(400, 'x')}});
    ASSERT_TRUE(cut);
    // 318 characters means 317 x's followed by a one-character ellipsis.
    EXPECT_EQ(cut->size(), 318);
    EXPECT_TRUE(cut->endsWith(QStringLiteral("x…")));
    // A non-empty preview is trimmed and preferred over plan_text; an empty one falls back to
    // plan_text, and with neither present there is no preview.
    EXPECT_EQ(plan_preview_text({{"plan_preview", "  short  "}, {"plan_text", "long"}}), QStringLiteral("short"));
    EXPECT_EQ(plan_preview_text({{"plan_preview", ""}, {"plan_text", "text"}}), QStringLiteral("text"));
    EXPECT_FALSE(plan_preview_text({{"plan_preview", nullptr}}));
}
