// The focus tab and the focus editor against the in-process stand-in.
#include "support/qt_printers.h"
#include "support/fake_dialog_service.h"
#include "support/project_records.h"
#include "support/signin_fixture.h"

#include "core/focus/focus_manager.h"
#include "core/projects/project_manager.h"
#include "services/ui/styles_service.h"
#include "ui/components/base_label.h"
#include "ui/components/default_button.h"
#include "ui/components/theme_icon_button.h"
#include "ui/focus/focus_active_summary_card.h"
#include "ui/focus/focus_editor_dialog.h"
#include "ui/focus/focus_list.h"
#include "ui/focus/focus_tab.h"
#include "utils/async/blocking_wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The automatic refresh's countdown, fired by the test instead of waiting.
class ManualRefreshTimer : public FocusRefreshTimer {
public:
    void start() override { active = true; }
    void stop() override { active = false; }
    bool is_active() const override { return active; }
    // The flag is cleared before on_timeout runs, so a start() made from inside the timeout
    // handler leaves the timer active again, which is what the refresh test later waits for.
    void fire()
    {
        active = false;
        on_timeout();
    }

    // Public so a test can poll it with QTRY_VERIFY to learn when the manager has armed the next
    // automatic refresh.
    bool active = false;
};

class FocusTabTest : public SigninTest {
protected:
    // Each test starts signed in, with two fresh projects: "Docs", which the tab shows, and
    // "Other", which tests switch to. Their ids are kept as QStrings.
    void SetUp() override
    {
        SigninTest::SetUp();
        signIn();
        signInClient();
        project_id = QString::fromStdString(createProject("Docs"));
        other_project_id = QString::fromStdString(createProject("Other"));
    }

    void TearDown() override
    {
        // The focus manager's own requests that the tab let go of end before
        // the manager does.
        tab.reset();
        // If finish_unawaited_tasks reports failure, the test fails even when all of its own
        // assertions passed. It runs after the tab is gone but before the manager is destroyed.
        EXPECT_TRUE(finish_unawaited_tasks());
        focus.reset();
        SigninTest::TearDown();
    }

    // A focus made through the API; returns its id.
    QString createFocus(const Json& fields, const QString& project = {})
    {
        // These defaults cover every field the create call needs. An empty project argument falls
        // back to the "Docs" project.
        Json body = {{"project_id", toStd(project.isEmpty() ? project_id : project)},
                     {"title", "Focus"},
                     {"plan_text", ""},
                     {"set_active", false}};
        // Keys in fields overwrite the defaults. For example, {"set_active", true} replaces false,
        // and any extra key such as priority or status is added.
        body.update(fields);
        const HttpResult created = client->post(QStringLiteral("focus/create"), body);
        // The server's response body is printed when the status is not 200.
        EXPECT_EQ(created.status, 200) << created.body.toStdString();
        // Returns an empty QString if the response has no "id".
        return QString::fromStdString(created.json().value("id", std::string()));
    }

    Json storedFocus(const QString& id)
    {
        for (const Json& item : server.state().doc()["focus"]) {
            if (item["id"] == toStd(id)) {
                return item;
            }
        }
        // An empty Json comes back when no stored focus has this id.
        return {};
    }

    void select(const std::optional<QString>& id)
    {
        // Acts as the project picker would: the tab gets a ProjectModel built from the id, or an
        // empty optional to clear the selection.
        emit ProjectManager::instance()->selectedProjectChanged(id ? std::optional(make_project(*id))
                                                                   : std::optional<ProjectModel>());
    }

    // A tab showing the project, its warm-up done.
    void openTab()
    {
        // The tab is built with no parent. It uses the fixture's manager, which must outlive it,
        // as TearDown arranges.
        tab = std::make_unique<FocusTab>(nullptr, focus.get());
        select(project_id);
        // The status label stays visible while the warm-up fetch runs. Once it hides, the card and
        // the list hold server data.
        QTRY_VERIFY(tab->status_label()->isHidden());
    }

