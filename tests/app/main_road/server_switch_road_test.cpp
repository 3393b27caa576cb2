// Moving to another API server from the settings dialog ends the account of
// the server left behind as a sign-out does: nothing of it keeps running,
// waits for an answer or reaches the new server, the login window of the new
// server takes over and says when that server does not answer, and its menu
// leads back to the build's own server, where the chat works again.
#include "main_road_fixture.h"

#include "support/captured_log.h"
#include "support/qt_printers.h"

#include "api/api_server_profiles.h"
#include "core/formAppSettings/form_app_settings.h"
#include "ui/components/default_button.h"
#include "ui/components/selector_menu.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {

const QString kAda = QStringLiteral("ada@example.com");

// What the chat and the settings dialog ask the server for on their own.
const char* const kBackgroundRoutes[] = {"user/profile/",        "glyph/topup/options/", "glyph/purchases/",
                                         "telegram/status/",     "mcp/connection/list/", "mcp/catalog/",
                                         "message/list/",        "focus/list",           "focus/active",
                                         "message/autocomplete/", "project/list/"};

// The local backend's address answers nothing on a test machine; something
// listening there would make this another test.
bool local_backend_port_is_closed()
{
    const QUrl local(LOCAL_API_BASE_URL);
    QTcpSocket probe;
    probe.connectToHost(local.host(), static_cast<quint16>(local.port()));
    return !probe.waitForConnected(2000);
}

// The paths of the requests the log saw going to `base`.
QStringList requests_to(const QString& log, const QString& base)
{
    QStringList paths;
    const QRegularExpression sent(QRegularExpression::escape(base) + QStringLiteral("(/api/app/[^ |,]*)"));
    for (auto match = sent.globalMatch(log); match.hasNext();) {
        const QString path = match.next().captured(1);
        if (!paths.contains(path)) {
            paths << path;
        }
    }
    return paths;
}

} // namespace

TEST_F(MainRoadTest, ASwitchAwayFromAServerThatStoppedAnsweringLeavesNothingRunningAndLeadsBack)
{
    if (!local_backend_port_is_closed()) {
        GTEST_SKIP() << "something listens at " << LOCAL_API_BASE_URL.toStdString();
    }
    const QString build_url = get_api_base_url();
    signInThroughTheLoginWindow(kAda);
    QPointer<FormChat> window = chatWindow();
    ASSERT_TRUE(window);
    createAndSelectProject(window, "Ada's");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    dialogs.file_answers << folder.path();
    dialogs.answers.append(FakeDialogService::Answer{.accept = true}); // "select the project directory"
    type_and_press_return(window->chatView, QStringLiteral("hello"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window && anyTextContains(transcriptTexts(window->chatView), QStringLiteral("You wrote")); },
        kWaitMs));

    // The old server stops answering while the settings dialog's pages and
    // the chat ask it for the profile, the balance, the connections, the
    // history and the plans.
    for (const char* route : kBackgroundRoutes) {
        server.setFault(QString::fromLatin1(route),
                        {.kind = StandinServer::Fault::Kind::Delay, .delayMs = 10 * kWaitMs, .body = {}});
    }
    window->open_settings(0);
    QPointer<FormAppSettings> settings = window->settings_dialog();
    ASSERT_TRUE(settings);
    ASSERT_NE(settings->api_server_menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo(QStringLiteral("user/profile/")).isEmpty(); },
                                kWaitMs));

    CapturedLog log;
    emit settings->api_server_menu->selected(API_SERVER_PROFILE_LOCAL);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<FormMain*>(WindowManager::current_window()); }, kWaitMs));
    QPointer<FormMain> login = qobject_cast<FormMain*>(WindowManager::current_window());
    EXPECT_EQ(get_api_base_url(), LOCAL_API_BASE_URL);
    ASSERT_NE(login->server_label, nullptr);
    EXPECT_EQ(login->server_label->text(), QStringLiteral("Server: Local backend - ") + LOCAL_API_BASE_URL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window && !settings; }, kWaitMs))
        << "the old account's windows are gone";

    // Nothing of the ended account runs on or waits for the old server.
    EXPECT_TRUE(finish_unawaited_tasks()) << detachedTaskCount() << " tasks still running after the switch";

    // The new server does not answer: the login window says so.
    login->email_input->setText(kAda);
    QTest::keyClick(login->email_input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return login && login->error_label->text().contains(QStringLiteral("does not answer")); }, kWaitMs));
    EXPECT_TRUE(login->error_label->text().startsWith(QStringLiteral("The server ") + LOCAL_API_BASE_URL));
    EXPECT_FALSE(login->submit_button->isLoading());
    EXPECT_TRUE(login->server_button->isEnabled()) << "the user can switch back";
    EXPECT_TRUE(finish_unawaited_tasks()) << detachedTaskCount() << " tasks still running";
    EXPECT_EQ(WindowManager::current_window(), login.data());
    EXPECT_EQ(requests_to(log.text(), LOCAL_API_BASE_URL), QStringList{QStringLiteral("/api/app/auth/send_otp/")})
        << "only the login window's own request went to the new server";

    // The way back: the build's own server, a sign-in and a working chat.
    server.clearFaults();
    emit login->server_menu->selected(API_SERVER_PROFILE_ENV);
    EXPECT_EQ(get_api_base_url(), build_url);
    EXPECT_EQ(login->server_label->text(), QStringLiteral("Server: Build default - ") + build_url);
    EXPECT_EQ(login->email_input->text(), kAda) << "the typed address stays";
    EXPECT_TRUE(login->error_label->text().isEmpty());
    QTest::keyClick(login->email_input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return login && login->otp_input->isVisibleTo(login); }, kWaitMs));
    login->otp_input->setText(server.lastOtp(kAda));
    ASSERT_TRUE(QTest::qWaitFor([] { return chatWindow() != nullptr; }, kWaitMs));
    QPointer<FormChat> again = chatWindow();
    createAndSelectProject(again, "Ada's second");
    dialogs.file_answers << folder.path();
    dialogs.answers.append(FakeDialogService::Answer{.accept = true});
    type_and_press_return(again->chatView, QStringLiteral("hello again"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return again
                   && anyTextContains(transcriptTexts(again->chatView), QStringLiteral("You wrote: \"hello again\""));
        },
        kWaitMs));
}
