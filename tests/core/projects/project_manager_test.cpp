/*
 * Tests the ProjectManager singleton against FakeServer, which answers from fields the test sets
 * and logs each request as a short string. ScopedUserFolders holds the project_info.json settings
 * file, which stored() reads back. Each test gets the instance through manager(), which installs
 * the fake's calls. SetUp and TearDown clear the singleton and reset the logger, so no state
 * crosses tests. The gates let a test park a request mid-flight, change the manager (for example
 * by logging out with clear), and then release it.
 */
#include "core/projects/project_manager.h"
#include "support/project_records.h"
#include "support/scoped_user_folders.h"
#include "utils/async/async_event.h"
#include "utils/async/with_timeout.h"
#include "utils/logger.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A server that answers from fields the test sets and records every call.
struct FakeServer {
    // The projects list_projects returns, copied on each call.
    QList<ProjectModel> list;
    bool list_fails = false;
    // Ids whose fetch waits at the gate and then throws "not found". Any other id is answered with
    // just its id.
    QSet<QString> unknown_projects;
    Json features = Json::object();
    bool features_fail = false;
    QList<ProjectIndexSource> sources;
    // A log of requests in order: "list", "get <id>", "update <id>", "features", "sources <id>".
    QStringList calls;
    // The body of each update request, built by project_update_body, so tests can read the fields
    // that were sent.
    QList<Json> updates;
    // Runs before the list call can suspend, so a test can look at the manager while the request
    // is out.
    std::function<void()> during_list;
    // When set, the list call and the fetch of an unknown project wait for it.
    AsyncEvent* gate = nullptr;
    // When set, the feature flags wait for it.
    AsyncEvent* features_gate = nullptr;
    // Calls suspended at a gate.
    int waiting = 0;

    // The calls that wait are member coroutines, not lambda coroutines: the
    // manager keeps the lambdas, and a logout deletes them with it while
    // the wait goes on.
    QCoro::Task<QList<ProjectModel>> list_projects()
    {
        calls << QStringLiteral("list");
        if (during_list) {
            during_list();
        }
        co_await pass(gate);
        if (list_fails) {
            throw std::runtime_error("server down");
        }
        co_return QList<ProjectModel>(list); // a copy: return_value moves from lvalues
    }
    QCoro::Task<Json> get_project(QString id)
    {
        calls << QStringLiteral("get ") + id;
        if (unknown_projects.contains(id)) {
            co_await pass(gate);
            throw std::runtime_error("not found");
        }
        co_return Json{{"id", toStd(id)}};
    }
    QCoro::Task<Json> app_features()
    {
        calls << QStringLiteral("features");
        co_await pass(features_gate);
        if (features_fail) {
            throw std::runtime_error("no flags");
        }
        co_return Json(features);
    }
    QCoro::Task<> pass(AsyncEvent* at)
    {
        // A null gate passes at once. waiting counts the calls parked here, and tests poll it to
        // know when a flow has stopped.
        if (at) {
            ++waiting;
            // The 10 s limit ends the wait if a test never sets the gate.
            co_await withTimeout(at->wait(), std::chrono::seconds(10));
            --waiting;
        }
    }

    // Every lambda captures this. server_ is a fixture member, so it outlives each manager that
    // holds these calls.
    ProjectServerCalls calls_for()
    {
        ProjectServerCalls server;
        server.project_list = [this] { return list_projects(); };
        server.project_get = [this](QString id) { return get_project(std::move(id)); };
        // Update and sources never suspend, which is why lambda coroutines are enough for them.
        server.project_update = [this](ProjectUpdateRequest request) -> QCoro::Task<Json> {
            calls << QStringLiteral("update ") + request.project_id;
            updates << project_update_body(request);
            co_return Json::object();
        };
        server.app_features = [this] { return app_features(); };
        server.project_index_sources = [this](QString id) -> QCoro::Task<QList<ProjectIndexSource>> {
            calls << QStringLiteral("sources ") + id;
            co_return QList<ProjectIndexSource>(sources);
        };
        return server;
    }
};

class ProjectManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalLogger::reset_for_tests();
        // The settings path is reset before clear, so each test starts from the default settings
        // file.
        ProjectsConfigModel::set_path(ProjectsConfigModel::default_path());
        ProjectManager::clear();
    }
    void TearDown() override
    {
        ProjectManager::clear();
        GlobalLogger::reset_for_tests();
    }

    // set_server_calls is done on every call because clear removes the instance and a new one has
    // no server calls.
    ProjectManager* manager()
    {
        ProjectManager* m = ProjectManager::instance();
        m->set_server_calls(server_.calls_for());
        return m;
    }
    Json stored() const
    {
        QFile f(folders_.source() + QStringLiteral("/project_info.json"));
        // A missing file gives a null Json, so indexing it yields null instead of throwing.
        return f.open(QIODevice::ReadOnly) ? Json::parse(f.readAll().toStdString()) : Json();
    }

    ScopedUserFolders folders_;
    FakeServer server_;
};

} // namespace

TEST_F(ProjectManagerTest, ListLoadKeepsTheHeldListUntilTheServerAnswers)
{
    server_.list = {make_project("a"), make_project("b")};
    ProjectManager* m = manager();
    QCoro::waitFor(m->load_projects_list());
    ASSERT_EQ(m->projects().size(), 2);

    qsizetype seen_during_call = -1;
    // This runs while the second request is out. Seeing size 2 proves the old list is kept until
    // the answer arrives.
    server_.during_list = [&] { seen_during_call = m->projects().size(); };
    server_.list = {make_project("c")};
    QCoro::waitFor(m->load_projects_list());
    EXPECT_EQ(seen_during_call, 2);
    ASSERT_EQ(m->projects().size(), 1);
    EXPECT_EQ(m->projects().first().id, QStringLiteral("c"));

    // A failed load reports and keeps what was held.
    QStringList messages;
    QObject::connect(m, &ProjectManager::appendMessage, [&](const QString& text) { messages << text; });
    server_.list_fails = true;
    QCoro::waitFor(m->load_projects_list());
    // The message carries the exception text from list_projects.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Failed to load projects list: server down")});
    EXPECT_EQ(m->projects().size(), 1);
}

TEST_F(ProjectManagerTest, SwitchEmitsBeforeChangeThenSelectionThenSavesDefault)
{
    server_.list = {make_project("a"), make_project("b")};
    ProjectManager* m = manager();
    QCoro::waitFor(m->load_projects_list()); // no default: first selected and made current
    EXPECT_EQ(m->current_project_id(), QStringLiteral("a"));
    EXPECT_EQ(stored()["default"], "a");

    QStringList events;
    QObject::connect(m, &ProjectManager::beforeProjectChanged, [&](const QString& id) { events << "before " + id; });
    QObject::connect(m, &ProjectManager::selectedProjectChanged, [&](const std::optional<ProjectModel>& p) {
        events << "selected " + (p ? p->id : QStringLiteral("none"));
        events << "default on disk " + toQString(stored().value("default", std::string()));
    });
    server_.calls.clear();
    QCoro::waitFor(m->_select_project_async(QStringLiteral("b")));
    EXPECT_EQ(server_.calls, QStringList{QStringLiteral("get b")});
    // "before" carries the outgoing id. While selectedProjectChanged is being handled the file
    // still says "a", so the new default is written after that signal.
    EXPECT_EQ(events, (QStringList{"before a", "selected b", "default on disk a"}));
    EXPECT_EQ(stored()["default"], "b");
    // Selecting b created its local settings entry with shell_show_console false.
    EXPECT_EQ(stored()["projects"]["b"]["shell_show_console"], false);

    // A second click on the current project does nothing at all.
    events.clear();
    server_.calls.clear();
    QCoro::waitFor(m->_select_project_async(QStringLiteral("b")));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(server_.calls.isEmpty());

    // A failed fetch deselects silently.
    server_.unknown_projects = {QStringLiteral("a")};
    QCoro::waitFor(m->_select_project_async(QStringLiteral("a")));
    // The failed fetch still goes through before and selected (with no project), and no error
    // message is shown.
    EXPECT_EQ(events, (QStringList{"before b", "selected none", "default on disk b"}));
    EXPECT_FALSE(m->project_id());
    // Both ids end up empty.
    EXPECT_FALSE(m->current_project_id());
}