    FocusEditorDialog* waitForEditor()
    {
        FocusEditorDialog* editor = nullptr;
        // QTRY_VERIFY returns from the function it sits in when it fails, so each check is wrapped
        // in a void lambda. On timeout this helper returns null instead, and callers ASSERT_TRUE
        // it.
        [&] { QTRY_VERIFY((editor = tab->open_editor()) != nullptr); }();
        if (editor) {
            [&] { QTRY_VERIFY(editor->assignee_input()->isEnabled()); }(); // members loaded
        }
        return editor;
    }

    // Records each message box and menu text, and answers them from queued answers instead of
    // blocking on a real dialog. Its while_open hook runs code while a dialog is up.
    FakeDialogService dialogs;
    QString project_id;
    QString other_project_id;
    // Declared before the tab, so by default it would be destroyed after the tab. TearDown also
    // resets both explicitly in that order.
    std::unique_ptr<FocusManager> focus = std::make_unique<FocusManager>(FocusServerCalls::api());
    std::unique_ptr<FocusTab> tab;
};

} // namespace

TEST_F(FocusTabTest, ShowsTheSelectedProjectAndFollowsTheSelection)
{
    // The plan has three lines and one starts with "[done]". One of three steps done gives the 33%
    // checked below.
    createFocus({{"title", "Write the guide"}, {"plan_text", "[done] Outline\nDraft\nReview"}, {"set_active", true},
                 {"priority", 1}});
    createFocus({{"title", "Fix links"}});

    tab = std::make_unique<FocusTab>(nullptr, focus.get());
    // With no project selected yet, a new focus cannot be started.
    EXPECT_FALSE(tab->create_button()->isEnabled());
    select(project_id);
    EXPECT_EQ(focus->active_project_id(), project_id);
    // Right after selection the warm-up is still running, so the status label shows the fetch
    // message and the card reports loading.
    EXPECT_EQ(tab->status_label()->text(), QStringLiteral("Fetching latest data..."));
    EXPECT_TRUE(tab->card()->is_loading());
    QTRY_VERIFY(tab->status_label()->isHidden());
    EXPECT_FALSE(tab->card()->is_loading());
    EXPECT_EQ(tab->card()->title_label()->text(), QStringLiteral("Write the guide"));
    EXPECT_EQ(tab->card()->percent_label()->text(), QStringLiteral("33%"));
    EXPECT_EQ(tab->focus_list()->list_widget()->count(), 2);

    // Another project, then back: the cached panes show at once while the
    // warm-up runs again.
    select(other_project_id);
    // "Other" has no focuses, so the card falls back to its empty text.
    EXPECT_EQ(tab->card()->title_label()->text(), QStringLiteral("No active focus"));
    QTRY_VERIFY(tab->status_label()->isHidden());
    EXPECT_EQ(tab->focus_list()->list_widget()->count(), 0);
    select(project_id);
    EXPECT_EQ(tab->card()->title_label()->text(), QStringLiteral("Write the guide"));
    EXPECT_EQ(tab->focus_list()->list_widget()->count(), 2);
    // Coming back shows the cached card and list at once. The status label is still visible
    // because the warm-up runs again behind them.
    EXPECT_FALSE(tab->status_label()->isHidden());
    QTRY_VERIFY(tab->status_label()->isHidden());

    // A before-change notice for another project changes nothing.
    emit ProjectManager::instance()->beforeProjectChanged(other_project_id);
    EXPECT_FALSE(tab->card()->is_loading());
    emit ProjectManager::instance()->beforeProjectChanged(project_id);
    // The notice for the shown project puts up the switching message.
    EXPECT_EQ(tab->status_label()->text(), QStringLiteral("Switching projects..."));

    // Clearing the selection empties and disables both panes, and it leaves no status text behind.
    select(std::nullopt);
    EXPECT_FALSE(focus->active_project_id());
    EXPECT_FALSE(tab->create_button()->isEnabled());
    EXPECT_FALSE(tab->focus_list()->isEnabled());
    EXPECT_TRUE(tab->status_label()->isHidden());
    EXPECT_EQ(tab->card()->title_label()->text(), QStringLiteral("No active focus"));
    EXPECT_EQ(tab->focus_list()->list_widget()->count(), 0);
}

