/*
 * Tests the index source bar by building it with fake callbacks from the fixture and then checking
 * its combo entries, current index, visibility and recorded calls. Each test fills lists and paths
 * per project, builds a bar with calls(), calls set_project and then settle() so the coroutine
 * replies land before the checks. AsyncEvent gates let a test hold a list or select reply open,
 * then switch project or delete the bar before releasing it. This shows whether a late reply still
 * touches the bar. Selection failures are injected through select_failure, and the warnings the
 * bar shows are read back from dialogs.shown.
 */
#include "ui/components/composer/project_index_source_bar.h"

#include "support/fake_dialog_service.h"
#include "utils/async/async_event.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace {

// Builds a ProjectIndexSource from the fields the bar reads. The identity fields default to empty,
// so a case names only what it needs.
ProjectIndexSource source(const char* type, bool current_user, bool selected, std::optional<QString> id = {},
                          std::optional<QString> name = {}, std::optional<QString> user_id = {},
                          std::optional<QString> updated_at = {})
{
    ProjectIndexSource s;
    s.source_type = QString::fromLatin1(type);
    s.is_current_user = current_user;
    s.is_selected = selected;
    s.id = std::move(id);
    s.display_name = std::move(name);
    s.user_id = std::move(user_id);
    s.updated_at = std::move(updated_at);
    return s;
}

// One recorded select_source call, holding the three arguments as the bar passed them.
struct SelectCall {
    QString project, snapshot, type;
};

class IndexSourceBarTest : public ::testing::Test {
protected:
    // Wires every callback the bar needs to this fixture's fields. A test steers the replies by
    // editing lists, paths, select_failure and the gates, and reads back what the bar asked for.
    IndexSourceCalls calls()
    {
        IndexSourceCalls c;
        c.list_sources = [this](QString project) -> QCoro::Task<QList<ProjectIndexSource>> {
            // Recorded before any wait, so a call still held at the gate already counts in listed.
            listed << project;
            // The gate is copied at call time. A call started while list_gate was set keeps
            // waiting on that event even after the test resets list_gate, and calls made
            // afterwards answer at once.
            auto gate = list_gate;
            // The reply is fixed before the wait, so editing lists while a call is held does not
            // change what it returns. A project missing from lists gets an empty list.
            const auto answer = lists.value(project);
            if (gate) {
                co_await gate->wait();
            }
            co_return answer;
        };
        c.select_source = [this](QString project, QString snapshot, QString type) {
            return select(std::move(project), std::move(snapshot), std::move(type));
        };
        // A project missing from paths yields std::nullopt, the same as a project with no bound
        // folder.
        c.project_path = [this](QString project) { return paths.value(project); };
        // Only the project is recorded, because the tests check whether and for which project a
        // selection was stored, not what it was.
        c.store_selection = [this](QString project, std::optional<ProjectIndexSource>) { stored << project; };
        return c;
    }

    // A member coroutine, not a lambda coroutine: the bar keeps the lambda,
    // and a bar deleted during the wait takes it along.
    QCoro::Task<std::optional<ProjectIndexSource>> select(QString project, QString snapshot, QString type)
    {
        selects.append({project, snapshot, type});
        // Copied at call time for the same reason as the list gate: resetting select_gate later
        // does not release a held call.
        auto gate = select_gate;
        if (gate) {
            co_await gate->wait();
        }
        // Checked after the wait, so a failure set any time before the gate opens still applies.
        // An empty string means the selection succeeds.
        if (!select_failure.isEmpty()) {
            throw std::runtime_error(select_failure.toStdString());
        }
        // On success the reply is always an own, selected local source, whatever snapshot or type
        // was asked for.
        co_return source("local", true, true);
    }

    // Runs the event loop three times so that coroutine resumptions and queued work started by the
    // previous step finish before the test checks the bar.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // The reply of list_sources for each project.
    QHash<QString, QList<ProjectIndexSource>> lists;
    QHash<QString, std::optional<QString>> paths;
    // Every project passed to list_sources, in call order, used to count loads and reloads.
    QStringList listed;
    QList<SelectCall> selects;
    QStringList stored;
    QString select_failure;
    // Null gates let calls answer at once. A test sets a gate before the call it wants to hold and
    // calls set() on it to release that call.
    std::shared_ptr<AsyncEvent> list_gate;
    std::shared_ptr<AsyncEvent> select_gate;
    // Records the warnings the bar shows; the tests read them through dialogs.shown.
    FakeDialogService dialogs;
};

}  // namespace