TEST_F(ProjectManagerTest, DefaultProjectIsSelectedOrReplacedByTheFirst)
{
    server_.list = {make_project("a"), make_project("b")};
    {
        ProjectManager* m = manager();
        // The default is set before the list arrives, so the list load selects b instead of the
        // first project.
        m->set_default_project(QStringLiteral("b"));
        QCoro::waitFor(m->load_projects_list());
        EXPECT_EQ(m->project_id(), QStringLiteral("b"));
        EXPECT_FALSE(m->current_project_id()); // selected only; load_default_project makes it current
        QCoro::waitFor(m->load_default_project());
        EXPECT_EQ(m->current_project_id(), QStringLiteral("b"));
    }
}

TEST_F(ProjectManagerTest, ADefaultTheServerNoLongerListsIsReplacedByTheFirstProject)
{
    server_.list = {make_project("a"), make_project("b")};
    server_.unknown_projects = {QStringLiteral("gone")};
    // The projects list loads the list and, a second later, the default
    // project; the second call may come while the list is still loading.
    for (const bool default_while_loading : {false, true}) {
        SCOPED_TRACE(default_while_loading ? "default asked while the list loads" : "default asked afterwards");
        ProjectManager::clear();
        ProjectManager* m = manager();
        m->set_default_project(QStringLiteral("gone"));
        QStringList messages;
        QObject::connect(m, &ProjectManager::appendMessage, [&](const QString& text) { messages << text; });
        AsyncEvent gate;
        // With the gate, the list request is parked, so load_default_project starts while the list
        // is still loading. Without it, the list request does not wait at the gate.
        server_.gate = default_while_loading ? &gate : nullptr;
        server_.calls.clear();

        QCoro::Task<> list_load = m->load_projects_list();
        QCoro::Task<> default_load = m->load_default_project();
        // The gate is opened only after both tasks have been created, so both orders of completion
        // are exercised.
        gate.set();
        QCoro::waitFor(std::move(list_load));
        QCoro::waitFor(std::move(default_load));

        EXPECT_TRUE(messages.isEmpty()) << messages.join(", ").toStdString();
        EXPECT_EQ(m->project_id(), QStringLiteral("a"));
        EXPECT_EQ(m->current_project_id(), QStringLiteral("a"));
        EXPECT_EQ(stored()["default"], "a");
        // The stale default is checked against the list and replaced, never fetched from the
        // server.
        EXPECT_FALSE(server_.calls.contains(QStringLiteral("get gone"))) << server_.calls.join(", ").toStdString();
    }
    server_.gate = nullptr;
}