TEST_F(FocusTabTest, FailedWarmUpKeepsTheCacheAndRefreshRecovers)
{
    createFocus({{"title", "Cached"}});
    openTab();
    // The tab first goes to "Other" so that the next switch to "Docs" has a cached page to fall
    // back on.
    select(other_project_id);
    QTRY_VERIFY(tab->status_label()->isHidden());

    // From here every list call answers 503 with a detail body. The warm-up on the next switch to
    // "Docs" therefore fails.
    server.setFault(QStringLiteral("focus/list"), {StandinServer::Fault::Kind::Status, 0, 503, R"({"detail":"down"})"});
    select(project_id);
    QTRY_COMPARE(tab->status_label()->text(), QStringLiteral("Could not load focus data. Use Refresh to retry."));
    // The failure still ends the loading state and re-enables the list, so the user can reach
    // Refresh.
    QTRY_VERIFY(!tab->card()->is_loading() && tab->focus_list()->list_widget()->isEnabled());
    EXPECT_FALSE(tab->status_label()->isHidden());
    EXPECT_EQ(tab->focus_list()->list_widget()->count(), 1); // the cached page stays

    server.clearFaults();
    // With the fault cleared, the Refresh button retries the warm-up and the status message
    // clears.
    tab->focus_list()->refresh_button()->click();
    QTRY_VERIFY(tab->status_label()->isHidden());
    // The warm-up failure was reported only through the status label, not in a message box.
    EXPECT_TRUE(dialogs.message_boxes.isEmpty());
}

TEST_F(FocusTabTest, ArchiveAsksFirstAndActionErrorsAreShown)
{
    const QString id = createFocus({{"title", "Old plan"}});
    openTab();

    // Answers are used in order: No for the first confirmation, Yes for the second.
    dialogs.message_box_answers = {QMessageBox::No, QMessageBox::Yes};
    // This id is not in the cache, so the prompt names "this focus". The No answer means nothing
    // is archived.
    tab->focus_list()->on_archive_requested(QStringLiteral("not-cached"));
    tab->focus_list()->on_archive_requested(id);
    EXPECT_EQ(dialogs.message_boxes,
              QStringList({"Archive “this focus”? Its history and metrics will be preserved.",
                           "Archive “Old plan”? Its history and metrics will be preserved."}));
    QTRY_COMPARE(storedFocus(id)["status"], Json("ARCHIVED"));
    // Only the confirmed request reached the server; the declined one sent nothing.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("focus/archive")).size() == 1);
    QTRY_COMPARE(tab->focus_list()->list_widget()->count(), 0); // archived focuses leave "All states"

    // An action's error is shown even after a project switch, and the panes
    // leave their loading state.
    const QString other = createFocus({{"title", "Other"}});
    // Making a focus active now fails with 409. The detail text "Not now" is what the user should
    // see.
    server.setFault(QStringLiteral("focus/select"),
                    {StandinServer::Fault::Kind::Status, 0, 409, R"({"detail":"Not now"})"});
    dialogs.message_boxes.clear();
    tab->focus_list()->on_set_active_requested(other);
    // The project switch happens before the failing response comes back.
    select(other_project_id);
    // The error still surfaces as a message box carrying the server's detail text.
    QTRY_COMPARE(dialogs.message_boxes, QStringList({"Not now"}));
    QTRY_VERIFY(!tab->card()->is_loading());
}