TEST_F(IndexSourceBarTest, EntriesAndVisibility)
{
    struct Case {
        const char* name;
        QList<ProjectIndexSource> list;
        std::optional<QString> path;
        QStringList labels;
        int current;
        bool visible;
    };
    const QString folder = QStringLiteral("/work/p");
    // The cases cover four situations. First, a lone own local source that is already selected
    // gives one entry and a hidden bar. Second, a selected git source with a bound folder gets the
    // own-folder entry added at index 0, with git at index 1 current. Third, an empty list with no
    // folder gives no entries and index -1. Fourth, teammates are labelled by display name, else
    // user id, else "Teammate".
    const Case cases[] = {
        {"own folder only", {source("local", true, true)}, folder, {QStringLiteral("not indexed yet")}, 0, false},
        {"git only with a bound folder",
         {source("git", false, true, QStringLiteral("s1"), {}, {}, {})},
         folder,
         {QStringLiteral("not indexed yet"), QStringLiteral("Git · not indexed yet")},
         1,
         true},
        {"empty list, no folder", {}, std::nullopt, {}, -1, false},
        {"teammates by name, id, or neither",
         {source("local", false, false, QStringLiteral("a"), QStringLiteral("Ann")),
          source("local", false, false, QStringLiteral("b"), {}, QStringLiteral("u-7")),
          source("", false, false, QStringLiteral("c"))},
         std::nullopt,
         {QStringLiteral("Ann · not indexed yet"), QStringLiteral("u-7 · not indexed yet"),
          QStringLiteral("Teammate · not indexed yet")},
         0,
         true},
    };
    for (const Case& c : cases) {
        lists[QStringLiteral("p")] = c.list;
        paths[QStringLiteral("p")] = c.path;
        // A fresh bar per case, so no entries or selection carry over from the previous case.
        ProjectIndexSourceBar bar(nullptr, calls());
        bar.set_project(QStringLiteral("p"));
        settle();
        QStringList labels;
        for (int i = 0; i < bar.source_combo()->count(); ++i) {
            labels << bar.source_combo()->itemText(i);
        }
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(bar.source_combo()->currentIndex(), c.current) << c.name;
        EXPECT_EQ(!bar.isHidden(), c.visible) << c.name;
    }
}

TEST(IndexSourceLabel, TimeIsShownInLocalTime)
{
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Etc/GMT-3"); // three hours east of UTC
    // tzset makes the C library reread TZ, so the local-time conversion uses the offset just set.
    tzset();
    const auto s = source("git", false, true, QStringLiteral("s"), QStringLiteral("main"), {},
                          QStringLiteral("2024-05-01T10:00:00Z"));
    // 10:00 UTC shifted three hours east gives 13:00, prefixed by the display name "main".
    EXPECT_EQ(ProjectIndexSourceBar::source_label(s), QStringLiteral("main · 2024-05-01 13:00"));
    const auto odd = source("git", false, true, QStringLiteral("s"), {}, {}, QStringLiteral("last week"));
    // An updated_at that does not parse as a time is shown as given, after the "Git" prefix used
    // when there is no display name.
    EXPECT_EQ(ProjectIndexSourceBar::source_label(odd), QStringLiteral("Git · last week"));
    // Puts back the caller's TZ, or removes it if none was set, so later tests see the original
    // zone.
    if (previous.isEmpty()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", previous);
    }
    tzset();
}

TEST_F(IndexSourceBarTest, SelectionPostsOnlyWhatIdentifiesTheSource)
{
    lists[QStringLiteral("p")] = {source("git", false, true, QStringLiteral("g1")),
                                  source("local", false, false, QStringLiteral("t1"), QStringLiteral("Ann"))};
    paths[QStringLiteral("p")] = QStringLiteral("/work/p");
    ProjectIndexSourceBar bar(nullptr, calls());
    bar.set_project(QStringLiteral("p"));
    settle();
    // Three entries: the own-folder entry the bar adds for the bound path, then git and the
    // teammate.
    ASSERT_EQ(bar.source_combo()->count(), 3);

    bar.source_combo()->setCurrentIndex(2); // the teammate
    settle();
    ASSERT_EQ(selects.size(), 1);
    EXPECT_EQ(selects.at(0).snapshot, QStringLiteral("t1"));
    // A teammate is identified by its snapshot id alone, so no source type is posted.
    EXPECT_TRUE(selects.at(0).type.isEmpty());
    EXPECT_EQ(stored, QStringList{QStringLiteral("p")});

    bar.source_combo()->setCurrentIndex(0); // the own folder the bar added
    settle();
    ASSERT_EQ(selects.size(), 2);
    // The own folder has no snapshot id, so it is identified by its type "local" alone.
    EXPECT_TRUE(selects.at(1).snapshot.isEmpty());
    EXPECT_EQ(selects.at(1).type, QStringLiteral("local"));
    EXPECT_TRUE(bar.source_combo()->isEnabled());
    // One load from set_project plus one reload after each of the two selections.
    EXPECT_EQ(listed.size(), 3) << "every selection reloads the list";
}

