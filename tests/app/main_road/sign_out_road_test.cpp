// Signing out ends the account's work: nothing of it is refreshed any more,
// and an answer still on its way for the ended session leaves the login
// window as the next user is using it.
#include "main_road_fixture.h"

#include "api/api_client.h"
#include "core/focus/focus_manager.h"
#include "core/formAppSettings/form_app_settings.h"
#include "ui/components/default_button.h"

#include <QBuffer>
#include <QImage>

namespace {

const QString kAda = QStringLiteral("ada@example.com");
const QString kBob = QStringLiteral("bob@example.com");

} // namespace

TEST_F(MainRoadTest, ALateRejectionOfTheEndedSessionLeavesTheNextUsersCodeStepAlone)
{
    signInThroughTheLoginWindow(kAda);
    QPointer<FormChat> window = chatWindow();
    ASSERT_TRUE(window);
    const QString ada_project = createAndSelectProject(window, "Ada's");
    ASSERT_EQ(FocusManager::instance()->active_project_id(), std::optional<QString>(ada_project));

    // A refresh of Ada's focus plans is out when she signs out; the server
    // answers it only afterwards, and rejects it.
    int rejected = 0;
    QObject::connect(&server, &StandinServer::requestHandled, &server, [&](const QString& route, int status) {
        if (route == QLatin1String("focus/list") && status == 401) {
            ++rejected;
        }
    });
    const qsizetype lists = server.requestsTo(QStringLiteral("focus/list")).size();
    server.setFault(QStringLiteral("focus/list"),
                    {.kind = StandinServer::Fault::Kind::Delay, .delayMs = 1500, .body = {}, .times = 1});
    FocusManager::instance()->trigger_immediate_refresh(ada_project, /*force=*/true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(QStringLiteral("focus/list")).size() > lists; },
                                kWaitMs));

    window->open_settings(1);
    window->settings_dialog()->logout_button->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<FormMain*>(WindowManager::current_window()); }, kWaitMs));
    QPointer<FormMain> login = qobject_cast<FormMain*>(WindowManager::current_window());
    EXPECT_EQ(FocusManager::instance()->active_project_id(), std::nullopt) << "no project of Ada's is refreshed";

    // Bob asks for his code; Ada's late answer comes meanwhile.
    login->email_input->setText(kBob);
    QTest::keyClick(login->email_input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return login && login->otp_input->isVisibleTo(login); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rejected == 1; }, kWaitMs));
    ASSERT_TRUE(finish_unawaited_tasks());
    QTest::qWait(0);
    ASSERT_TRUE(login) << "the login window was replaced";
    EXPECT_EQ(WindowManager::current_window(), login.data());
    EXPECT_TRUE(login->otp_input->isVisibleTo(login));
    EXPECT_EQ(login->email(), kBob);

    // Bob's own session: the focus service serves his project, and a
    // rejection in his session still signs him out.
    dialogs.answers.append({.accept = true, .check_tools = {QStringLiteral("terms_and_privacy"),
                                                            QStringLiteral("personal_data")}});
    login->otp_input->setText(server.lastOtp(kBob));
    ASSERT_TRUE(QTest::qWaitFor([] { return chatWindow() != nullptr; }, kWaitMs));
    const QString bob_project = createAndSelectProject(chatWindow(), "Bob's");
    EXPECT_EQ(FocusManager::instance()->active_project_id(), std::optional<QString>(bob_project));
    server.expireSession(ApiClient::instance().session_id().value_or(QString()));
    FocusManager::instance()->trigger_immediate_refresh(bob_project, /*force=*/true);
    EXPECT_TRUE(QTest::qWaitFor([] { return qobject_cast<FormMain*>(WindowManager::current_window()); }, kWaitMs));
}

