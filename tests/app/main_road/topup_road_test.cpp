// A glyph top-up paid after the settings dialog was closed: the chat window
// keeps asking for the payment's status, confirms it and shows the new
// balance; signing out ends the poll.
#include "main_road_fixture.h"

#include "core/formAppSettings/form_app_settings.h"
#include "services/topup_status_poll.h"
#include "ui/components/default_button.h"
#include "ui/components/snackbar.h"
#include "ui/formChat/profile_view.h"

#include <QComboBox>
#include <QTimer>

namespace {

const QString kEmail = QStringLiteral("payer@example.com");

bool shows_snackbar(QWidget* window, const QString& text)
{
    const QList<Snackbar*> snackbars = window->findChildren<Snackbar*>();
    return std::any_of(snackbars.cbegin(), snackbars.cend(), [&](Snackbar* bar) { return bar->text() == text; });
}

} // namespace

TEST_F(MainRoadTest, APaymentMadeAfterTheSettingsDialogClosedIsConfirmedOnTheChatWindow)
{
    signInThroughTheLoginWindow(kEmail);
    dialogs.shown.clear();
    QPointer<FormChat> window = chatWindow();
    ASSERT_TRUE(window);
    ProfileView* strip = window->projects_view->profile_view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->glyph_balance().has_value(); }, kWaitMs));
    const double before = *strip->glyph_balance();

    window->open_settings(2);
    QPointer<FormAppSettings> dialog = window->settings_dialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->topup_button->isEnabled(); }, kWaitMs));
    dialog->topup_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.opened_urls.size() == 1; }, kWaitMs));

    // The user closes the dialog and pays in the browser.
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, kWaitMs));
    TopupStatusPoll* poll = window->topup_poll();
    ASSERT_TRUE(poll->timer()->isActive()) << "the poll outlives the dialog";
    poll->timer()->setInterval(10);

    const QString confirmed = QStringLiteral("Payment confirmed. +1,000 glyphs credited.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows_snackbar(window, confirmed); }, kWaitMs));
    const double after = server.state().user(kEmail.toStdString())["glyph_balance"].get<double>();
    EXPECT_EQ(after, before + 1000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->glyph_balance() == after; }, kWaitMs));
    EXPECT_FALSE(poll->timer()->isActive()) << "a final status ends the poll";
    EXPECT_TRUE(dialogs.shown.isEmpty()) << "no dialog pops up for it";

    // A new checkout, then signing out: the poll ends with the chat window.
    window->open_settings(2);
    dialog = window->settings_dialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->topup_button->isEnabled(); }, kWaitMs));
    dialog->topup_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.opened_urls.size() == 2; }, kWaitMs));
    dialog->reject();
    QPointer<TopupStatusPoll> alive(window->topup_poll());
    ASSERT_TRUE(alive->timer()->isActive());
    AuthService::force_logout_and_show_login();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, kWaitMs));
}

TEST_F(MainRoadTest, APaymentThatExpiresAfterTheSettingsDialogClosedIsReportedOnTheChatWindowToo)
{
    signInThroughTheLoginWindow(kEmail);
    dialogs.shown.clear();
    QPointer<FormChat> window = chatWindow();
    ASSERT_TRUE(window);
    window->open_settings(2);
    QPointer<FormAppSettings> dialog = window->settings_dialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->topup_button->isEnabled(); }, kWaitMs));
    // The invoice's payment is reviewed and then expires.
    dialog->topup_package_selector->setCurrentIndex(2);
    dialog->topup_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.opened_urls.size() == 1; }, kWaitMs));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, kWaitMs));
    TopupStatusPoll* poll = window->topup_poll();
    poll->timer()->setInterval(10);

    const QString ended = QStringLiteral("Top-up not completed: Payment session expired.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows_snackbar(window, ended); }, kWaitMs));
    EXPECT_FALSE(poll->timer()->isActive());
    EXPECT_TRUE(dialogs.shown.isEmpty()) << "no dialog pops up for it";
}