TEST_F(ProjectManagerTest, FeatureFlagsReadFalseUntilLoadedAndAFailedLoadIsNotRepeated)
{
    ProjectManager* m = manager();
    // Before any load every flag reads false, even with a default of true.
    EXPECT_FALSE(m->app_feature_enabled(QStringLiteral("server_code_tools"), true));
    QList<AppFeatures> emitted;
    QObject::connect(m, &ProjectManager::appFeaturesUpdated, [&](const AppFeatures& f) { emitted << f; });
    server_.features_fail = true;
    EXPECT_TRUE(QCoro::waitFor(m->ensure_app_features_loaded()).isEmpty());
    EXPECT_TRUE(QCoro::waitFor(m->ensure_app_features_loaded()).isEmpty());
    // A failed load counts as loaded, so the second ensure does not ask again.
    EXPECT_EQ(server_.calls.count(QStringLiteral("features")), 1);
    EXPECT_TRUE(m->app_features_loaded());
    // Once loaded, a missing flag falls back to the given default.
    EXPECT_TRUE(m->app_feature_enabled(QStringLiteral("missing"), true));
    ASSERT_EQ(emitted.size(), 1);

    server_.features_fail = false;
    server_.features = {{"git_repositories", true}, {"glyph_topup", false}};
    QCoro::waitFor(m->refresh_app_features());
    EXPECT_TRUE(m->app_feature_enabled(QStringLiteral("git_repositories")));
    EXPECT_FALSE(m->app_feature_enabled(QStringLiteral("glyph_topup"), true));
    // Loaded flags survive being handed out again.
    EXPECT_EQ(QCoro::waitFor(m->ensure_app_features_loaded()).size(), 2);
    EXPECT_EQ(QCoro::waitFor(m->ensure_app_features_loaded()).size(), 2);
    EXPECT_TRUE(m->app_feature_enabled(QStringLiteral("git_repositories")));

    m->reset_remote_cache();
    EXPECT_FALSE(m->app_features_loaded());
    // The reset sends an empty flag map to listeners.
    EXPECT_TRUE(emitted.last().isEmpty());
}

TEST_F(ProjectManagerTest, LocalSettingsAndLlmModes)
{
    ProjectManager* m = manager();
    // Asking for an unknown id creates an entry with defaults: no path and shell_show_console
    // false.
    const ProjectConfigModel& entry = m->get_project_info(QStringLiteral("p"));
    EXPECT_EQ(entry.id, QStringLiteral("p"));
    EXPECT_EQ(entry.shell_show_console, false);
    EXPECT_FALSE(entry.path);

    m->set_project_info_path(QStringLiteral("p"), QStringLiteral("/work/p"));
    // A trailing slash is added to the stored path. normalize_project_path leaves "/x/" as it is
    // and an empty path empty.
    EXPECT_EQ(m->get_project_path(QStringLiteral("p")), QStringLiteral("/work/p/"));
    EXPECT_EQ(normalize_project_path(QStringLiteral("/x/")), QStringLiteral("/x/"));
    EXPECT_EQ(normalize_project_path(QString()), QString());

    struct Case {
        std::optional<QString> given;
        std::optional<QString> normalised;
    };
    // Modes are trimmed and lower-cased. Unknown, missing or empty modes give nullopt.
    for (const Case& c : std::vector<Case>{{" FULL ", "full"}, {"Auto", "auto"}, {"turbo", std::nullopt},
                                           {std::nullopt, std::nullopt}, {"", std::nullopt}}) {
        EXPECT_EQ(ProjectManager::normalize_llm_mode(c.given), c.normalised) << c.given.value_or("<none>").toStdString();
    }
    m->set_project_llm_mode(QStringLiteral("p"), QStringLiteral(" Cheap"));
    m->set_project_llm_mode(QStringLiteral("p"), QStringLiteral("nonsense")); // changes nothing
    EXPECT_EQ(m->get_project_llm_mode(QStringLiteral("p")), QStringLiteral("cheap"));
    // The given default goes through the same normalising: "FREE" becomes "free".
    EXPECT_EQ(m->get_project_llm_mode(QStringLiteral("q"), QStringLiteral("FREE")), QStringLiteral("free"));
    EXPECT_EQ(stored()["projects"]["p"]["llm_mode"], "cheap");
}

