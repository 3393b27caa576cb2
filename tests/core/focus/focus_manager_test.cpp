/*
 * Tests FocusManager against a fake server and a hand-fired timer, and tests the free helpers that
 * normalise focus statuses, list items and the active summary. FakeFocusServer builds
 * FocusServerCalls whose coroutine lambdas log each call as a string and reply from in-memory
 * data. The fixture gives these and a FakeTimer to the manager and keeps a raw pointer to fire the
 * timer. Tests drive the manager with QCoro::waitFor or by polling the event loop with QTRY, then
 * compare the logged calls. The lambdas capture the fake server, and server_ is declared before
 * focus_, so the manager is destroyed first.
 */
#include "core/focus/focus_manager.h"
#include "core/focus/focus_status.h"

#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The automatic refresh's countdown, fired by hand.
class FakeTimer : public FocusRefreshTimer {
public:
    // Counting starts lets a test tell a restart apart from a timer that was simply left running.
    void start() override
    {
        active = true;
        ++starts;
    }
    void stop() override { active = false; }
    bool is_active() const override { return active; }
    // Clears active before on_timeout, as a single-shot timer does on expiry, so the timer is only
    // active again if the manager restarts it.
    void fire()
    {
        active = false;
        on_timeout();
    }

    bool active = false;
    int starts = 0;
};

Json focus_item(const std::string& id, const std::string& project = "p1")
{
    return {{"id", id}, {"project_id", project}, {"title", "T" + id}, {"plan_text", ""}, {"is_active", false}};
}

// Pages of focuses per offset; records every call.
struct FakeFocusServer {
    // One entry per call, for example "list p1 50/25" for offset 50 and limit 25.
    QStringList calls;
    // offset -> reply of the list call
    QMap<int, Json> pages;
    std::optional<Json> summary;
    bool list_fails = false;

    FocusServerCalls calls_for()
    {
        FocusServerCalls server;
        // The call is logged before the list_fails check, so a failing list still shows in calls.
        server.focus_list = [this](QString project_id, FocusListOptions options) -> QCoro::Task<Json> {
            calls << QStringLiteral("list %1 %2/%3").arg(project_id).arg(options.offset).arg(options.limit);
            if (list_fails) {
                throw std::runtime_error("list down");
            }
            // An offset with no prepared page gets an empty page with total 0.
            co_return pages.value(options.offset, Json{{"focuses", Json::array()}, {"total", 0}});
        };
        server.focus_active_summary = [this](QString project_id) -> QCoro::Task<std::optional<Json>> {
            calls << QStringLiteral("active ") + project_id;
            co_return std::optional<Json>(summary); // a copy: return_value moves from lvalues
        };
        server.focus_create = [this](FocusCreateRequest request) -> QCoro::Task<Json> {
            calls << QStringLiteral("create ") + request.project_id;
            co_return Json{{"id", "new"}};
        };
        server.focus_update = [this](FocusUpdateRequest) -> QCoro::Task<Json> {
            calls << QStringLiteral("update");
            co_return Json::object();
        };
        server.focus_set_active = [this](Json id, QString) -> QCoro::Task<Json> {
            // The id is logged as dumped JSON, so the number 99 logs as "select 99".
            calls << QStringLiteral("select ") + toQString(id.dump());
            // The reply names "from-reply" as its project; the actions test shows the manager
            // refreshing that project afterwards.
            co_return Json{{"project_id", "from-reply"}};
        };
        server.focus_deactivate = [this](Json) -> QCoro::Task<Json> {
            calls << QStringLiteral("deactivate");
            co_return Json::object();
        };
        server.focus_reopen = [this](Json, QString) -> QCoro::Task<Json> {
            calls << QStringLiteral("reopen");
            co_return Json::object();
        };
        server.focus_archive = [this](Json) -> QCoro::Task<Json> {
            calls << QStringLiteral("archive");
            co_return Json::object();
        };
        return server;
    }
};

class FocusManagerTest : public ::testing::Test {
protected:
    FocusManagerTest()
    {
        // The manager takes ownership of the timer; the raw pointer stays valid as long as focus_
        // lives.
        auto timer = std::make_unique<FakeTimer>();
        timer_ = timer.get();
        focus_ = std::make_unique<FocusManager>(server_.calls_for(), std::move(timer));
    }