// Signing out forgets the saved session whatever the server says, so the
// next start asks for a sign-in instead of opening the previous account.
TEST_F(MainRoadTest, SigningOutForgetsTheSavedSessionWhateverTheServerAnswers)
{
    struct Case {
        const char* name;
        StandinServer::Fault fault;
    };
    const Case cases[] = {
        {"the server ends it", {}},
        {"the server cannot be reached", {.kind = StandinServer::Fault::Kind::Drop, .delayMs = 0, .body = {}, .times = 1}},
        {"the server fails", {.kind = StandinServer::Fault::Kind::Status, .delayMs = 0, .body = {}, .times = 1}},
    };
    for (Case failing : cases) {
        SCOPED_TRACE(failing.name);
        if (failing.fault.kind == StandinServer::Fault::Kind::Status) {
            failing.fault.status = 500;
        }
        signInThroughTheLoginWindow(kAda);
        QPointer<FormChat> window = chatWindow();
        ASSERT_TRUE(window);
        ASSERT_FALSE(storedSession().isEmpty());
        if (failing.fault.kind != StandinServer::Fault::Kind::None) {
            server.setFault(QStringLiteral("auth/logout/"), failing.fault);
        }
        const qsizetype logouts = server.requestsTo(QStringLiteral("auth/logout/")).size();

        window->open_settings(1);
        window->settings_dialog()->logout_button->click();
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<FormMain*>(WindowManager::current_window()); }, kWaitMs));
        EXPECT_TRUE(storedSession().isEmpty());
        AppConfigModel::clear_cache();
        EXPECT_TRUE(AppConfigModel::load()->session_id.isEmpty());
        if (failing.fault.kind == StandinServer::Fault::Kind::None) {
            // The server was told which session ended.
            EXPECT_EQ(server.requestsTo(QStringLiteral("auth/logout/")).size(), logouts + 1);
        }
        ASSERT_TRUE(finish_unawaited_tasks());

        // The next start: the login window, and no profile asked for.
        const qsizetype profiles = server.requestsTo(QStringLiteral("user/profile/")).size();
        WindowManager::reset_for_tests();
        wire_application();
        AuthService::auth();
        ASSERT_TRUE(finish_unawaited_tasks());
        QTest::qWait(0);
        EXPECT_TRUE(qobject_cast<FormMain*>(WindowManager::current_window()));
        EXPECT_EQ(server.requestsTo(QStringLiteral("user/profile/")).size(), profiles);
    }
}

namespace {

// Signs in on the login window that is on screen (a sign-out or a rejected
// session left it there); `new_account` answers the agreement question.
void sign_in_on_the_login_window(StandinServer& server, FakeDialogService& dialogs, const QString& email,
                                 bool new_account)
{
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<FormMain*>(WindowManager::current_window()); }, kWaitMs));
    QPointer<FormMain> login = qobject_cast<FormMain*>(WindowManager::current_window());
    if (new_account) {
        dialogs.answers.append({.accept = true, .check_tools = {QStringLiteral("terms_and_privacy"),
                                                                QStringLiteral("personal_data")}});
    }
    login->email_input->setText(email);
    QTest::keyClick(login->email_input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return login && login->otp_input->isVisibleTo(login); }, kWaitMs));
    login->otp_input->setText(server.lastOtp(email));
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<FormChat*>(WindowManager::current_window()); }, kWaitMs));
}

QString tiny_png()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

// A message refused because the server ended the session takes nothing the
// user typed with it: the account's next sign-in finds the draft, text and
// images, in its composer; another account signing in meanwhile never sees it.
TEST_F(MainRoadTest, TheDraftOfARejectedSessionComesBackToItsOwnAccountOnly)
{
    const QString typed = QStringLiteral("first line\nsecond line");
    signInThroughTheLoginWindow(kAda);
    QPointer<FormChat> window = chatWindow();
    ASSERT_TRUE(window);
    const QString project = createAndSelectProject(window, "Ada's");
    window->chatView->restore_images({tiny_png()});
    server.expireSession(ApiClient::instance().session_id().value_or(QString()));
    type_and_press_return(window->chatView, typed);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<FormMain*>(WindowManager::current_window()); }, kWaitMs));

    sign_in_on_the_login_window(server, dialogs, kBob, true);
    QPointer<FormChat> bobs = chatWindow();
    ASSERT_TRUE(bobs);
    createAndSelectProject(bobs, "Bob's");
    EXPECT_TRUE(bobs->chatView->plain_text().isEmpty());
    EXPECT_TRUE(bobs->chatView->get_images_base64().isEmpty());
    bobs->open_settings(1);
    bobs->settings_dialog()->logout_button->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<FormMain*>(WindowManager::current_window()); }, kWaitMs));

    sign_in_on_the_login_window(server, dialogs, kAda, false);
    QPointer<FormChat> again = chatWindow();
    ASSERT_TRUE(again);
    ASSERT_TRUE(select_project_row(again, project, kWaitMs));
    EXPECT_EQ(again->chatView->plain_text(), typed);
    EXPECT_EQ(again->chatView->get_images_base64().size(), 1);
}