TEST_F(ProjectManagerTest, OwnFolderSourceClearsTheSyncCountWhenItNeedsASync)
{
    ProjectManager* m = manager();
    ProjectConfigModel& entry = m->get_project_info(QStringLiteral("p"));
    for (int i = 0; i < 12; ++i) {
        // The 12 cached files match the source's file_count of 12 used below.
        entry.sync_cache.insert(QStringLiteral("[ROOT]/f%1").arg(i), FileHashEntry{"h", 1, 1});
    }
    ProjectIndexSource own;
    own.id = QStringLiteral("snap");
    own.source_type = QStringLiteral("local");
    own.is_current_user = true;
    own.is_selected = true;
    own.file_count = 12;
    // A new selection clears the stored sync count, so the next sync runs.
    m->set_project_index_source(QStringLiteral("p"), own); // a new selection
    EXPECT_FALSE(entry.last_synced_file_count);

    entry.last_synced_file_count = 12;
    m->set_project_index_source(QStringLiteral("p"), own); // same selection, same count
    EXPECT_EQ(entry.last_synced_file_count, 12);
    // The user's own local folder does not count as a saved index source.
    EXPECT_FALSE(m->uses_saved_index_source(QStringLiteral("p")));

    // The count no longer matches the 12 held, so the stored sync count is cleared again.
    own.file_count = 10;
    m->set_project_index_source(QStringLiteral("p"), own);
    EXPECT_FALSE(entry.last_synced_file_count);
    EXPECT_EQ(stored()["projects"]["p"]["index_snapshot_id"], "snap");

    // An empty source list stores the user's own folder.
    server_.sources = {};
    // "q" has no entry yet. An empty source list falls back to the user's own folder, with no
    // snapshot id.
    QCoro::waitFor(m->refresh_project_index_source(QStringLiteral("q")));
    const ProjectConfigModel& q = m->get_project_info(QStringLiteral("q"));
    EXPECT_EQ(q.index_source_type, QStringLiteral("local"));
    EXPECT_EQ(q.index_source_display_name, QStringLiteral("My folder"));
    EXPECT_FALSE(q.index_snapshot_id);

    ProjectIndexSource git;
    git.id = QStringLiteral("g1");
    git.source_type = QStringLiteral("git");
    m->set_project_index_source(QStringLiteral("q"), git);
    // A git source counts as a saved index source.
    EXPECT_TRUE(m->uses_saved_index_source(QStringLiteral("q")));
}

TEST_F(ProjectManagerTest, ServerGitProjectNeedsRecordCodeExecutionAndFlag)
{
    // "blank" has a repository URL that is only white space.
    server_.list = {make_project("g", {{"repository_url", "https://x/r.git"}, {"code_execution_enabled", true}}),
                    make_project("blank", {{"repository_url", "  "}, {"code_execution_enabled", true}})};
    server_.features = {{"server_code_tools", true}};
    ProjectManager* m = manager();
    // update_projects brings in both the list and the server_code_tools flag that the checks below
    // rely on.
    QCoro::waitFor(m->update_projects());
    EXPECT_TRUE(m->is_server_git_project(QStringLiteral("g")));
    EXPECT_TRUE(m->uses_saved_index_source(QStringLiteral("g"))); // no stored source type
    EXPECT_FALSE(m->is_server_git_project(QStringLiteral("blank")));
    // An id that is not in the list is never a server git project.
    EXPECT_FALSE(m->is_server_git_project(QStringLiteral("unknown")));
}

TEST_F(ProjectManagerTest, MarksSignalOnlyOnChange)
{
    ProjectManager* m = manager();
    QStringList activity;
    QObject::connect(m, &ProjectManager::projectActivityChanged,
                     [&](const QString& id, bool busy) { activity << id + (busy ? " busy" : " idle"); });
    m->set_project_busy(QStringLiteral("p"), true);
    m->set_project_busy(QStringLiteral("p"), true);
    // An empty id is ignored and gives no signal.
    m->set_project_busy(QString(), true);
    m->set_project_busy(QStringLiteral("p"), false);
    m->set_project_busy(QStringLiteral("p"), false);
    EXPECT_EQ(activity, (QStringList{"p busy", "p idle"}));

    m->mark_project_unread(QStringLiteral("p"));
    m->mark_project_unread(QStringLiteral("p"));
    EXPECT_TRUE(m->has_unread(QStringLiteral("p")));
    // Only one list request follows the two marks, so only an actual change in the unread state
    // leads to one.
    EXPECT_EQ(server_.calls.count(QStringLiteral("list")), 1);
    m->clear_project_unread(QStringLiteral("p"));
    m->clear_project_unread(QStringLiteral("p"));
    EXPECT_FALSE(m->has_unread(QStringLiteral("p")));
    // The second clear adds no further request.
    EXPECT_EQ(server_.calls.count(QStringLiteral("list")), 2);
}