TEST_F(FocusTabTest, RefreshWaitsForTheRowMenuAndWhatItAsks)
{
    auto owned_timer = std::make_unique<ManualRefreshTimer>();
    ManualRefreshTimer* timer = owned_timer.get();
    // The manager is rebuilt around a timer the test fires by hand. Ownership moves into the
    // manager, and the raw pointer stays usable for as long as the manager lives.
    focus = std::make_unique<FocusManager>(FocusServerCalls::api(), std::move(owned_timer));
    createFocus({{"title", "First"}});
    openTab();
    FocusList* list = tab->focus_list();
    ASSERT_EQ(list->list_widget()->count(), 1);
    int pages = 0;
    // Counts pages delivered by the manager, so the helper can tell when a fired refresh has
    // finished.
    QObject::connect(focus.get(), &FocusManager::focus_list_updated, [&pages] { ++pages; });

    // The automatic refresh comes in while the user looks at what the row
    // opened; the row and its menu stay until the user is done, as the
    // menu's own event loop would delete them at once.
    const auto refresh_while_open = [&](int rows_meanwhile) {
        // A QPointer turns null if the row widget is deleted, which lets the check below catch a
        // premature delete.
        const QPointer<FocusListItemWidget> row = list->row_widget(0);
        const int before = pages;
        [&] { QTRY_VERIFY(timer->active); }();
        timer->fire();
        [&] { QTRY_VERIFY(pages > before); }();
        // Flushes pending deleteLater calls now. If the refresh had scheduled the row for
        // deletion, the row would be gone by the next line.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(row);
        // Even though the new page has more focuses, the list keeps its old rows while the menu or
        // dialog is open.
        EXPECT_EQ(list->list_widget()->count(), rows_meanwhile);
    };

    // The actions menu held open across a refresh that brings a new focus.
    createFocus({{"title", "Second"}});
    // Runs while the actions menu is up: one row is still drawn although the server now holds two
    // focuses.
    dialogs.while_open = [&] { refresh_while_open(1); };
    QTest::mouseClick(list->row_widget(0)->actions_button(), Qt::LeftButton);
    ASSERT_EQ(dialogs.menus_shown.size(), 1);
    EXPECT_EQ(list->list_widget()->count(), 2) << "the list is redrawn once the menu closed";

    // Archive from the menu: the refresh arrives while the confirmation is up.
    const QString archived = list->focuses().first().id;
    createFocus({{"title", "Third"}});
    int shown = 0;
    dialogs.while_open = [&] {
        // The hook runs for the menu first and the confirmation second. The refresh is fired only
        // when the confirmation is up.
        if (++shown == 2) {
            refresh_while_open(2);
        }
    };
    dialogs.menu_answers = {QStringLiteral("Archive")};
    dialogs.message_box_answers = {QMessageBox::Yes};
    QTest::mouseClick(list->row_widget(0)->actions_button(), Qt::LeftButton);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(dialogs.message_boxes.size(), 1);
    QTRY_COMPARE(storedFocus(archived)["status"], Json("ARCHIVED"));
    // After the archive, two focuses remain and the list is redrawn to show them.
    QTRY_COMPARE(list->list_widget()->count(), 2); // Third in, the archived one out
    // Cleared because the lambda captures this test's locals by reference, and those go out of
    // scope when the test ends.
    dialogs.while_open = nullptr;
}

