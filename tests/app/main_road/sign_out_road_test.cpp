// Signing out ends the account's work: nothing of it is refreshed any more,
// and an answer still on its way for the ended session leaves the login
// window as the next user is using it.
#include "main_road_fixture.h"

#include "core/focus/focus_manager.h"
#include "core/formAppSettings/form_app_settings.h"
#include "ui/components/default_button.h"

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
