// The project dialogs reached from the chat window as a user reaches them:
// a new account without projects creates one through "Add project"; the
// list's double-click, "Properties" and "Manage members" open the settings
// and members dialogs for the clicked project.
#include "support/fake_dialog_service.h"
#include "support/signin_fixture.h"
#include "project_row.h"

#include "core/formChat/form_chat.h"
#include "core/formProjectInfo/form_project_info.h"
#include "services/ui/application_wiring.h"
#include "services/ui/window_manager.h"
#include "ui/components/composer/inline_autocomplete_text_edit.h"
#include "ui/components/cards/integration_discovery_widget.h"
#include "ui/components/default_button.h"
#include "ui/components/theme_icon_button.h"
#include "ui/formChat/chat_view.h"
#include "ui/formChat/project_list_widget.h"
#include "ui/formChat/projects_view.h"
#include "ui/formProjectInfo/ui_form_project_info.h"

#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Shorter than the main road's waits, since these tests start already signed in.
constexpr int kWaitMs = 20000;
// The same address is used to accept the agreement and to sign in.
const QString kEmail = QStringLiteral("new@example.com");

// Each test starts signed in as a new user, with the chat window open and current.
class ProjectDialogsRoadTest : public SigninTest {
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        // Reset before wiring so no window left by an earlier test counts as the current one.
        WindowManager::reset_for_tests();
        wire_application();
        acceptAgreementFor(kEmail);
        signInClient(kEmail);
        open_chat_window();
    }
    void TearDown() override
    {
        // The windows are reset before the base fixture tears down the sign-in.
        WindowManager::reset_for_tests();
        SigninTest::TearDown();
    }

    void open_chat_window()
    {
        WindowManager::open_chat_window();
        // qWaitFor keeps events flowing until the window manager's current window is a FormChat.
        ASSERT_TRUE(QTest::qWaitFor([] { return chatWindow() != nullptr; }, kWaitMs));
    }

    // Null while the current window is anything other than a FormChat.
    static FormChat* chatWindow() { return qobject_cast<FormChat*>(WindowManager::current_window()); }

    // Tests set on_exec_dialog and menu_answers to answer dialogs and menus, then read dialogs_run
    // to see which dialogs were run.
    FakeDialogService dialogs;
};

} // namespace

TEST_F(ProjectDialogsRoadTest, ANewUserCreatesAProjectThroughAddProject)
{
    FormChat* window = chatWindow();
    // A fresh account has no projects, so the message input starts disabled.
    ASSERT_TRUE(window->projects_view->project_manager()->projects().isEmpty());
    EXPECT_FALSE(window->chatView->message_input()->isEnabled());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // The answer receives the dialog the program wants to run, and returns the result code the
    // program gets back.
    dialogs.on_exec_dialog = [&](QDialog& shown) {
        auto* form = qobject_cast<FormProjectInfo*>(&shown);
        EXPECT_NE(form, nullptr);
        if (!form) {
            // Any other dialog is rejected, so an unexpected dialog changes nothing.
            return int(QDialog::Rejected);
        }
        // No project id means the form is in create mode.
        EXPECT_FALSE(form->project_id().has_value());
        // A spy, not a connection to this frame's locals: the form outlives
        // this answer until its deferred deletion.
        QSignalSpy finished(form, &QDialog::finished);
        form->show();
        form->name_input->setText(QStringLiteral("First steps"));
        form->directory_input->setText(folder.path());
        QTest::mouseClick(form->submit_button->button(), Qt::LeftButton);
        // Submitting finishes the form asynchronously, so the spy's count is polled with events
        // flowing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, kWaitMs));
        // Returns whatever the form finished with, accepted or not, as the dialog's result.
        return form->result();
    };
    QTest::mouseClick(window->add_project_button, Qt::LeftButton);
    // The dialog is recorded under the name "FormProjectCreate", though its class is
    // FormProjectInfo.
    EXPECT_EQ(dialogs.dialogs_run, QStringList{QStringLiteral("FormProjectCreate")});

    ProjectManager* manager = ProjectManager::instance();
    // Creating the project also selects it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->project_id().has_value(); }, kWaitMs));
    const QString id = *manager->project_id();
    EXPECT_EQ(manager->get_project(id)->name, QStringLiteral("First steps"));
    // The folder is stored once the reloaded list has the new project.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->get_project_path(id).has_value(); }, kWaitMs));
    EXPECT_EQ(*manager->get_project_path(id), normalize_project_path(folder.path()));
    EXPECT_EQ(manager->project_id(), id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->projects_view->row_of(id) != nullptr; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->chatView->message_input()->isEnabled(); }, kWaitMs));
}