TEST_F(FocusTabTest, NewFocusIsValidatedAndCreated)
{
    openTab();
    tab->create_button()->click();
    FocusEditorDialog* editor = waitForEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title_label()->text(), QStringLiteral("New focus"));
    // The first assignee choice stands for the signed-in user, not a named member.
    EXPECT_EQ(editor->assignee_input()->itemText(0), QStringLiteral("Current user"));

    // Six characters as typed but two after trimming spaces, so the three-character minimum
    // rejects it.
    editor->title_input()->setText(QStringLiteral("  ab  "));
    editor->submit();
    EXPECT_EQ(dialogs.message_boxes, QStringList({"Title must be at least 3 characters"}));

    // The statuses read as words. DONE turns the active choice off; DRAFT
    // enables it again unchecked.
    QStringList shown;
    for (int index = 0; index < editor->status_input()->count(); ++index) {
        shown << editor->status_input()->itemText(index);
    }
    EXPECT_EQ(shown, QStringList({"Draft", "In progress", "Blocked", "Verify", "Done", "Cancelled"}));
    // Choosing Done unchecks and disables the active choice. Going back to Draft re-enables it,
    // but the box stays unchecked.
    editor->status_input()->setCurrentText(QStringLiteral("Done"));
    EXPECT_FALSE(editor->set_active_checkbox()->isChecked());
    EXPECT_FALSE(editor->set_active_checkbox()->isEnabled());
    editor->status_input()->setCurrentText(QStringLiteral("Draft"));
    EXPECT_TRUE(editor->set_active_checkbox()->isEnabled());
    EXPECT_FALSE(editor->set_active_checkbox()->isChecked());
    editor->set_active_checkbox()->setChecked(true);

    editor->title_input()->setText(QStringLiteral("Ship the guide"));
    // A 4000-character description and a 20000-character plan are accepted; the submit below goes
    // through.
    editor->description_input()->setPlainText(QString(4000, u'd'));
    editor->plan_input()->setPlainText(QString(20000, u'p'));
    editor->priority_input()->setValue(1);
    // The dialog may delete itself once the create succeeds, so it is watched through a QPointer.
    QPointer<FocusEditorDialog> guard(editor);
    editor->submit();
    QTRY_VERIFY(!guard || !guard->isVisible());
    ASSERT_EQ(server.requestsTo(QStringLiteral("focus/create")).size(), 1);
    const Json body = server.requestsTo(QStringLiteral("focus/create")).first().body;
    EXPECT_EQ(body["title"], "Ship the guide");
    EXPECT_EQ(body["priority"], 1);
    EXPECT_EQ(body["set_active"], true);
    EXPECT_EQ(body["status"], "DRAFT");
    // With "Current user" chosen, the request carries no assignee at all.
    EXPECT_FALSE(body.contains("assigned_user_id"));
    QTRY_COMPARE(tab->card()->title_label()->text(), QStringLiteral("Ship the guide"));
    // Only the earlier title message was shown; the successful create added none.
    EXPECT_EQ(dialogs.message_boxes.size(), 1);
}

TEST_F(FocusTabTest, EditingTheActiveFocusOutsideTheListPageKeepsItsFields)
{
    const QString id = createFocus({{"title", "Active one"},
                                    {"plan_text", "Step A\nStep B"},
                                    {"description", "Why"},
                                    {"set_active", true},
                                    {"priority", 2}});
    openTab();
    // The list shows closed focuses only: the active focus is not on the page.
    tab->focus_list()->state_combo()->setCurrentIndex(2);
    QTRY_VERIFY(tab->focus_list()->list_widget()->isEnabled());
    // The manager's cached page for the project is empty, so the editor must take the active
    // focus's fields from the card's data.
    ASSERT_TRUE(focus->get_focuses(project_id).isEmpty());

    tab->card()->edit_button()->click();
    FocusEditorDialog* editor = waitForEditor();
    ASSERT_TRUE(editor);
    // An existing focus opens under the heading "Focus"; a new one opens under "New focus".
    EXPECT_EQ(editor->title_label()->text(), QStringLiteral("Focus"));
    EXPECT_EQ(editor->title_input()->text(), QStringLiteral("Active one"));
    EXPECT_EQ(editor->plan_input()->toPlainText(), QStringLiteral("Step A\nStep B"));
    EXPECT_EQ(editor->description_input()->toPlainText(), QStringLiteral("Why"));
    EXPECT_EQ(editor->priority_input()->value(), 2);
    EXPECT_TRUE(editor->set_active_checkbox()->isChecked());

    editor->title_input()->setText(QStringLiteral("Active one, renamed"));
    editor->submit();
    QTRY_COMPARE(storedFocus(id)["title"], Json("Active one, renamed"));
    const Json stored = storedFocus(id);
    // The fields left untouched in the editor keep their stored values after the rename.
    EXPECT_EQ(stored["plan_text"], "Step A\nStep B");
    EXPECT_EQ(stored["description"], "Why");
    EXPECT_EQ(stored["priority"], 2);
    EXPECT_EQ(stored["is_active"], true);

    // A focus the panes never loaded is not opened at all.
    dialogs.message_boxes.clear();
    // Waits for the renamed focus's editor to close before trying another.
    QTRY_VERIFY(!tab->open_editor());
    // An id missing from both panes opens no editor and shows the refresh hint instead.
    tab->focus_list()->on_edit_requested(QStringLiteral("elsewhere"));
    EXPECT_FALSE(tab->open_editor());
    EXPECT_EQ(dialogs.message_boxes,
              QStringList({"This focus is no longer loaded. Refresh the list and try again."}));
}