TEST_F(IndexSourceBarTest, FailedSelectionWarnsAndReloads)
{
    lists[QStringLiteral("p")] = {source("git", false, true, QStringLiteral("g1")),
                                  source("local", true, false, QStringLiteral("o1"))};
    // No path is set for p here, so only the two listed sources are entries.
    ProjectIndexSourceBar bar(nullptr, calls());
    bar.set_project(QStringLiteral("p"));
    settle();
    select_failure = QStringLiteral("Snapshot is gone");
    bar.source_combo()->setCurrentIndex(1);
    settle();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.at(0).text, QStringLiteral("Failed to select project index source"));
    EXPECT_EQ(dialogs.shown.at(0).detailed_text, QStringLiteral("Snapshot is gone"));
    // After the failure the list is reloaded, and the combo returns to the entry the server marks
    // selected.
    EXPECT_EQ(bar.source_combo()->currentIndex(), 0) << "back on the server's selection";
}

TEST_F(IndexSourceBarTest, LateRepliesOfAnEarlierProjectAreDropped)
{
    lists[QStringLiteral("a")] = {source("git", false, true, QStringLiteral("g")), source("local", true, false)};
    lists[QStringLiteral("b")] = {source("local", true, true)};
    list_gate = std::make_shared<AsyncEvent>();
    ProjectIndexSourceBar bar(nullptr, calls());
    bar.set_project(QStringLiteral("a"));
    settle();
    // Keeps the event that holds project a's list call, then clears list_gate so the call for b
    // answers at once.
    const auto first_reply = list_gate;
    list_gate.reset();
    bar.set_project(QStringLiteral("b"));
    settle();
    // Releases a's reply only after b's has been shown, so a bar that applied it would show a's
    // two entries.
    first_reply->set();
    settle();
    // Only b's single own entry remains, and the bar stays hidden as with any lone own folder.
    EXPECT_EQ(bar.source_combo()->count(), 1);
    EXPECT_TRUE(bar.isHidden());
}

TEST_F(IndexSourceBarTest, SwitchingDuringASelectionNeitherWarnsNorReloadsTheNewProject)
{
    lists[QStringLiteral("a")] = {source("git", false, true, QStringLiteral("g")),
                                  source("local", false, false, QStringLiteral("t"))};
    lists[QStringLiteral("b")] = {source("local", true, true)};
    ProjectIndexSourceBar bar(nullptr, calls());
    bar.set_project(QStringLiteral("a"));
    settle();
    select_gate = std::make_shared<AsyncEvent>();
    select_failure = QStringLiteral("late");
    // Starts selecting the teammate while the select gate holds the reply, and the reply is set to
    // fail.
    bar.source_combo()->setCurrentIndex(1);
    settle();
    // The combo stays disabled while a selection is in flight.
    EXPECT_FALSE(bar.source_combo()->isEnabled());
    bar.set_project(QStringLiteral("b"));
    settle();
    // Counts the list calls made so far, including b's load, so any reload after the late reply
    // would show.
    const int lists_before = listed.size();
    select_gate->set();
    settle();
    // The late failure of a's selection re-enables the combo but neither warns nor reloads b's
    // list.
    EXPECT_TRUE(bar.source_combo()->isEnabled());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(listed.size(), lists_before);
}

TEST_F(IndexSourceBarTest, ASelectionAnsweredAfterTheBarIsGoneStoresNothing)
{
    lists[QStringLiteral("a")] = {source("git", false, true, QStringLiteral("g")),
                                  source("local", false, false, QStringLiteral("t"))};
    auto bar = std::make_unique<ProjectIndexSourceBar>(nullptr, calls());
    bar->set_project(QStringLiteral("a"));
    settle();
    select_gate = std::make_shared<AsyncEvent>();
    bar->source_combo()->setCurrentIndex(1);
    settle();
    ASSERT_EQ(selects.size(), 1);

    // A sign-out takes the composer, and the bar with it, while the server
    // still answers the selection.
    bar.reset();
    // The held selection reply now arrives with no bar to receive it.
    select_gate->set();
    settle();
    // The reply runs in the fixture's member coroutine, which outlives the bar, yet nothing is
    // stored and no warning is shown.
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}