    int list_calls() const { return server_.calls.filter(QStringLiteral("list ")).size(); }
    // The calls with the two refreshes after the first put in order: they
    // run side by side.
    QStringList calls_in_order() const
    {
        // Example: {"archive", "list p1 0/25", "active p1"} becomes {"archive", "active p1", "list
        // p1 0/25"}; only the first call keeps its place.
        QStringList calls = server_.calls;
        if (calls.size() > 1) {
            std::sort(calls.begin() + 1, calls.end());
        }
        return calls;
    }

    FakeFocusServer server_;
    FakeTimer* timer_ = nullptr;
    std::unique_ptr<FocusManager> focus_;
};

} // namespace

TEST(FocusStatus, ClosedStatusesInAnySpelling)
{
    // Case and trailing spaces do not matter, and both spellings "canceled" and "CANCELLED" count
    // as closed.
    for (const char* closed : {"Done", "closed", "resolved", "canceled", "CANCELLED", "done "}) {
        EXPECT_TRUE(is_closed_focus_status(QString::fromLatin1(closed))) << closed;
    }
    for (const char* open : {"VERIFY", "in progress", ""}) {
        EXPECT_FALSE(is_closed_focus_status(QString::fromLatin1(open))) << open;
    }
    // Trimmed, upper-cased, with spaces turned into underscores; no status gives an empty string.
    EXPECT_EQ(normalize_focus_status(QStringLiteral(" in progress ")), QStringLiteral("IN_PROGRESS"));
    EXPECT_EQ(normalize_focus_status(std::nullopt), QString());
}