TEST_F(ProjectManagerTest, AddExtensionsSendsOnlyNewItemsAsTheyWere)
{
    server_.list = {make_project("p", {{"valid_extensions", ".py, .js"}})};
    ProjectManager* m = manager();
    QCoro::waitFor(m->update_projects());

    QCoro::waitFor(m->add_extensions({QStringLiteral(".py")}, QStringLiteral("p")));
    // .py is already present, so nothing is sent.
    EXPECT_TRUE(server_.updates.isEmpty());
    QCoro::waitFor(m->add_extensions({QStringLiteral(".ts")}, QStringLiteral("p")));
    ASSERT_EQ(server_.updates.size(), 1);
    // The existing text is kept as it was, and the new item is appended after a bare comma.
    EXPECT_EQ(server_.updates[0]["valid_extensions"], ".py, .js,.ts");
    QCoro::waitFor(m->add_extensions({QStringLiteral(".ts")}, QStringLiteral("nobody")));
    // An unknown project sends no update.
    EXPECT_EQ(server_.updates.size(), 1);
}

TEST_F(ProjectManagerTest, SpikeRecommendationsMergeIntoCommaAndBlankTexts)
{
    server_.list = {make_project("p", {{"ignore_dirs", "out, tmp"}, {"valid_extensions", ".py,.js"}})};
    ProjectManager* m = manager();
    QCoro::waitFor(m->update_projects());

    // Everything listed already, but one text uses bare commas: sent again.
    QCoro::waitFor(m->apply_file_spike_recommendations(
        QStringLiteral("p"), {{"ignore_dirs_to_add", {"tmp"}}, {"valid_extensions_to_add", {".js"}}}));
    ASSERT_EQ(server_.updates.size(), 1);
    // Only the texts that were given items are sent. ".py,.js" is rewritten with comma and blank,
    // and "out, tmp" is already in that form.
    EXPECT_EQ(server_.updates[0]["ignore_dirs"], "out, tmp");
    EXPECT_EQ(server_.updates[0]["valid_extensions"], ".py, .js");
    EXPECT_FALSE(server_.updates[0].contains("description_ignore_patterns"));
    // The local copy of the project takes the sent text without reloading the list.
    EXPECT_EQ(m->get_project(QStringLiteral("p"))->valid_extensions, QStringLiteral(".py, .js"));

    // Now all three texts are in the merged form: nothing to send.
    QCoro::waitFor(m->apply_file_spike_recommendations(QStringLiteral("p"), {{"ignore_dirs_to_add", {"out"}}}));
    EXPECT_EQ(server_.updates.size(), 1);

    QCoro::waitFor(m->apply_file_spike_recommendations(
        QStringLiteral("p"), {{"description_ignore_patterns_to_add", {".lock", ".lock"}}}));
    ASSERT_EQ(server_.updates.size(), 2);
    // The duplicate items collapse into one.
    EXPECT_EQ(server_.updates[1]["description_ignore_patterns"], ".lock");
    EXPECT_EQ(server_.calls.count(QStringLiteral("list")), 1); // the list is not reloaded
}

