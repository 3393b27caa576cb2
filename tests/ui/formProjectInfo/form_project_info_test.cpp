// The project dialog against the stand-in: what the create and update
// requests carry, the checks before them, the repository source and the
// Users and Integrations pages.
#include "support/fake_dialog_service.h"
#include "support/signin_fixture.h"

#include "core/formIntegrations/form_project_integration.h"
#include "core/formProjectInfo/form_project_info.h"
#include "ui/components/default_button.h"
#include "ui/components/drop_down_button.h"
#include "ui/components/masked_plain_text_edit.h"
#include "ui/components/project_members/project_member_item.h"
#include "ui/components/project_members/project_member_list.h"
#include "ui/integrations/integration_cards_list.h"
#include "ui/integrations/integration_connection_card.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

const QString kEmail = QStringLiteral("ada@example.com");

class FormProjectInfoTest : public SigninTest {
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        signInClient(kEmail);
        signIn(kEmail);
        auto config = AppConfigModel::load();
        config->email = kEmail;
        ASSERT_TRUE(folder.isValid());
    }

    void TearDown() override
    {
        dialog.reset();
        SigninTest::TearDown();
    }

    // Opens the dialog and waits for its loads.
    void open(std::optional<QString> project_id = std::nullopt)
    {
        dialog = std::make_unique<FormProjectInfo>(nullptr, project_id);
        dialog->show();
        if (!project_id) {
            // The source choice shows once the feature flags arrived.
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->source_row->isVisibleTo(dialog.get()); }, 5000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->project_data().empty(); }, 5000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->users_list->count() > 0; }, 5000));
        }
    }

    QString projectWithToken()
    {
        const HttpResult created = client->post(
            "project/create/", {{"name", "Repo"}, {"description", nullptr}, {"valid_extensions", "py"},
                                {"ignore_dirs", ""}, {"description_ignore_patterns", ""}, {"rules", "Be brief"},
                                {"repository_url", "https://example.com/r.git"}, {"repository_branch", "dev"},
                                {"repository_auth_type", "https_token"}, {"repository_auth_username", "bot"},
                                {"repository_auth_secret", "stored-token"}});
        return QString::fromStdString(created.json().value("id", std::string()));
    }

    std::string saveConnection(const std::string& key, const std::string& name)
    {
        const HttpResult saved =
            client->post("mcp/connection/save/", {{"integration_key", key}, {"display_name", name}});
        return saved.json().value("id", std::string());
    }

    std::string attach(const std::string& project_id, const std::string& connection_id)
    {
        const HttpResult saved = client->post("mcp/project-integration/save/",
                                              {{"project_id", project_id}, {"connection_id", connection_id}});
        return saved.json().value("id", std::string());
    }

    // Opens the project's settings on the Integrations page once its cards
    // arrived.
    void openIntegrations(const std::string& project_id)
    {
        open(QString::fromStdString(project_id));
        dialog->project_settings_navigation->setCurrentRow(UIFormProjectInfo::IntegrationsPage);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->integrations_cards->count() > 0; }, 5000));
    }

    Json lastBody(const QString& route) const
    {
        const auto requests = server.requestsTo(route);
        return requests.isEmpty() ? Json() : requests.last().body;
    }

    QTemporaryDir folder;
    FakeDialogService dialogs;
    std::unique_ptr<FormProjectInfo> dialog;
};

} // namespace

TEST_F(FormProjectInfoTest, CreateSendsCompactListsThenSelectsTheProjectBoundToItsFolder)
{
    open();
    dialog->name_input->setText(QStringLiteral("  Demo "));
    dialog->extensions_input->setText(QStringLiteral(".ts, .tsx , .css"));
    dialog->ignore_dirs_input->clear();
    dialog->directory_input->setText(folder.path() + QStringLiteral("/"));
    server.setFault(QStringLiteral("project/create/"), {.kind = StandinServer::Fault::Kind::Delay, .delayMs = 300, .times = 1});

    dialog->name_input->setFocus();
    QTest::keyClick(dialog->name_input, Qt::Key_Return);
    EXPECT_TRUE(dialog->submit_in_progress());
    EXPECT_FALSE(dialog->submit_button->isEnabled());
    EXPECT_EQ(dialog->submit_button->text(), QStringLiteral("Creating..."));
    EXPECT_FALSE(dialog->name_input->isEnabled());
    QTest::keyClick(dialog->name_input, Qt::Key_Return);  // nothing while in progress

    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 5000));
    ASSERT_EQ(server.requestsTo(QStringLiteral("project/create/")).size(), 1);
    const Json body = lastBody(QStringLiteral("project/create/"));
    EXPECT_EQ(body["name"], "Demo");
    EXPECT_EQ(body["valid_extensions"], ".ts,.tsx,.css");
    EXPECT_EQ(body["ignore_dirs"], "");
    EXPECT_EQ(body["description_ignore_patterns"], ".png,.jpg,.jpeg,.gif,.svg,.dat");
    EXPECT_EQ(body["rules"], "");
    EXPECT_TRUE(body["description"].is_null());
    EXPECT_FALSE(body.contains("repository_url")) << "a local folder sends no repository field";
    EXPECT_EQ(dialog->directory_input->text(), QDir::cleanPath(folder.path()));

    ProjectManager* manager = ProjectManager::instance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->project_id().has_value(); }, 5000));
    const QString id = *manager->project_id();
    EXPECT_EQ(manager->get_project(id)->name, QStringLiteral("Demo"));
    EXPECT_EQ(manager->get_project_path(id).value_or(QString()), normalize_project_path(folder.path()));
}

