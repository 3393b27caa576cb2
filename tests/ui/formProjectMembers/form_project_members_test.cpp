// The members dialog against the stand-in.
#include "support/fake_dialog_service.h"
#include "support/qt_printers.h"
#include "support/signin_fixture.h"

#include "core/formProjectMembers/form_project_members.h"
#include "ui/components/default_button.h"
#include "ui/components/drop_down_button.h"
#include "ui/components/project_members/project_member_item.h"
#include "ui/components/project_members/project_member_list.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// The address the client signs in with, also written into the app config before the dialog is
// built.
const QString kEmail = QStringLiteral("ada@example.com");

// Every test starts from a project with two members: the signed-in account in row 0 and bob in row
// 1. The dialog is open and both rows are listed before any test body runs.
class FormProjectMembersTest : public SigninTest {
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        signInClient(kEmail);
        signIn(kEmail);
        AppConfigModel::load()->email = kEmail;
        project = QString::fromStdString(createProject());
        // Adding bob through the client before the dialog exists means the dialog's first load
        // already returns two members. It is also why each test counts one add request that is not
        // its own.
        client->post("project/users/add/", {{"project_id", project.toStdString()}, {"email", "bob@example.com"}});
        // With no Qt parent, the unique_ptr alone owns the dialog.
        dialog = std::make_unique<FormProjectMembers>(nullptr, project);
        dialog->show();
        // The list fills asynchronously. Waiting up to 5 s for two rows keeps tests from reading a
        // half-filled list, and an ASSERT in SetUp ends the test on a timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->users_list->count() == 2; }, 5000));
    }

    void TearDown() override
    {
        // The dialog is destroyed before the signed-in base fixture tears down, so it never
        // outlives the client and server it talks to.
        dialog.reset();
        SigninTest::TearDown();
    }

    // Returns the text of every child label whose object name starts with Snackbar_, in the order
    // findChildren yields them. One test compares that order against the order of its invite
    // attempts.
    QStringList snackbars() const
    {
        QStringList texts;
        // Snackbars are plain labels to the meta-object system: known by name.
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->objectName().startsWith(u"Snackbar_")) {
                texts << label->text();
            }
        }
        return texts;
    }

    QString project;
    // Records the message boxes and menus the dialog shows, and hands out the queued answers and
    // menu_answers in order. Tests must queue those answers before the action that asks.
    FakeDialogService dialogs;
    std::unique_ptr<FormProjectMembers> dialog;
};

} // namespace

// The owner's role button reads Owner and is disabled. Opening the editor's menu records one menu
// whose entries are the role, an empty entry and Remove.
TEST_F(FormProjectMembersTest, OwnerRowCannotBeRemovedAndEditorsHaveAMenu)
{
    ProjectMemberItem* owner = dialog->users_list->item_widget(0);
    ProjectMemberItem* editor = dialog->users_list->item_widget(1);
    EXPECT_EQ(owner->role_button()->text(), QStringLiteral("Owner"));
    EXPECT_FALSE(owner->role_button()->isEnabled());
    EXPECT_EQ(editor->role_button()->text(), QStringLiteral("Editor"));
    dialog->users_list->show_member_menu(editor);
    ASSERT_EQ(dialogs.menus_shown.size(), 1);
    EXPECT_EQ(dialogs.menus_shown[0], (QStringList{QStringLiteral("Editor"), QString(), QStringLiteral("Remove")}));
}

// Grabbing renders the disabled owner button as it would appear on screen.
TEST_F(FormProjectMembersTest, TheOwnersRoleIsReadableOnTheDarkList)
{
    // Disabled (the owner cannot be removed), yet as legible as a label.
    const QImage shot = dialog->users_list->item_widget(0)->role_button()->grab().toImage();
    // Keeps the highest gray level over every pixel, on a 0–255 scale. Requiring at least 150
    // means some part of the disabled button, such as its text, is drawn bright.
    int brightest = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            brightest = std::max(brightest, qGray(shot.pixel(x, y)));
        }
    }
    EXPECT_GE(brightest, 150);
}

