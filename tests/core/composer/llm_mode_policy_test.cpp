/*
 * Tests the language-model mode policy. Mode strings are trimmed and lowercased, and only known
 * modes survive. A plan mode read from a profile caps the saved mode, which is taken from the
 * store, then the plan, then the setting. The profile's usage record and glyph balance decide the
 * free-usage label.
 */
#include "core/composer/llm_mode_policy.h"

#include <gtest/gtest.h>

#include <optional>

using namespace llm_mode;

namespace {

// Gives a typed std::nullopt, so brace-built cases can mix QString values and "nothing" in
// std::optional<QString> fields.
std::optional<QString> none()
{
    return std::nullopt;
}

}  // namespace

TEST(LlmModePolicy, NormalisesOnlyTheFourModes)
{
    struct Case {
        std::optional<QString> input;
        std::optional<QString> expected;
    };
    // Normalising trims and lowercases ("AUTO" → "auto"); an unknown name, an empty string or no
    // value all give nothing.
    const Case cases[] = {
        {QStringLiteral(" Full "), QStringLiteral("full")}, {QStringLiteral("AUTO"), QStringLiteral("auto")},
        {QStringLiteral("free"), QStringLiteral("free")},   {QStringLiteral("pro"), none()},
        {QStringLiteral(""), none()},                       {none(), none()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize(c.input), c.expected) << c.input.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(LlmModePolicy, PlanModeCountsOnlyPlanValuesOfAPlanMap)
{
    struct Case {
        const char* profile;
        std::optional<QString> expected;
    };
    // Only a string under "plan.llm_mode" that names a plan mode counts; "auto", an unknown name,
    // a number, a non-object plan, an empty profile or an array profile all give nothing.
    const Case cases[] = {
        {R"({"plan": {"llm_mode": " Cheap "}})", QStringLiteral("cheap")},
        {R"({"plan": {"llm_mode": "full"}})", QStringLiteral("full")},
        {R"({"plan": {"llm_mode": "auto"}})", none()},
        {R"({"plan": {"llm_mode": "turbo"}})", none()},
        {R"({"plan": {"llm_mode": 2}})", none()},
        {R"({"plan": "full"})", none()},
        {R"({})", none()},
        {R"([1, 2])", none()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plan_mode(Json::parse(c.profile)), c.expected) << c.profile;
    }
}

TEST(LlmModePolicy, SavedModeFollowsStoreThenPlanThenSetting)
{
    struct Case {
        const char* name;
        bool has_project;
        std::optional<QString> stored;
        std::optional<QString> plan;
        bool auto_offered;
        QString setting;
        QString expected;
    };
    // Copied into QString locals so that the Case fields of type QString can be filled from them.
    const QString cheap = kCheap, full = kFull, free = kFree, autom = kAuto;
    // Example: stored "full" with plan "cheap" exceeds the plan, so "cheap" is saved. Stored
    // "auto" that is not offered falls to the plan, or to "cheap" when there is no plan. With no
    // project, the stored value is passed over, and an invalid setting falls back to "cheap".
    const Case cases[] = {
        {"stored within the plan", true, free, cheap, false, full, free},
        {"stored above the plan falls to the plan", true, full, cheap, false, free, cheap},
        {"stored without a plan", true, full, none(), false, free, full},
        {"auto stored and offered ignores the plan", true, autom, free, true, free, autom},
        {"auto stored, not offered, no plan", true, autom, none(), false, full, cheap},
        {"auto stored, not offered, plan known", true, autom, free, false, full, free},
        {"nothing stored takes the plan", true, none(), full, false, free, full},
        {"nothing stored, no plan, setting", true, none(), none(), false, full, full},
        {"no project with a plan ignores the setting", false, full, cheap, false, full, cheap},
        {"no project, setting auto while offered", false, none(), none(), true, autom, autom},
        {"no project, setting auto while not offered", false, none(), none(), false, autom, cheap},
        {"no project, invalid setting", false, none(), none(), false, QStringLiteral("turbo"), cheap},
        {"no project, setting normalised", false, none(), none(), false, QStringLiteral(" FREE "), free},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saved_mode(c.has_project, c.stored, c.plan, c.auto_offered, c.setting), c.expected) << c.name;
    }
}

TEST(LlmModePolicy, OnlyRankedModesAboveThePlanExceedIt)
{
    // Only a ranked mode above the plan exceeds it: "full" is above "cheap", while "free" and an
    // equal mode are not. "auto" never exceeds, and without a plan nothing does.
    EXPECT_TRUE(exceeds_plan(kFull, kCheap));
    EXPECT_FALSE(exceeds_plan(kFree, kCheap));
    EXPECT_FALSE(exceeds_plan(kCheap, kCheap));
    EXPECT_FALSE(exceeds_plan(kAuto, kFree));
    EXPECT_FALSE(exceeds_plan(kFull, std::nullopt));
}

TEST(LlmModePolicy, FreeUsageLabel)
{
    struct Case {
        const char* name;
        QString mode;
        const char* usage;
        double balance;
        QString expected;
    };
    // The percentage is remaining ÷ limit, rounded up and clamped: 50/200 → 25%, 0.5/100 → 1%,
    // 50/10 → 100%, −3/10 → 0%, and a zero limit → 0%. A missing or non-numeric limit, or a null
    // remaining, gives "∞". Numeric text counts as a number. The label stays empty for a
    // non-numeric remaining, a positive balance, another mode, or an empty or null record.
    const Case cases[] = {
        {"a quarter left", kFree, R"({"limit": 200, "remaining": 50})", 0, QStringLiteral("25%")},
        {"half a glyph rounds up", kFree, R"({"limit": 100, "remaining": 0.5})", 0, QStringLiteral("1%")},
        {"zero limit", kFree, R"({"limit": 0, "remaining": 5})", 0, QStringLiteral("0%")},
        {"more than the limit", kFree, R"({"limit": 10, "remaining": 50})", 0, QStringLiteral("100%")},
        {"negative remaining", kFree, R"({"limit": 10, "remaining": -3})", 0, QStringLiteral("0%")},
        {"no limit", kFree, R"({"remaining": 5})", 0, QStringLiteral("∞")},
        {"limit not a number", kFree, R"({"limit": "many", "remaining": 5})", 0, QStringLiteral("∞")},
        {"remaining null", kFree, R"({"limit": 10, "remaining": null})", 0, QStringLiteral("∞")},
        {"remaining not a number", kFree, R"({"limit": 10, "remaining": "x"})", 0, QString()},
        {"numeric text", kFree, R"({"limit": "200", "remaining": "50"})", 0, QStringLiteral("25%")},
        {"positive balance hides", kFree, R"({"limit": 200, "remaining": 50})", 3, QString()},
        {"other mode hides", kCheap, R"({"limit": 200, "remaining": 50})", 0, QString()},
        {"empty record hides", kFree, R"({})", 0, QString()},
        {"no record hides", kFree, "null", 0, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(free_usage_text(c.mode, Json::parse(c.usage), c.balance), c.expected) << c.name;
    }
}

TEST(LlmModePolicy, UsageRecordAndBalanceFromAProfile)
{
    // An empty free_glyph_usage falls through to free_message_usage, and a non-object value gives
    // null.
    EXPECT_EQ(usage_record(Json::parse(R"({"free_glyph_usage": {}, "free_message_usage": {"limit": 3}})")),
              Json::parse(R"({"limit": 3})"));
    EXPECT_EQ(usage_record(Json::parse(R"({"free_glyph_usage": {"limit": 1}})")), Json::parse(R"({"limit": 1})"));
    EXPECT_TRUE(usage_record(Json::parse(R"({"free_glyph_usage": 5})")).is_null());
    // The balance never goes below zero (−4 → 0), numeric text is parsed ("7" → 7), and other text
    // or null gives 0.
    EXPECT_EQ(glyph_balance(Json(12.5)), 12.5);
    EXPECT_EQ(glyph_balance(Json(-4)), 0.0);
    EXPECT_EQ(glyph_balance(Json("7")), 7.0);
    EXPECT_EQ(glyph_balance(Json("lots")), 0.0);
    EXPECT_EQ(glyph_balance(Json(nullptr)), 0.0);
}