TEST_F(FormProjectInfoTest, CreateFromAGitRepositoryBindsNoFolder)
{
    open();
    dialog->name_input->setText(QStringLiteral("Remote"));
    QTest::mouseClick(dialog->source_git_button, Qt::LeftButton);
    EXPECT_FALSE(dialog->directory_field->isVisibleTo(dialog.get()));
    EXPECT_FALSE(dialog->repository_token_field->isVisibleTo(dialog.get())) << "public repository by default";
    // The dialog grows with the repository fields, as far as the screen allows.
    const auto* page = dialog->findChild<QScrollArea*>(QStringLiteral("ProjectInfoScrollArea"));
    ASSERT_NE(page, nullptr);
    const int room = dialog->screen()->availableGeometry().height() - 32;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->verticalScrollBar()->maximum() == 0 || dialog->height() == room; }, 5000))
        << "height " << dialog->height() << " of " << room;
    dialog->repository_url_input->setText(QStringLiteral(" https://example.com/r.git "));
    dialog->submit_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 5000));
    const Json body = lastBody(QStringLiteral("project/create/"));
    EXPECT_EQ(body["repository_url"], "https://example.com/r.git");
    EXPECT_EQ(body["repository_branch"], "");
    EXPECT_EQ(body["repository_auth_type"], "none");
    EXPECT_TRUE(body["repository_auth_secret"].is_null());
    EXPECT_EQ(body["code_execution_enabled"], false);
    ProjectManager* manager = ProjectManager::instance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->project_id().has_value(); }, 5000));
    EXPECT_FALSE(manager->get_project_path(*manager->project_id()).has_value());
}