TEST_F(FormProjectMembersTest, AddressesAreCheckedLocallyThenSentTrimmed)
{
    for (const char* text : {"   ", "no-at-sign", "bob smith@example.com", "bob@example@com.org",
                             "carol@@example.com", "dan@localhost"}) {
        dialog->invite_input->setText(QString::fromLatin1(text));
        dialog->invite_button->click();
    }
    // A snackbar breaks a long text into lines of its own.
    QStringList shown = snackbars();
    // Turning line breaks back into spaces lets wrapped snackbar texts be compared with their
    // one-line form.
    for (QString& text : shown) {
        text.replace(u'\n', u' ');
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Please enter email to invite user to project"),
                                        QStringLiteral("Invalid email format: it needs exactly one @."),
                                        QStringLiteral("Invalid email format: it holds a blank."),
                                        QStringLiteral("Invalid email format: it needs exactly one @."),
                                        QStringLiteral("Invalid email format: it needs exactly one @."),
                                        QStringLiteral("Invalid email format: the domain after @ needs a dot "
                                                       "between its parts, as in example.com.")}));
    // A refused address never reaches the list.
    EXPECT_EQ(dialog->users_list->count(), 2) << "no refused address is listed";
    // The single add request is the one SetUp made, so none of the six invalid attempts reached
    // the server.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("project/users/add/")).size() == 1) << "only the fixture's own";

    // The surrounding spaces are there to check, below, that the address is trimmed before it is
    // sent.
    dialog->invite_input->setText(QStringLiteral(" cy@example.com "));
    QTest::keyClick(dialog->invite_input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->users_list->count() == 3; }, 5000));
    EXPECT_EQ(server.requestsTo(QStringLiteral("project/users/add/")).last().body["email"], "cy@example.com");
    // The snackbar and the cleared input are checked only after loading ends, when the invite has
    // fully completed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->invite_button->isLoading(); }, 5000));
    EXPECT_TRUE(snackbars().contains(QStringLiteral("User cy@example.com has been invited or added to project")));
    EXPECT_TRUE(dialog->invite_input->text().isEmpty());
    // Enter invited once: no button of the dialog was clicked behind it.
    EXPECT_EQ(server.requestsTo(QStringLiteral("project/users/add/")).size(), 2);
    // No message box appeared, so the invite succeeded without any error dialog.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// A refused invite shows the server's reason as detailed text and hands the input back. A failed
// removal shows the raw body detail, markup included, as text. A failed list load disables
// inviting.
TEST_F(FormProjectMembersTest, ServerRefusalsShowTheirTextAsPlainDetail)
{
    // The stand-in refuses a second invitation of a member.
    dialog->invite_input->setText(QStringLiteral("bob@example.com"));
    dialog->invite_button->click();
    // Index 0 of shown is this invite error. The removal below adds its confirmation at index 1
    // and its error at index 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.shown.isEmpty(); }, 5000));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Unable to invite user bob@example.com"));
    EXPECT_EQ(dialogs.shown[0].detailed_text, QStringLiteral("This user is already a member of the project"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->invite_button->isLoading(); }, 5000));
    // The input is enabled again after a refused invite, so the user can retry.
    EXPECT_TRUE(dialog->invite_input->isEnabled());

    // Only the next removal request fails (times = 1), with status 400 and a detail holding HTML
    // tags. The expectation below requires that detail verbatim, tags and all.
    server.setFault(QStringLiteral("project/users/remove/"),
                    {.kind = StandinServer::Fault::Kind::Status, .status = 400,
                     .body = R"({"detail": "<b>not allowed</b>"})", .times = 1});
    // Answers are consumed in order of asking: the menu pick is Remove, then the confirmation is
    // accepted.
    dialogs.answers.append(FakeDialogService::Answer{.accept = true});  // the removal question
    dialogs.menu_answers << QStringLiteral("Remove");
    dialog->users_list->show_member_menu(dialog->users_list->item_widget(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.shown.size() == 3; }, 5000));
    EXPECT_EQ(dialogs.shown[1].text, QString::fromUtf8("Are you sure to remove \u201Cbob@example.com\u201D from the project?"));
    EXPECT_EQ(dialogs.shown[1].buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Remove")}));
    EXPECT_EQ(dialogs.shown[2].text, QStringLiteral("Unable to remove user bob@example.com"));
    EXPECT_EQ(dialogs.shown[2].detailed_text, QStringLiteral("<b>not allowed</b>"));
    // The failed removal leaves bob's row in place.
    EXPECT_EQ(dialog->users_list->count(), 2);

    // A failed load disables inviting.
    server.setFault(QStringLiteral("project/users/list/"),
                    {.kind = StandinServer::Fault::Kind::Status, .status = 500, .times = 1});
    // Only this reload fails, with status 500. The dialog reacts by disabling both the button and
    // the input.
    dialog->load_users();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->invite_button->isEnabled(); }, 5000));
    EXPECT_EQ(dialogs.shown.last().text, QStringLiteral("Failed to fetch project user list."));
    EXPECT_FALSE(dialog->invite_input->isEnabled());
}