TEST_F(ProjectDialogsRoadTest, TheProjectListOpensSettingsAndMembers)
{
    signIn(kEmail);
    const QString id = QString::fromStdString(createProject("Shared"));
    FormChat* window = chatWindow();
    QCoro::waitFor(ProjectManager::instance()->update_projects());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->projects_view->row_of(id) != nullptr; }, kWaitMs));

    QStringList opened_for;
    dialogs.on_exec_dialog = [&](QDialog& shown) {
        if (auto* form = qobject_cast<FormProjectInfo*>(&shown)) {
            // "none" stands for a form with no project id, so it would show up as a mismatch.
            opened_for << form->project_id().value_or(QStringLiteral("none"));
        }
        // Every dialog is rejected, so none of them changes the project.
        return int(QDialog::Rejected);
    };
    ProjectListWidget* list = window->projects_view->project_list();
    const QPoint row = list->visualItemRect(window->projects_view->row_of(id)).center();
    // The double-click is emitted as a signal, without positioning the mouse.
    emit list->itemDoubleClicked(window->projects_view->row_of(id));
    // One queued answer is used per context menu, so each menu gets its answer just before it
    // opens.
    dialogs.menu_answers << QStringLiteral("Properties");
    window->projects_view->show_project_context_menu(row);
    dialogs.menu_answers << QStringLiteral("Manage members");
    window->projects_view->show_project_context_menu(row);
    // The double-click and "Properties" both open the settings dialog; "Manage members" opens the
    // members dialog.
    EXPECT_EQ(dialogs.dialogs_run, (QStringList{QStringLiteral("FormProjectSettings"),
                                                QStringLiteral("FormProjectSettings"),
                                                QStringLiteral("FormProjectMembers")}));
    // Three dialogs but two ids: the members dialog is expected not to be a FormProjectInfo, so
    // the answer records nothing for it.
    EXPECT_EQ(opened_for, (QStringList{id, id}));
}

TEST_F(ProjectDialogsRoadTest, TheWelcomeCardsSetUpButtonOpensTheProjectsIntegrationsPageThenReloadsTheHistory)
{
    signIn(kEmail);
    const QString id = QString::fromStdString(createProject("Tools"));
    FormChat* window = chatWindow();
    ASSERT_TRUE(select_project_row(window, id, kWaitMs));
    // A project without history greets the user with the welcome card.
    IntegrationDiscoveryWidget* card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            card = window->findChild<IntegrationDiscoveryWidget*>();
            // The card must be present and the loading overlay hidden, so the history has fully
            // loaded before the click.
            return card != nullptr && window->chatView->chat_loading_overlay->isHidden();
        },
        kWaitMs))
        << "the welcome card shows once the history has loaded";

    // Both stay empty unless a FormProjectInfo runs, so the checks below fail instead of matching
    // default values.
    std::optional<int> page;
    std::optional<QString> opened_for;
    dialogs.on_exec_dialog = [&](QDialog& shown) {
        if (auto* form = qobject_cast<FormProjectInfo*>(&shown)) {
            opened_for = form->project_id().value_or(QStringLiteral("none"));
            page = form->project_settings_navigation->currentRow();
        }
        return int(QDialog::Rejected);
    };
    // History reads before the click. Any later increase means the history was reloaded after the
    // dialog closed.
    const qsizetype history_reads = server.requestsTo(QStringLiteral("message/list/")).size();
    emit card->setupClicked();
    EXPECT_EQ(dialogs.dialogs_run, QStringList{QStringLiteral("FormProjectSettings")});
    EXPECT_EQ(opened_for, id);
    // The settings dialog must open on the integrations page of its navigation list.
    EXPECT_EQ(page, int(UIFormProjectInfo::IntegrationsPage));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return server.requestsTo(QStringLiteral("message/list/")).size() > history_reads; }, kWaitMs))
        << "the history is reloaded once the dialog has closed";
}