TEST_F(FormProjectInfoTest, ChecksBeforeSendingNothing)
{
    open();
    struct Case {
        const char* name;
        QString project_name;
        QString extensions;
        QString directory;
        const char* title;
        const char* text;
    };
    const QString missing = folder.path() + QStringLiteral("/missing");
    const Case cases[] = {
        {"blank name", QStringLiteral("   "), QStringLiteral("py"), folder.path(), "Validation",
         "Project Name is required"},
        {"no extensions", QStringLiteral("A"), QStringLiteral("   "), folder.path(), "Validation",
         "Project Valid Extensions is required"},
        {"no folder", QStringLiteral("A"), QStringLiteral("py"), QStringLiteral(" "), "Validation",
         "Project Directory is required"},
        {"missing folder", QStringLiteral("A"), QStringLiteral("py"), missing, "Folder access error",
         "Selected path is not an existing folder\n\nPlease choose another project folder."},
    };
    for (const Case& c : cases) {
        dialog->name_input->setText(c.project_name);
        dialog->extensions_input->setText(c.extensions);
        dialog->directory_input->setText(c.directory);
        dialog->submit_button->click();
        ASSERT_FALSE(dialogs.message_boxes.isEmpty()) << c.name;
        EXPECT_EQ(dialogs.message_box_titles.last(), QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(dialogs.message_boxes.last(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(dialog->directory_input->text(), c.directory) << c.name << ": the input survives";
    }
    EXPECT_TRUE(server.requestsTo(QStringLiteral("project/create/")).isEmpty());
}

TEST_F(FormProjectInfoTest, FolderChooserRefusesAnUnwritableFolder)
{
    open();
    FolderAccessProbe probe = FolderAccessProbe::system();
    probe.can_read_write_search = [](const QString&) { return false; };
    dialog->set_folder_probe(probe);
    dialogs.file_answers << folder.path();
    dialog->browse_button->click();
    EXPECT_EQ(dialogs.file_captions.value(0), QStringLiteral("Select Project Directory"));
    // An empty field opens the chooser in the home folder, not in the
    // program's working folder.
    EXPECT_EQ(dialogs.file_dirs.value(0), QDir::homePath());
    EXPECT_EQ(dialogs.message_box_titles.value(0), QStringLiteral("Folder access error"));
    EXPECT_TRUE(dialog->directory_input->text().isEmpty());

    dialog->set_folder_probe(FolderAccessProbe::system());
    dialogs.file_answers << folder.path();
    QTest::mouseClick(dialog->directory_input, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->directory_input->text().isEmpty(); }, 5000));
    EXPECT_EQ(dialog->directory_input->text(), QDir::cleanPath(folder.path()));
}

TEST_F(FormProjectInfoTest, SettingsLoadTheRecordAndUpdateKeepsTheStoredToken)
{
    const QString id = projectWithToken();
    open(id);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit Project"));
    EXPECT_EQ(dialog->name_input->text(), QStringLiteral("Repo"));
    EXPECT_EQ(dialog->rules_input->toPlainText(), QStringLiteral("Be brief"));
    EXPECT_TRUE(dialog->repository_enabled_check->isChecked());
    EXPECT_EQ(dialog->repository_auth_type(), QStringLiteral("https_token"));
    EXPECT_EQ(dialog->repository_token_input->placeholderText(), QStringLiteral("Paste a new token to replace"));
    EXPECT_EQ(dialog->repository_token_input->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->repository_passphrase_input->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->repository_status_label->text(), QStringLiteral("Status: configured\nSecret: configured"));

    dialog->name_input->setText(QStringLiteral("Renamed"));
    dialog->submit_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 5000));
    const Json body = lastBody(QStringLiteral("project/update/"));
    EXPECT_EQ(body["id"], id.toStdString());
    EXPECT_EQ(body["name"], "Renamed");
    EXPECT_FALSE(body.contains("description"));
    EXPECT_FALSE(body.contains("repository_auth_secret")) << "the server keeps the stored token";
    EXPECT_EQ(body["repository_auth_username"], "bot");
    EXPECT_TRUE(server.requestsTo(QStringLiteral("project/get/")).size() >= 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ProjectManager::instance()->project_id() == id; }, 5000));
}

TEST_F(FormProjectInfoTest, RepositoryChangesBeforeUpdate)
{
    const QString id = projectWithToken();
    open(id);
    dialog->project_settings_navigation->setCurrentRow(UIFormProjectInfo::RepositoryPage);
    EXPECT_TRUE(dialog->footer->isVisibleTo(dialog.get()));

    // A key type without a key is refused.
    dialog->set_repository_auth_type(QStringLiteral("ssh_key"));
    EXPECT_TRUE(dialog->repository_key_field->isVisibleTo(dialog.get()));
    EXPECT_FALSE(dialog->repository_token_field->isVisibleTo(dialog.get()));
    dialog->submit_button->click();
    EXPECT_EQ(dialogs.message_boxes.value(0), QStringLiteral("Repository secret is required"));

    // A pasted key shows as bullets and cannot be copied out.
    auto* key = dynamic_cast<MaskedPlainTextEdit*>(dialog->repository_key_input);
    ASSERT_NE(key, nullptr);
    key->setPlainText(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl"));
    const QChar bullet = MaskedPlainTextEdit::kMaskCharacter;
    EXPECT_EQ(key->masked_text(), QString(35, bullet) + u'\n' + QString(4, bullet));
    EXPECT_FALSE(key->grab().isNull());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    key->selectAll();
    key->copy();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()
                || QGuiApplication::clipboard()->text() == QStringLiteral("before"));
    key->clear();

    // Unsaved edits stop a sync.
    dialog->set_repository_auth_type(QStringLiteral("https_token"));
    dialog->repository_branch_input->setText(QStringLiteral("other"));
    dialog->sync_button->click();
    EXPECT_EQ(dialogs.message_box_titles.value(1), QStringLiteral("Repository"));
    EXPECT_EQ(dialogs.message_boxes.value(1), QStringLiteral("Save repository settings before syncing."));
    EXPECT_TRUE(server.requestsTo(QStringLiteral("project/repository/sync/")).isEmpty());
    dialog->repository_branch_input->setText(QStringLiteral("dev"));
    dialog->sync_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->repository_status_label->text().contains(QStringLiteral("synced")); }, 5000));
    EXPECT_EQ(server.requestsTo(QStringLiteral("project/repository/sync/")).size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->sync_button->isLoading(); }, 5000));

    // Unticking the source clears the repository on the server.
    dialog->repository_enabled_check->setChecked(false);
    EXPECT_FALSE(dialog->repository_url_input->isEnabled());
    dialog->directory_input->setText(folder.path());
    dialog->submit_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 5000));
    const Json body = lastBody(QStringLiteral("project/update/"));
    EXPECT_TRUE(body["repository_url"].is_null());
    EXPECT_EQ(body["repository_auth_type"], "none");
    EXPECT_TRUE(body["repository_auth_secret"].is_null());
    EXPECT_EQ(body["code_execution_enabled"], false);
}