TEST(FocusEntryTest, ListItemsAreReadLeniently)
{
    struct Case {
        const char* name;
        Json item;
        QString assignee;
        qint64 added_rows;
        std::pair<int, int> progress;
    };
    // Two of three steps done gives progress {2, 3}.
    const Json three_steps = {{"steps", {{{"is_done", true}}, {{"is_done", true}}, {{"is_done", false}}}}};
    // The cases show the fallbacks: an empty label defers to the other key; an id alone shows "…"
    // and its last six characters ("user-1234567890" gives "…567890"); new_rows_count fills added
    // rows unless added_rows_count is present, even as null; in plan text a "[DONE]" line is done
    // and blank lines are skipped, giving {1, 2}.
    const QList<Case> cases = {
        {"empty label falls back to the other key",
         {{"assigned_user_label", ""}, {"assignee_label", "Ann"}}, "Ann", 0, {0, 0}},
        {"only an assignee id", {{"assigned_user_id", "user-1234567890"}}, QStringLiteral("…567890"), 0, {0, 0}},
        {"no assignee", Json::object(), QStringLiteral("—"), 0, {0, 0}},
        {"added rows from new rows", {{"new_rows_count", 12}}, QStringLiteral("—"), 12, {0, 0}},
        {"added rows null", {{"new_rows_count", 12}, {"added_rows_count", nullptr}}, QStringLiteral("—"), 0, {0, 0}},
        {"structured steps", {{"plan_structure", three_steps}}, QStringLiteral("—"), 0, {2, 3}},
        {"plan text steps", {{"plan_text", "[DONE] one\n  plain\n   \n"}}, QStringLiteral("—"), 0, {1, 2}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const FocusEntry entry = FocusEntry::from_json(item.item);
        EXPECT_EQ(entry.assignee_display(), item.assignee);
        EXPECT_EQ(entry.added_rows_count, item.added_rows);
        EXPECT_EQ(entry.progress(), item.progress);
    }
    // Numbers are read leniently: null priority gives 3, the string "7" gives 7, 9.9 seconds
    // truncates to 9; a string that is not a number throws.
    const FocusEntry counts =
        FocusEntry::from_json({{"priority", nullptr}, {"messages_count", "7"}, {"glyphs_spent", 2.5},
                               {"total_time_seconds", 9.9}, {"status", "DONE"}});
    EXPECT_EQ(counts.priority, 3);
    EXPECT_EQ(counts.messages_count, 7);
    EXPECT_EQ(counts.total_time_seconds, 9);
    EXPECT_EQ(counts.glyphs_spent, 2.5);
    EXPECT_THROW(FocusEntry::from_json({{"messages_count", "many"}}), std::runtime_error);
}

TEST(FocusSummary, TheSummaryMapHasItsKeysInOrderWithDefaults)
{
    // Both no value and an empty object give no summary.
    EXPECT_FALSE(normalize_active_summary(std::nullopt));
    EXPECT_FALSE(normalize_active_summary(Json::object()));
    const std::optional<Json> summary = normalize_active_summary(Json{
        {"id", "f1"},
        {"assigned_user_label", "Bob"},
        {"plan_steps", {{{"text", "step"}, {"subtasks", {{{"text", "sub"}}}}}}},
        {"new_rows_count", 4},
    });
    ASSERT_TRUE(summary);
    QStringList keys;
    for (const auto& [key, value] : summary->items()) {
        keys << QString::fromStdString(key);
    }
    // Every key appears, in this fixed order, even when the input lacks it.
    EXPECT_EQ(keys, (QStringList{"id", "project_id", "created_by_user_id", "assigned_user_id", "assignee_label",
                                 "title", "description", "status", "is_default", "plan_text", "plan_preview",
                                 "plan_steps", "plan_structure", "active_step_subtasks", "completed_steps",
                                 "total_steps", "progress_percent", "updated_at", "priority", "total_time_seconds",
                                 "glyphs_spent", "messages_count", "changed_files_count", "new_rows_count",
                                 "added_rows_count", "deleted_rows_count"}));
    EXPECT_EQ((*summary)["assignee_label"], "Bob");
    EXPECT_EQ((*summary)["status"], "DRAFT");
    EXPECT_EQ((*summary)["plan_structure"].dump(), R"({"version":1,"steps":[]})");
    EXPECT_EQ((*summary)["plan_steps"][0].dump(),
              R"({"id":null,"text":"step","status":"TODO","is_done":false,"subtasks":)"
              R"([{"id":null,"text":"sub","status":"WAITING","is_done":false,"created_at":null}]})");
    EXPECT_EQ((*summary)["added_rows_count"], 4);
}

TEST_F(FocusManagerTest, AnEmptyPageBeyondTheEndIsFetchedAgainAtTheLastPage)
{
    // With 30 items and pages of 25, offset 50 lies past the end; the last page starts at 25 and
    // holds item 26 to 30.
    server_.pages[50] = {{"focuses", Json::array()}, {"total", 30}};
    server_.pages[25] = {{"focuses", {focus_item("f26")}}, {"total", 30}, {"offset", 25}, {"limit", 25}};
    // No limit is passed, and the logged calls show the default 25.
    focus_->set_list_options(QStringLiteral("p1"), QStringLiteral("mine"), QStringLiteral("all"), {}, 50);
    QList<QString> updates;
    QObject::connect(focus_.get(), &FocusManager::focus_list_updated,
                     [&](const QString& project, const QList<FocusEntry>& focuses) {
                         updates << project + QStringLiteral(":") + QString::number(focuses.size());
                     });

    const QList<FocusEntry> page = QCoro::waitFor(focus_->refresh_focuses(QStringLiteral("p1")));
    EXPECT_EQ(server_.calls, (QStringList{"list p1 50/25", "list p1 25/25"}));
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(focus_->get_list_options(QStringLiteral("p1")).offset, 25); // the correction is kept
    EXPECT_EQ(focus_->get_focus_list_meta(QStringLiteral("p1")), (FocusListMeta{30, 25, 25}));
    // Only the corrected page is announced; the empty page beyond the end emits no signal.
    EXPECT_EQ(updates, QList<QString>{QStringLiteral("p1:1")});

    // With nothing at all there is nothing to correct.
    server_.calls.clear();
    server_.pages.clear();
    // With total 0 the empty page is final, so no second fetch is made.
    focus_->set_list_options(QStringLiteral("p2"), QStringLiteral("mine"), QStringLiteral("all"), {}, 50);
    EXPECT_TRUE(QCoro::waitFor(focus_->refresh_focuses(QStringLiteral("p2"))).isEmpty());
    EXPECT_EQ(server_.calls, QStringList{"list p2 50/25"});
}

TEST_F(FocusManagerTest, ListOptionsAreClampedAndTrimmed)
{
    struct Case {
        int offset;
        int limit;
        QString search;
        FocusListOptions stored;
    };
    // The limit is clamped to 1..100, a negative offset becomes 0 and the search is trimmed.
    const QList<Case> cases = {
        {0, 0, {}, {"mine", "all", {}, 0, 1}},
        {0, 500, {}, {"mine", "all", {}, 0, 100}},
        {-5, 25, {}, {"mine", "all", {}, 0, 25}},
        {10, 25, QStringLiteral("  fix bug "), {"mine", "all", "fix bug", 10, 25}},
    };
    for (const Case& item : cases) {
        focus_->set_list_options(QStringLiteral("p"), QStringLiteral("mine"), QStringLiteral("all"), item.search,
                                 item.offset, item.limit);
        EXPECT_EQ(focus_->get_list_options(QStringLiteral("p")), item.stored);
    }
    // With the limit omitted the default 25 returns; the 25 stored by the last case does not carry
    // over.
    focus_->set_list_options(QStringLiteral("p"), QStringLiteral("all"), QStringLiteral("open"), {}, 0);
    EXPECT_EQ(focus_->get_list_options(QStringLiteral("p")).limit, 25);
}

TEST_F(FocusManagerTest, NoActiveFocusGivesNoneWithTheSignal)
{
    // The outer optional shows whether the signal fired; the inner one is empty when there is no
    // active focus.
    std::optional<std::optional<Json>> seen;
    QObject::connect(focus_.get(), &FocusManager::focus_active_updated,
                     [&](const QString&, const std::optional<Json>& summary) { seen = summary; });
    server_.summary = std::nullopt;
    EXPECT_FALSE(QCoro::waitFor(focus_->refresh_active_summary(QStringLiteral("p1"))));
    ASSERT_TRUE(seen);
    EXPECT_FALSE(*seen);
    EXPECT_FALSE(focus_->get_active_summary(QStringLiteral("p1")));
}

TEST_F(FocusManagerTest, ImmediateRefreshesOnlyForTheProjectOnScreenAndUnforcedOnesMerge)
{
    // Only p1 is on screen, so the p2 trigger does nothing, and the three unforced p1 triggers
    // merge into one list call and one summary call.
    focus_->set_active_project(QStringLiteral("p1"));
    focus_->trigger_immediate_refresh(QStringLiteral("p2"));
    focus_->trigger_immediate_refresh(QStringLiteral("p1"));
    focus_->trigger_immediate_refresh(QStringLiteral("p1"));
    QTRY_COMPARE(list_calls(), 1);
    QTRY_COMPARE(server_.calls.filter(QStringLiteral("active p1")).size(), 1);
    // Merged: no second refresh comes, however long one waits for it.
    EXPECT_FALSE(QTest::qWaitFor([&] { return list_calls() > 1; }, 300));

    // Forced triggers are not merged: each one runs, making 1 + 2 = 3 list calls.
    focus_->trigger_immediate_refresh(QStringLiteral("p1"), true);
    focus_->trigger_immediate_refresh(QStringLiteral("p1"), true);
    QTRY_COMPARE(list_calls(), 3);
    EXPECT_FALSE(QTest::qWaitFor([&] { return list_calls() > 3; }, 300));
    EXPECT_TRUE(server_.calls.filter(QStringLiteral("p2")).isEmpty());
}

TEST_F(FocusManagerTest, PausesHoldTheTimerOffAndResumesRestartIt)
{
    focus_->set_active_project(QStringLiteral("p1"));
    EXPECT_TRUE(timer_->active);

    // A pause for the project on screen stops the timer and raises the depth to 1.
    focus_->pause_auto_refresh(QStringLiteral("p1"));
    EXPECT_FALSE(timer_->active);
    EXPECT_EQ(focus_->auto_refresh_pause_depth(), 1);
    focus_->resume_auto_refresh(QStringLiteral("p1"));
    EXPECT_EQ(focus_->auto_refresh_pause_depth(), 0);
    EXPECT_TRUE(timer_->active); // the next refresh comes 60 s after the resume

    // Another project's pause and resume leave the timer alone.
    const int starts = timer_->starts;
    focus_->pause_auto_refresh(QStringLiteral("p2"));
    EXPECT_TRUE(timer_->active);
    focus_->resume_auto_refresh(QStringLiteral("p2"));
    EXPECT_EQ(timer_->starts, starts);

    // A resume without a pause never goes below zero.
    focus_->resume_auto_refresh(QStringLiteral("p1"));
    // A resume with no project resumes a pause that names none.
    focus_->resume_auto_refresh();
    EXPECT_EQ(focus_->auto_refresh_pause_depth(), 0);

    // A tick during a pause refreshes nothing and leaves the timer off.
    focus_->pause_auto_refresh();
    timer_->fire();
    // Processing events lets any refresh the tick might have scheduled run before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(list_calls(), 0);
    EXPECT_FALSE(timer_->active);
    focus_->resume_auto_refresh();
    EXPECT_TRUE(timer_->active);

    // A tick without a pause refreshes the project on screen and restarts.
    timer_->fire();
    QTRY_COMPARE(list_calls(), 1);
    QTRY_VERIFY(timer_->active);
}

TEST_F(FocusManagerTest, AProjectSwitchDuringASendDoesNotLeaveTheRefreshOff)
{
    // The pause for p1 outlives the switch to p2; its resume must still clear it, so the timer
    // runs again once p1 is back on screen.
    focus_->set_active_project(QStringLiteral("p1"));
    focus_->pause_auto_refresh(QStringLiteral("p1")); // a send for p1 starts
    focus_->set_active_project(QStringLiteral("p2")); // the user switches away
    focus_->resume_auto_refresh(QStringLiteral("p1")); // the send ends
    focus_->set_active_project(QStringLiteral("p1")); // and back

    EXPECT_EQ(focus_->auto_refresh_pause_depth(), 0);
    timer_->fire();
    QTRY_COMPARE(server_.calls.filter(QStringLiteral("list p1")).size(), 1);
    QTRY_VERIFY(timer_->active);

    // A send still running for the project brought back on screen keeps
    // holding it until its own resume.
    focus_->pause_auto_refresh(QStringLiteral("p1"));
    focus_->set_active_project(QStringLiteral("p2"));
    focus_->set_active_project(QStringLiteral("p1"));
    // Bringing p1 back counts its still-open pause again.
    EXPECT_EQ(focus_->auto_refresh_pause_depth(), 1);
    timer_->fire();
    QCoreApplication::processEvents();
    EXPECT_FALSE(timer_->active);
    focus_->resume_auto_refresh(QStringLiteral("p1"));
    EXPECT_TRUE(timer_->active);
}

TEST_F(FocusManagerTest, ActionsRefreshTheFocusProject)
{
    // Seeding the cache tells the manager that focus 7 belongs to p1.
    server_.pages[0] = {{"focuses", {focus_item("7", "p1")}}, {"total", 1}};
    QCoro::waitFor(focus_->refresh_focuses(QStringLiteral("p1")));
    server_.calls.clear();

    // After archiving, the manager refreshes the cached project p1: its summary and its first
    // page.
    QCoro::waitFor(focus_->archive(Json("7")));
    EXPECT_EQ(calls_in_order(), (QStringList{"archive", "active p1", "list p1 0/25"}));

    server_.calls.clear();
    QCoro::waitFor(focus_->set_active(Json(99)));
    EXPECT_EQ(calls_in_order(), (QStringList{"select 99", "active from-reply", "list from-reply 0/25"}));

    server_.calls.clear();
    // An id not in any cached list has no known project, so nothing is refreshed.
    QCoro::waitFor(focus_->deactivate(Json("unknown")));
    EXPECT_EQ(server_.calls, QStringList{"deactivate"});

    server_.calls.clear();
    FocusCreateRequest create;
    create.project_id = QStringLiteral("p3");
    // A created focus refreshes the project named in the request.
    QCoro::waitFor(focus_->create_focus(create));
    EXPECT_EQ(calls_in_order(), (QStringList{"create p3", "active p3", "list p3 0/25"}));
}

TEST_F(FocusManagerTest, AFailedListRefreshKeepsTheCacheAndTheSummaryStillLands)
{
    server_.pages[0] = {{"focuses", {focus_item("1")}}, {"total", 1}};
    QCoro::waitFor(focus_->refresh_focuses(QStringLiteral("p1")));
    server_.list_fails = true;
    server_.summary = Json{{"id", "1"}};
    bool failed = false;
    // The wrapping coroutine catches the error so waitFor returns normally; refresh_all rethrows
    // the list failure after the summary has landed.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await focus_->refresh_all(QStringLiteral("p1"));
        } catch (const std::runtime_error&) {
            failed = true;
        }
    }());
    EXPECT_TRUE(failed);
    EXPECT_EQ(focus_->get_focuses(QStringLiteral("p1")).size(), 1);
    EXPECT_TRUE(focus_->get_active_summary(QStringLiteral("p1")));
}