TEST_F(FocusTabTest, EditorOfAClosedFocusWithAFormerMember)
{
    // A closed focus whose assignee is not among the project's members.
    const QString id = createFocus({{"title", "Finished"}, {"status", "DONE"}, {"assigned_user_id", "gone-123456"}});
    openTab();
    tab->focus_list()->on_edit_requested(id);
    FocusEditorDialog* editor = waitForEditor();
    ASSERT_TRUE(editor);
    // Because the focus is DONE, its status and its active choice are both locked.
    EXPECT_FALSE(editor->status_input()->isEnabled());
    EXPECT_FALSE(editor->set_active_checkbox()->isEnabled());
    EXPECT_FALSE(editor->set_active_checkbox()->isChecked());
    // The project's one member, then the assignee who left, selected.
    EXPECT_EQ(editor->assignee_input()->count(), 2);
    EXPECT_EQ(editor->assignee_input()->itemText(0), QStringLiteral("ada@example.com"));
    // The unknown assignee is listed after the members as an ellipsis plus the id's last six
    // characters: "gone-123456" becomes "…123456".
    EXPECT_EQ(editor->assignee_input()->currentText(), QStringLiteral("…123456"));

    // Unchanged, closing asks nothing; a change asks, and No keeps it open.
    editor->priority_input()->setValue(5);
    dialogs.message_box_answers = {QMessageBox::No};
    // Escape after a change asks before discarding. The queued No keeps the dialog open with its
    // edits.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(dialogs.message_boxes, QStringList({"Discard unsaved focus changes?"}));
    EXPECT_TRUE(editor->isVisible());

    editor->submit();
    QTRY_COMPARE(storedFocus(id)["priority"], Json(5));
    const Json body = server.requestsTo(QStringLiteral("focus/update")).first().body;
    // The update sends is_active false and returns the former member's id unchanged, so it is not
    // reassigned.
    EXPECT_EQ(body["is_active"], false);
    EXPECT_EQ(body["assigned_user_id"], "gone-123456");
    // The discard question was the only message box.
    EXPECT_EQ(dialogs.message_boxes.size(), 1);
}

TEST(FocusEditorDialog, ShowsAndSendsThePriorityWithinItsRange)
{
    FakeDialogService dialogs;
    QList<FocusUpdateRequest> updates;
    FocusServerCalls calls;
    // A stub list call returns one focus whose stored priority, 9, lies outside the editor's
    // range.
    calls.focus_list = [](QString, FocusListOptions) -> QCoro::Task<Json> {
        co_return Json{{"focuses", Json::array({{{"id", "f"}, {"project_id", "p"}, {"title", "Loud"},
                                                   {"priority", 9}, {"can_manage", true}}})},
                       {"total", 1}};
    };
    calls.focus_active_summary = [](QString) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
    // Each update request is recorded; the stub answers with an empty object.
    calls.focus_update = [&](FocusUpdateRequest request) -> QCoro::Task<Json> {
        updates.append(request);
        co_return Json::object();
    };
    FocusManager focus(calls);
    // blockingWait drives the coroutine to completion, so the cache holds the focus before the
    // dialog reads it.
    blockingWait(focus.refresh_all(QStringLiteral("p")));
    const auto no_members = [](QString) -> QCoro::Task<QList<ProjectMemberModel>> { co_return {}; };

    QPointer<FocusEditorDialog> editor =
        new FocusEditorDialog(nullptr, QStringLiteral("p"), QStringLiteral("f"), &focus, no_members);
    // The stored 9 is shown as 5, the top of the range in the tooltip below.
    EXPECT_EQ(editor->priority_input()->value(), 5);
    EXPECT_EQ(editor->priority_input()->toolTip(), QStringLiteral("1 - critical, 5 - minimal"));
    editor->show();
    // The clamped value does not count as a change, so closing asks nothing.
    editor->close(); // unchanged: no question
    EXPECT_TRUE(dialogs.message_boxes.isEmpty());

    editor = new FocusEditorDialog(nullptr, QStringLiteral("p"), QStringLiteral("f"), &focus, no_members);
    editor->submit();
    QTRY_COMPARE(updates.size(), 1);
    // The clamped value, not the stored 9, is what gets sent.
    EXPECT_EQ(updates.first().priority, 5);
    EXPECT_FALSE(updates.first().assigned_user_id); // "Current user" leaves the stored assignee alone
    delete editor.data();
}