TEST_F(FormProjectInfoTest, UsersPageInvitesAndRemoves)
{
    const QString id = QString::fromStdString(createProject());
    open(id);
    dialog->project_settings_navigation->setCurrentRow(UIFormProjectInfo::UsersPage);
    EXPECT_FALSE(dialog->footer->isVisibleTo(dialog.get()));
    ASSERT_EQ(dialog->users_list->count(), 1);
    EXPECT_FALSE(dialog->users_list->item_widget(0)->role_button()->isEnabled()) << "the owner's own row";

    dialog->invite_input->setText(QStringLiteral("bob.example.com"));
    dialog->invite_button->click();
    EXPECT_EQ(dialogs.message_box_titles.value(0), QStringLiteral("Validation"));
    EXPECT_EQ(dialogs.message_boxes.value(0), QStringLiteral("Invalid email format: it needs exactly one @."));
    EXPECT_EQ(dialog->invite_input->text(), QStringLiteral("bob.example.com"));
    EXPECT_TRUE(server.requestsTo(QStringLiteral("project/users/add/")).isEmpty());

    dialog->invite_input->setText(QStringLiteral("  bob@example.com "));
    dialog->invite_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->users_list->count() == 2; }, 5000));
    EXPECT_EQ(lastBody(QStringLiteral("project/users/add/"))["email"], "bob@example.com");
    EXPECT_TRUE(dialog->invite_input->text().isEmpty());
    ProjectMemberItem* bob = dialog->users_list->item_widget(1);
    EXPECT_TRUE(bob->role_button()->isEnabled());

    dialogs.menu_answers << QStringLiteral("Remove");
    dialogs.message_box_answers << QMessageBox::Yes;
    bob->role_button()->click();
    EXPECT_EQ(dialogs.menus_shown.last(), (QStringList{QStringLiteral("Editor"), QString(), QStringLiteral("Remove")}));
    EXPECT_EQ(dialogs.message_boxes.last(),
              QStringLiteral("Are you sure you want to remove bob@example.com from this project?"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->users_list->count() == 1; }, 5000));
    EXPECT_EQ(lastBody(QStringLiteral("project/users/remove/"))["email"], "bob@example.com");
}

TEST_F(FormProjectInfoTest, UsersPageCutsALongAddressAndKeepsEveryButtonInView)
{
    const QString id = QString::fromStdString(createProject());
    const QString long_email = QString(180, u'y') + QStringLiteral("@a-very-long-domain.example.com");
    client->post("project/users/add/", {{"project_id", id.toStdString()}, {"email", long_email.toStdString()}});
    open(id);
    dialog->project_settings_navigation->setCurrentRow(UIFormProjectInfo::UsersPage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->users_list->count() == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QWidget* viewport = dialog->users_list->viewport();
    // Rows are laid out on the next turn of the event loop.
    QTRY_VERIFY(dialog->users_list->item_widget(1)->width() > viewport->width() / 2);
    EXPECT_LE(dialog->users_list->item_widget(1)->width(), viewport->width());
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        ProjectMemberItem* item = dialog->users_list->item_widget(row);
        const QRect button(item->role_button()->mapTo(viewport, QPoint(0, 0)), item->role_button()->size());
        EXPECT_TRUE(viewport->rect().contains(button));
    }
    QLabel* cut = dialog->users_list->item_widget(1)->email_label();
    EXPECT_TRUE(cut->text().contains(QChar(0x2026))) << cut->text().toStdString();
    EXPECT_TRUE(cut->toolTip().remove(u'\n').contains(long_email));
}