// A 180-character local part forces eliding. The row must stay within the viewport, wider than
// half of it, with its role button fully visible.
TEST_F(FormProjectMembersTest, ALongAddressIsCutAndEveryRowKeepsItsButtonInView)
{
    const QString long_email = QString(180, u'x') + QStringLiteral("@a-very-long-domain.example.com");
    client->post("project/users/add/", {{"project_id", project.toStdString()}, {"email", long_email.toStdString()}});
    dialog->load_users();
    // The member added through the client shows up only after the explicit reload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->users_list->count() == 3; }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QWidget* viewport = dialog->users_list->viewport();
    // Rows are laid out on the next turn of the event loop.
    QTRY_VERIFY(dialog->users_list->item_widget(2)->width() > viewport->width() / 2);
    EXPECT_LE(dialog->users_list->item_widget(2)->width(), viewport->width());
    for (int row = 0; row < dialog->users_list->count(); ++row) {
        SCOPED_TRACE(row);
        ProjectMemberItem* item = dialog->users_list->item_widget(row);
        // The button's top-left, mapped into viewport coordinates, plus its size, is the rectangle
        // the viewport must contain.
        const QRect button(item->role_button()->mapTo(viewport, QPoint(0, 0)), item->role_button()->size());
        EXPECT_TRUE(viewport->rect().contains(button)) << "button at " << button.x() << ", viewport "
                                                       << viewport->width();
    }
    QLabel* cut = dialog->users_list->item_widget(2)->email_label();
    // U+2026 is the horizontal ellipsis that marks an elided text.
    EXPECT_TRUE(cut->text().contains(QChar(0x2026))) << cut->text().toStdString();
    // Line breaks are stripped because the tooltip may wrap the long address.
    EXPECT_TRUE(cut->toolTip().remove(u'\n').contains(long_email));
    EXPECT_EQ(dialog->users_list->item_widget(1)->email_label()->text(), QStringLiteral("bob@example.com"));
    // An address that fits gets no tooltip.
    EXPECT_TRUE(dialog->users_list->item_widget(1)->email_label()->toolTip().isEmpty());

    // The member with the long address can still be removed.
    dialogs.answers.append(FakeDialogService::Answer{.accept = true});
    dialogs.menu_answers << QStringLiteral("Remove");
    // Clicking the role button opens the same member menu as show_member_menu, and the queued
    // answers pick Remove and confirm it.
    dialog->users_list->item_widget(2)->role_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->users_list->count() == 2; }, 5000));
    // The full address is sent, not the elided label text.
    EXPECT_EQ(server.requestsTo(QStringLiteral("project/users/remove/")).last().body["email"], long_email.toStdString());
}
