// Sign-in end to end through the window manager's real scenes: the login
// window it builds, the stand-in behind the server client, and the chat
// scene (whatever window is installed for it) at the end.
#include "core/formLogin/form_main.h"

#include "support/fake_dialog_service.h"
#include "support/signin_fixture.h"

#include "services/auth_service.h"
#include "services/ui/authentication_setup.h"
#include "services/ui/window_manager.h"
#include "ui/common/base_window.h"
#include "ui/components/default_button.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>

namespace {

// Uses the real authentication wiring: the window manager's scenes, the login window they build
// and the server client talking to the test server.
class SignInFlowTest : public SigninTest
{
protected:
    // The manager is reset before install_authentication registers its scenes, so no window from
    // another test is current.
    void SetUp() override
    {
        SigninTest::SetUp();
        WindowManager::reset_for_tests();
        install_authentication();
    }
    void TearDown() override
    {
        WindowManager::reset_for_tests();
        SigninTest::TearDown();
    }

    // Null whenever the current window is not a login window, including when there is no window at
    // all.
    static FormMain* loginWindow() { return qobject_cast<FormMain*>(WindowManager::current_window()); }
    static bool chatShown()
    {
        BaseWindow* window = WindowManager::current_window();
        // Any window other than the login window counts as the chat scene.
        return window != nullptr && qobject_cast<FormMain*>(window) == nullptr;
    }

    // What the next start finds: a fresh client, config read from disk, no
    // window, no project manager.
    void restartProcess()
    {
        WindowManager::reset_for_tests();
        ProjectManager::clear();
        ApiClient::instance().reset_async_client();
        // The session and the cached config are dropped from memory, so the next auth() must read
        // them back.
        AppConfigModel::forget_stored_session();
        AppConfigModel::clear_cache();
    }

    FakeDialogService dialogs;
};

} // namespace

TEST_F(SignInFlowTest, SignInOpensTheChatAndTheNextStartRestoresIt)
{
    dialogs.answers.append({.accept = true, .check_tools = {QStringLiteral("terms_and_privacy"),
                                                            QStringLiteral("personal_data")}});
    AuthService::auth();
    QPointer<FormMain> login = loginWindow();
    ASSERT_TRUE(login);

    login->email_input->setText(QStringLiteral(" Ada@Example.com\t"));
    // Return in the email field submits the email step just like the button.
    QTest::keyClick(login->email_input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return login->otp_input->isVisibleTo(login); }, 10000));
    login->otp_input->setText(server.lastOtp(QStringLiteral("ada@example.com")));

    ASSERT_TRUE(QTest::qWaitFor([] { return chatShown(); }, 10000));
    // The QPointer turns null once the login window has been deleted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return login.isNull(); }, 10000)) << "the login window is closed";
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(ProjectManager::instance()->app_features_loaded());
    const QString session = storedSession();
    EXPECT_FALSE(session.isEmpty());
    EXPECT_TRUE(configText().contains("\"email\": \"ada@example.com\""));
    EXPECT_FALSE(configText().contains(session.toUtf8()));

    restartProcess();
    AuthService::auth();
    // auth() only schedules the restore; the window appears once the event loop runs.
    EXPECT_EQ(WindowManager::current_window(), nullptr) << "the restore waits for the event loop";
    ASSERT_TRUE(QTest::qWaitFor([] { return chatShown(); }, 10000));
    EXPECT_EQ(dialogs.shown.size(), 1) << "the accepted agreement is not asked again";
    // The restored start authenticated with the session saved by the first sign-in, sent as the
    // session_id cookie.
    EXPECT_EQ(server.requestsTo(QStringLiteral("user/profile/")).last().cookies.value(QStringLiteral("session_id")),
              session);
}

TEST_F(SignInFlowTest, RejectedSessionDuringUseBringsBackOneLoginWindow)
{
    // A session created on the server, an accepted agreement and a saved config let auth() go
    // straight to the chat scene.
    const QString session = server.createSession(QStringLiteral("ada@example.com"));
    acceptAgreementFor(QStringLiteral("ada@example.com"));
    AppConfigModel::load()->email = QStringLiteral("ada@example.com");
    AppConfigModel::load()->session_id = session;
    AppConfigModel::load()->save();
    AuthService::auth();
    ASSERT_TRUE(QTest::qWaitFor([] { return chatShown(); }, 10000));
    QPointer<ProjectManager> manager = ProjectManager::instance();

    server.expireSession(session);
    // The expired session makes the profile call throw, and the rejection also brings up a login
    // window holding the saved address.
    EXPECT_THROW(run(profile()), AuthenticationRequiredError);
    ASSERT_TRUE(QTest::qWaitFor([] { return loginWindow() != nullptr; }, 10000));
    QPointer<FormMain> login = loginWindow();
    EXPECT_EQ(login->email_input->text(), "ada@example.com");
    // The project manager is deleted by the forced logout.
    EXPECT_TRUE(manager.isNull());
    EXPECT_EQ(storedSession(), session) << "a forced logout keeps the saved session";

    EXPECT_THROW(run(profile()), AuthenticationRequiredError);
    // A bounded wait for the window a second logout would open.
    EXPECT_FALSE(QTest::qWaitFor([&] { return loginWindow() != login.data(); }, 300))
        << "a second rejection opens no new window";
}