TEST_F(FormProjectInfoTest, IntegrationsPageShowsCardsAndKeepsTheSelectionAcrossARefresh)
{
    const std::string id = createProject();
    const std::string connection_id = saveConnection("db_postgres", "Prod DB");
    const std::string link_id = attach(id, connection_id);
    openIntegrations(id);
    EXPECT_FALSE(dialog->footer->isVisibleTo(dialog.get()));
    EXPECT_GE(dialog->integrations_cards->minimumHeight(), 180);
    EXPECT_FALSE(dialog->integrations_empty_label->isVisibleTo(dialog.get()));
    IntegrationConnectionCard* card = dialog->integrations_cards->card_at(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->title_label()->text(), QStringLiteral("Prod DB"));
    EXPECT_EQ(card->service_label()->text(), QStringLiteral("PostgreSQL")) << "db_postgres reads as postgresql";
    EXPECT_EQ(card->use_label()->text(), QStringLiteral("Everyone in project"));
    const QString hint = QStringLiteral("Select a project connection to see ready-to-use chat examples.");
    EXPECT_EQ(dialog->integrations_examples_label->text(), hint);

    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(dialog->integrations_examples_label->text(),
              QStringLiteral("Try in chat: \u201CHow many rows does the users table have?\u201D"));
    dialog->refresh_integrations_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->integrations_examples_label->text() == hint; }, 5000));
    EXPECT_EQ(dialog->integrations_cards->currentRow(), 0) << "the selection survives a refresh";
    ASSERT_TRUE(dialog->integrations_cards->selected_record().has_value());

    // A failed removal is reported and keeps the card.
    server.setFault(QStringLiteral("mcp/project-integration/delete/"),
                    {.kind = StandinServer::Fault::Kind::Status, .status = 500, .times = 1});
    dialogs.menu_answers << QStringLiteral("Remove from project");
    dialogs.message_box_answers << QMessageBox::Yes;
    dialog->integrations_cards->card_at(0)->menu_button()->click();
    ASSERT_EQ(dialogs.message_box_titles, QStringList{QStringLiteral("Remove connection from project")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.message_box_titles.size() == 2; }, 5000));
    EXPECT_EQ(dialogs.message_box_titles.last(), QStringLiteral("Error"));
    EXPECT_TRUE(dialogs.message_boxes.last().startsWith(QStringLiteral("Failed to remove project connection: ")));
    EXPECT_EQ(dialog->integrations_cards->count(), 1);

    dialogs.menu_answers << QStringLiteral("Remove from project");
    dialogs.message_box_answers << QMessageBox::Yes;
    dialog->integrations_cards->card_at(0)->menu_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->integrations_empty_label->isVisibleTo(dialog.get()); }, 5000));
    EXPECT_FALSE(dialog->integrations_cards->isVisibleTo(dialog.get()));
    EXPECT_EQ(lastBody(QStringLiteral("mcp/project-integration/delete/"))["id"], link_id);
    EXPECT_EQ(server.requestsTo(QStringLiteral("mcp/connection/list/")).size(), 3);
    const HttpResult kept = client->post("mcp/connection/list/");
    EXPECT_EQ(kept.json().size(), 1u) << "the saved connection itself stays";
}

TEST_F(FormProjectInfoTest, AnotherMembersAttachmentShowsFromItsSummaryAndCannotBeRemoved)
{
    const std::string id = createProject();
    // Bob's connection: not in Ada's connection list, only embedded in the
    // project's link.
    Json& doc = server.state().doc();
    doc["connections"].push_back({{"id", "conn-bob"}, {"owner", "bob@example.com"}, {"integration_key", "jira"},
                                  {"display_name", "Team board"}, {"connection_status", "connected"}});
    doc["project_integrations"].push_back({{"id", "link-bob"}, {"project_id", id}, {"connection_id", "conn-bob"},
                                           {"owner", "bob@example.com"}, {"visibility", "shared"}});
    openIntegrations(id);
    IntegrationConnectionCard* card = dialog->integrations_cards->card_at(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->title_label()->text(), QStringLiteral("Team board"));
    EXPECT_EQ(card->service_label()->text(), QStringLiteral("Jira"));
    EXPECT_EQ(card->use_label()->text(), QStringLiteral("Everyone in project"));

    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(dialog->integrations_examples_label->text(),
              QStringLiteral("Try in chat: \u201CCreate a Jira issue for this bug\u201D"))
        << "the catalogue item is found through the embedded summary";
    dialogs.menu_answers << QStringLiteral("Remove from project");
    card->menu_button()->click();
    EXPECT_TRUE(dialogs.message_boxes.isEmpty()) << "the entry is disabled for another member's link";
    EXPECT_TRUE(server.requestsTo(QStringLiteral("mcp/project-integration/delete/")).isEmpty());
}