TEST_F(ProjectManagerTest, ResetRemoteCacheEmptiesListAndSelection)
{
    server_.list = {make_project("a")};
    ProjectManager* m = manager();
    QCoro::waitFor(m->load_projects_list());
    QStringList events;
    QObject::connect(m, &ProjectManager::projectsUpdated,
                     [&](const QList<ProjectModel>& list) { events << QStringLiteral("list %1").arg(list.size()); });
    QObject::connect(m, &ProjectManager::selectedProjectChanged,
                     [&](const std::optional<ProjectModel>& p) { events << (p ? p->id : QStringLiteral("none")); });
    QObject::connect(m, &ProjectManager::appFeaturesUpdated, [&](const AppFeatures&) { events << "features"; });
    m->reset_remote_cache();
    // The order is list, then selection, then flags.
    EXPECT_EQ(events, (QStringList{"list 0", "none", "features"}));
    EXPECT_FALSE(m->current_project_id());
    EXPECT_EQ(stored()["default"], "a"); // the settings file is kept
}

TEST_F(ProjectManagerTest, EnsureProjectLoadedFallsBackToTheFetch)
{
    ProjectManager* m = manager();
    server_.list = {make_project("a")};
    // Nothing was loaded before, so "a" is found through the fetch "get a".
    EXPECT_EQ(QCoro::waitFor(m->ensure_project_loaded(QStringLiteral("a")))->id, QStringLiteral("a"));
    server_.unknown_projects = {QStringLiteral("zz")};
    // A failed fetch gives nullopt instead of throwing.
    EXPECT_FALSE(QCoro::waitFor(m->ensure_project_loaded(QStringLiteral("zz"))));
}

// A logout deletes the manager at once. A list or flag request that is still
// out then comes back to nothing: it may not touch the manager nor send
// anything more, and what waited on it ends.
TEST_F(ProjectManagerTest, LogoutWhileTheListOrTheFlagsAreOutTouchesNothingAfterwards)
{
    struct Case {
        const char* flow;
        // hold_flags picks which request the single gate parks.
        bool hold_flags; // else the list is held
        std::function<QCoro::Task<>(ProjectManager*)> start;
    };
    const QString folder = folders_.path(QStringLiteral("x"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const Case cases[] = {
        {"loading the projects list", false, [](ProjectManager* m) { return m->load_projects_list(); }},
        {"loading the projects list", true, [](ProjectManager* m) { return m->load_projects_list(); }},
        {"resolving a project", false,
         [](ProjectManager* m) -> QCoro::Task<> {
             const std::optional<ProjectModel> found = co_await m->ensure_project_loaded(QStringLiteral("x"));
             EXPECT_FALSE(found);
         }},
        {"a sync that resolves its project", false,
         [folder](ProjectManager* m) -> QCoro::Task<> {
             m->set_project_info_path(QStringLiteral("x"), folder);
             QCoro::Task<std::optional<ProjectSyncResult>> sync =
                 m->prepare_project_structure({}, QStringLiteral("x"));
             const std::optional<ProjectSyncResult> synced = co_await std::move(sync);
             EXPECT_FALSE(synced);
         }},
        {"a project update in the background", false,
         [folder](ProjectManager* m) -> QCoro::Task<> {
             m->update_project_info(QStringLiteral("x"), folder);
             co_return;
         }},
    };
    server_.list = {make_project("a")};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flow) + (c.hold_flags ? ", flags out" : ", list out"));
        ProjectManager::clear();
        AsyncEvent gate;
        // Exactly one gate is set, either the list and unknown-fetch gate or the flags gate.
        server_.gate = c.hold_flags ? nullptr : &gate;
        server_.features_gate = c.hold_flags ? &gate : nullptr;
        QCoro::Task<> flow = c.start(manager());
        // Events are processed until the flow has parked one request at its gate.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server_.waiting == 1; }, 5000));

        // The logout happens while that request is still parked.
        ProjectManager::clear();
        const QStringList sent_before_logout = server_.calls;
        gate.set();
        // The flow must finish instead of hanging on the deleted manager.
        QCoro::waitFor(std::move(flow));
        EXPECT_TRUE(QTest::qWaitFor([&] { return server_.waiting == 0; }, 5000));
        // No request may be sent after the logout.
        EXPECT_EQ(server_.calls, sent_before_logout);
    }
    server_.gate = nullptr;
    server_.features_gate = nullptr;
}