namespace {

// Pixels of `area` that stand out from the area's commonest colour (its
// background): an arrow's strokes, not the frame's faint border.
int marked_pixels(const QImage& image, const QRect& area)
{
    // Counts how many pixels of each colour fall inside the area; both bounds are inclusive.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    // The background is taken to be the colour with the highest count.
    const QRgb background = std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                                return a.second < b.second;
                            })->first;
    int marked = 0;
    for (auto [colour, count] : counts.asKeyValueRange()) {
        // The largest single-channel gap decides whether a pixel is marked. A pixel at
        // (200,200,200) against a (40,40,40) background differs by 160 and counts; a (60,60,60)
        // border differs by 20 and does not. Alpha is ignored.
        const int difference = std::max({std::abs(qRed(colour) - qRed(background)),
                                         std::abs(qGreen(colour) - qGreen(background)),
                                         std::abs(qBlue(colour) - qBlue(background))});
        if (difference > 64) {
            marked += count;
        }
    }
    return marked;
}

}  // namespace

// The priority box draws its up and down arrows in both themes.
TEST(FocusEditorDialog, PriorityArrowsShowInBothThemes)
{
    FakeDialogService dialogs;
    FocusServerCalls calls;
    FocusManager focus(calls);
    const auto no_members = [](QString) -> QCoro::Task<QList<ProjectMemberModel>> { co_return {}; };
    // Both themes are drawn in turn, and the scoped trace names which one failed.
    for (const ThemeMode theme : {ThemeMode::DARK, ThemeMode::LIGHT}) {
        SCOPED_TRACE(theme_mode_value(theme).toStdString());
        // The theme is applied to the whole application, and the dialog built next takes it on.
        StylesService::setTheme(theme, qApp);
        FocusEditorDialog editor(nullptr, QStringLiteral("p"), std::nullopt, &focus, no_members);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        QSpinBox* priority = editor.priority_input();
        // Captures what the spin box actually painted. Arrows present only in a stylesheet but
        // never drawn would not count.
        const QImage image = priority->grab().toImage();
        // The option mirrors the spin box's own state, so the style reports the same button
        // rectangles it used for painting.
        QStyleOptionSpinBox option;
        option.initFrom(priority);
        option.subControls = QStyle::SC_All;
        option.frame = priority->hasFrame();
        option.buttonSymbols = priority->buttonSymbols();
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        for (const QStyle::SubControl button : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            // Clipped to the grabbed image so that marked_pixels never reads outside it.
            const QRect area =
                priority->style()->subControlRect(QStyle::CC_SpinBox, &option, button, priority) & image.rect();
            ASSERT_FALSE(area.isEmpty());
            // At least six marked pixels are required for each arrow, enough to rule out an empty
            // button.
            EXPECT_GE(marked_pixels(image, area), 6) << (button == QStyle::SC_SpinBoxUp ? "up" : "down");
        }
        // The number keeps clear of the arrows.
        const QRect field =
            priority->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, priority);
        const QRect up =
            priority->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, priority);
        // The edit field must end at or left of the up button's left edge, so the digits cannot
        // sit under the arrows.
        EXPECT_LE(field.right(), up.left());
    }
    // The theme and application stylesheet are reset so that tests run later in the process start
    // from the default look.
    StylesService::setTheme(ThemeMode::DARK, qApp);
    qApp->setStyleSheet({});
}