TEST_F(FormProjectInfoTest, EditAndAddOpenTheAttachDialogWithThePagesLists)
{
    const std::string id = createProject();
    const std::string connection_id = saveConnection("db_postgres", "Prod DB");
    attach(id, connection_id);
    openIntegrations(id);
    const qsizetype catalog_loads = server.requestsTo(QStringLiteral("mcp/catalog/")).size();

    QStringList save_texts;
    QStringList chosen;
    QStringList pickers;
    dialogs.on_exec_dialog = [&](QDialog& shown) {
        auto* form = qobject_cast<FormProjectIntegration*>(&shown);
        EXPECT_NE(form, nullptr);
        if (!form) {
            return int(QDialog::Rejected);
        }
        // The page's lists fill the picker at once, without loading them.
        QStringList offered;
        for (int row = 0; row < form->connection_combo->count(); ++row) {
            offered << form->connection_combo->itemText(row);
        }
        pickers << offered.join(QLatin1Char('|'));
        save_texts << form->save_button->text();
        chosen << form->selected_connection_id().value_or(QString());
        if (save_texts.size() > 1) {
            return int(QDialog::Rejected);
        }
        QSignalSpy finished(form, &QDialog::finished);
        form->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->form_ready(); }, 5000));
        form->enabled_checkbox->setChecked(false);
        form->save_button->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 5000));
        return form->result();
    };

    // A double-click edits the card's link; its save reloads the page.
    QTest::mouseDClick(dialog->integrations_cards->card_at(0), Qt::LeftButton);
    EXPECT_EQ(dialogs.dialogs_run.size(), 1);
    EXPECT_TRUE(pickers.value(0).startsWith(QStringLiteral("Select connection|PostgreSQL - Prod DB (")))
        << pickers.value(0).toStdString();
    EXPECT_EQ(save_texts.value(0), QStringLiteral("Save changes"));
    EXPECT_EQ(chosen.value(0), QString::fromStdString(connection_id));
    EXPECT_EQ(lastBody(QStringLiteral("mcp/project-integration/save/"))["enabled"], false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            IntegrationConnectionCard* card = dialog->integrations_cards->card_at(0);
            return card && card->status_label()->text().endsWith(QStringLiteral("Paused"));
        },
        5000));

    dialog->add_connection_button->click();
    EXPECT_EQ(dialogs.dialogs_run.size(), 2);
    EXPECT_EQ(save_texts.value(1), QStringLiteral("Add to project")) << "Add connection opens without a link";
    EXPECT_EQ(server.requestsTo(QStringLiteral("mcp/catalog/")).size(), catalog_loads + 1)
        << "only the page's reload after the save asked for the catalogue";
}


TEST_F(FormProjectInfoTest, EnterDoesWhatTheFocusedFieldIsFor)
{
    const QString id = QString::fromStdString(createProject());
    open(id);
    QApplication::setActiveWindow(dialog.get());

    // On the Users page Enter in "Invite user" invites; "Update" is hidden
    // there and is not what the field is for.
    dialog->project_settings_navigation->setCurrentRow(UIFormProjectInfo::UsersPage);
    dialog->invite_input->setFocus();
    dialog->invite_input->setText(QStringLiteral("carol@example.com"));
    QTest::keyClick(dialog->invite_input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->users_list->count() == 2; }, 5000));
    EXPECT_EQ(lastBody(QStringLiteral("project/users/add/"))["email"], "carol@example.com");
    EXPECT_TRUE(dialogs.message_boxes.isEmpty()) << dialogs.message_boxes.join(u'|').toStdString();
    EXPECT_TRUE(server.requestsTo(QStringLiteral("project/update/")).isEmpty());

    // Nothing on that page sends the project's fields.
    dialog->users_list->setFocus();
    QTest::keyClick(dialog->users_list, Qt::Key_Return);
    EXPECT_TRUE(dialogs.message_boxes.isEmpty());

    // On the General page Enter in a field submits the form.
    dialog->project_settings_navigation->setCurrentRow(UIFormProjectInfo::GeneralPage);
    dialog->name_input->setFocus();
    QTest::keyClick(dialog->name_input, Qt::Key_Return);
    EXPECT_EQ(dialogs.message_boxes.value(0), QStringLiteral("Project Directory is required"));
}
