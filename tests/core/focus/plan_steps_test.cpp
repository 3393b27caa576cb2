/*
 * Tests prepare_plan_steps, which turns a plan's step records plus a separate list of transient
 * subtasks into rows carrying text, a status code and a display state, and
 * normalize_active_summary, which fills in defaults for a stored summary. The two helpers build
 * step records and reduce the result to its states, so most cases compare one whole row as a
 * single list. The cases pin which step becomes active, how text and status fall back, and how
 * subtasks are merged and stripped of their step's prefix.
 */
#include "support/qt_printers.h"
#include "core/focus/focus_manager.h"
#include "core/focus/plan_steps.h"

#include <gtest/gtest.h>

namespace {

// Builds one step with the four keys these tests vary; subtasks default to an empty array, so a
// step without them renders no subtasks.
Json step(const char* text, Json status, bool done, Json subtasks = Json::array())
{
    return {{"text", text}, {"status", std::move(status)}, {"is_done", done}, {"subtasks", std::move(subtasks)}};
}

// Keeps only each row's state, in order, so a case can state its expected row as one list such as
// {"done", "current", "pending"}.
QStringList states(const QList<StepRenderData>& steps)
{
    QStringList result;
    for (const StepRenderData& data : steps) {
        result << data.state;
    }
    return result;
}

} // namespace

TEST(PlanSteps, StatesFollowTheActiveStep)
{
    struct Case {
        const char* name;
        Json steps;
        QStringList expected;
    };
    const Case cases[] = {
        {"first open step is current",
         Json::array({step("a", "DONE", true), step("b", "TODO", false), step("c", "TODO", false)}),
         {"done", "current", "pending"}},
        {"a verify step wins over an earlier open one",
         Json::array({step("a", "TODO", false), step("b", "VERIFY", false)}),
         {"pending", "verify"}},
        {"verify in any case and spacing", Json::array({step("a", " verify ", false)}), {"verify"}},
        {"all done", Json::array({step("a", "DONE", true), step("b", "DONE", true)}), {"done", "done"}},
        {"a done verify step shows done and nothing is current",
         Json::array({step("a", "VERIFY", true), step("b", "TODO", false)}),
         {"done", "pending"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(states(prepare_plan_steps(c.steps, Json::array())), c.expected) << c.name;
    }
    // An empty plan yields no rows at all.
    EXPECT_TRUE(prepare_plan_steps(Json::array(), Json::array()).isEmpty());
}

TEST(PlanSteps, StatusCodesAndTextFallbacks)
{
    // Blank text falls back to "Untitled step"; a null or empty status both fall back to
    // "WAITING".
    const QList<StepRenderData> steps =
        prepare_plan_steps(Json::array({step("  ", nullptr, false), step("b", "", false), step("c", "in progress", false)}),
                           Json::array());
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[0].text, "Untitled step");
    EXPECT_EQ(steps[0].status, "WAITING");
    EXPECT_EQ(steps[1].status, "WAITING");
    EXPECT_EQ(steps[2].status, "IN PROGRESS"); // spaces stay: only trimmed and upper-cased

    // A step that arrives without a status holds the service's "TODO".
    const std::optional<Json> summary =
        normalize_active_summary(Json{{"id", "f"}, {"plan_steps", Json::array({Json{{"text", "x"}}})}});
    ASSERT_TRUE(summary);
    EXPECT_EQ(prepare_plan_steps((*summary)["plan_steps"], Json::array())[0].status, "TODO");
}

TEST(PlanSteps, OnlyTheActiveStepShowsSubtasksMergedWithTransientOnes)
{
    // s3 has blank text and is expected to disappear. s2 survives only as the transient "fix LINT
    // " that matched it, so three subtasks remain, in the transient list's order.
    const Json own = Json::array({
        {{"id", "s1"}, {"text", "Write tests"}, {"status", "IN_PROGRESS"}, {"is_done", false}},
        {{"id", "s2"}, {"text", "Fix lint"}, {"status", "TODO"}, {"is_done", false}},
        {{"id", "s3"}, {"text", "   "}, {"status", "TODO"}, {"is_done", false}},
    });
    const Json transient = Json::array({
        {{"id", "new"}, {"text", "Ask for review"}, {"status", "VERIFY"}, {"is_done", true}},
        {{"id", "s1"}, {"text", "Write more tests"}, {"status", ""}, {"is_done", true}},
        {{"text", "fix LINT "}, {"status", "WAITING"}, {"is_done", false}},
    });
    const QList<StepRenderData> steps = prepare_plan_steps(
        Json::array({step("Backend", "TODO", false, own), step("Later", "TODO", false, own)}), transient);
    ASSERT_EQ(steps.size(), 2);
    EXPECT_TRUE(steps[1].subtasks.isEmpty());
    const QList<SubtaskRenderData> expected = {
        {"Ask for review", "verify"}, // verify wins over done for subtasks
        {"Write more tests", "done"}, // matched by id; its empty status keeps the own one
        {"fix LINT", "pending"},      // matched by text, case-insensitively
    };
    EXPECT_EQ(steps[0].subtasks, expected);
}

TEST(PlanSteps, SubtaskTextsLoseTheirStepPrefix)
{
    const Json subtasks = Json::array({
        {{"text", "backend api - add pagination"}, {"status", "TODO"}},
        {{"text", "Backend API -   trim spaces"}, {"status", "TODO"}},
        {{"text", "unrelated - keep"}, {"status", "TODO"}},
    });
    // The step's text "Backend API::" is expected to act as a prefix without its trailing colons,
    // matched regardless of case. The " - " separator and any spaces after it go too, while a text
    // with another prefix is left unchanged.
    const QList<StepRenderData> steps =
        prepare_plan_steps(Json::array({step("Backend API::", "TODO", false, subtasks)}), Json::array());
    ASSERT_EQ(steps[0].subtasks.size(), 3);
    EXPECT_EQ(steps[0].subtasks[0].text, "add pagination");
    EXPECT_EQ(steps[0].subtasks[1].text, "trim spaces");
    EXPECT_EQ(steps[0].subtasks[2].text, "unrelated - keep");
}
