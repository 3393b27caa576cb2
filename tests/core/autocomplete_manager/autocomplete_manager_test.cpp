/*
 * Tests the autocomplete manager against a fake host, a timer it is handed and a request function
 * that replaces the network call. Typing only arms the debounce timer; its timeout sends the
 * trimmed composer text and the host's last received message through the request. The reply is
 * shown without the typed prefix. A keystroke while a request is still out drops that request's
 * answer. Whitespace-only text or a disabled switch sends nothing, and a failure is printed and
 * hides the suggestion. The fixture's request records each call, may wait on `release`, throws
 * when `failure` is set and otherwise returns `reply`.
 */
#include "core/autocomplete_manager/autocomplete_manager.h"

#include "api/api_errors.h"
#include "services/settings_manager.h"
#include "support/scoped_user_folders.h"
#include "utils/async/async_event.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Stands in for the composer: `shown` holds the last suggestion the manager showed, and hiding
// empties it and counts the hide, so tests can tell "hidden" apart from "never shown".
struct FakeHost : AutocompleteHost {
    QString text;
    QString last_message;
    QString shown;
    int hides = 0;

    QString composer_text() const override { return text; }
    QString last_received_message() const override { return last_message; }
    void show_autocomplete_inline(const QString& suggestion) override { shown = suggestion; }
    void hide_autocomplete_inline() override
    {
        shown.clear();
        ++hides;
    }
};

// One record per request the manager makes, holding exactly the arguments it passed.
struct Call {
    QString partial;
    std::optional<QString> last;
};

class AutocompleteManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsManager::reset_instance();
        // `host` is declared before `manager`, so it is built first and destroyed after the
        // manager, which is given it here.
        manager = std::make_unique<AutocompleteManager>(host);
        timer.setSingleShot(true);
        // The timer is set up the same way the manager expects, so the debounce test can read its
        // interval; kDebounceMs is expected to be 1000 there.
        timer.setInterval(AutocompleteManager::kDebounceMs);
        manager->set_timer(&timer);
        manager->set_request([this](QString partial, std::optional<QString> last) -> QCoro::Task<Json> {
            calls.append({partial, last});
            // The shared_ptr is copied before suspending, so the event stays alive for the whole
            // wait; with no event set, the request answers at once.
            auto gate = release;
            if (gate) {
                co_await gate->wait();
            }
            // The failure is checked after the gate, so a request that was held back can still
            // fail once it is released.
            if (!failure.isEmpty()) {
                throw ApiError(failure);
            }
            // Json built from a std::string holds that text as a JSON string value; it is not
            // parsed.
            co_return Json(reply.toStdString());
        });
    }
    void TearDown() override { SettingsManager::reset_instance(); }

    // Runs the request started by the timeout until nothing is pending.
    void settle() { QCoreApplication::processEvents(); }

    ScopedUserFolders folders;
    FakeHost host;
    QTimer timer;
    std::unique_ptr<AutocompleteManager> manager;
    QList<Call> calls;
    QString reply;
    QString failure;
    std::shared_ptr<AsyncEvent> release;
};

}  // namespace

TEST_F(AutocompleteManagerTest, TypingRestartsTheOneSecondDebounce)
{
    host.text = QStringLiteral("Hel");
    manager->on_message_input_changed();
    // A keystroke only arms the single-shot timer; no request is made until it fires.
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 1000);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(AutocompleteManagerTest, SuggestionLosesTheTypedPrefixAndTextIsTrimmed)
{
    struct Case {
        QString typed;
        QString suggestion;
        QString shown;
    };
    // Composer text is trimmed before it is sent and before the prefix is cut: "Hello wor  " is
    // sent as "Hello wor", and the reply "Hello world" shows "ld". A reply that does not start
    // with the text is shown whole. An identical reply or an empty reply shows nothing.
    const Case cases[] = {
        {QStringLiteral("Hello wor"), QStringLiteral("Hello world"), QStringLiteral("ld")},
        {QStringLiteral("Hello wor  "), QStringLiteral("Hello world"), QStringLiteral("ld")},
        {QStringLiteral("Hi"), QStringLiteral("there you go"), QStringLiteral("there you go")},
        {QStringLiteral("Done"), QStringLiteral("Done"), QString()},
        {QStringLiteral("Hi"), QString(), QString()},
    };
    for (const Case& c : cases) {
        calls.clear();
        host.text = c.typed;
        reply = c.suggestion;
        manager->on_autocomplete_timeout();
        settle();
        ASSERT_EQ(calls.size(), 1) << c.typed.toStdString();
        EXPECT_EQ(calls.first().partial, c.typed.trimmed());
        // The host's empty last message is sent as an empty string, not as std::nullopt, so the
        // optional holds a value.
        EXPECT_EQ(calls.first().last, QString()) << "an empty last message is still sent";
        EXPECT_EQ(host.shown, c.shown) << c.typed.toStdString();
    }
}

TEST_F(AutocompleteManagerTest, SendsTheAssistantsLastMessage)
{
    host.text = QStringLiteral("ok");
    host.last_message = QStringLiteral("Shall I run the tests?");
    manager->on_autocomplete_timeout();
    settle();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().last, QStringLiteral("Shall I run the tests?"));
}

TEST_F(AutocompleteManagerTest, KeystrokeCancelsTheRequestInFlight)
{
    // With an event set, the request waits until `release` is set, so the keystroke below arrives
    // while it is still out.
    release = std::make_shared<AsyncEvent>();
    host.text = QStringLiteral("Hello wor");
    reply = QStringLiteral("Hello world");
    manager->on_autocomplete_timeout();
    settle();
    ASSERT_EQ(calls.size(), 1);
    host.text = QStringLiteral("Hello worm");
    manager->on_message_input_changed();
    // The held request answers only after the text changed to "Hello worm"; its "Hello world"
    // reply must not be shown.
    release->set();
    settle();
    settle();
    EXPECT_TRUE(host.shown.isEmpty());
}

TEST_F(AutocompleteManagerTest, WhitespaceOrSwitchOffMakesNoRequest)
{
    // Text that trims to nothing is rejected before any request is started, so no settle is needed
    // to check it.
    host.text = QStringLiteral("   \n");
    manager->on_autocomplete_timeout();
    EXPECT_TRUE(calls.isEmpty());

    host.text = QStringLiteral("Hello");
    // Turning the manager off also writes the saved autocomplete setting, as the next line checks.
    manager->set_enabled(false);
    EXPECT_FALSE(SettingsManager::instance().app_settings.enable_autocomplete());
    manager->on_message_input_changed();
    EXPECT_FALSE(timer.isActive());
    // A stale suggestion is planted so the test can see that a timeout while switched off hides
    // it, instead of just returning.
    host.shown = QStringLiteral("stale");
    manager->on_autocomplete_timeout();
    settle();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(host.shown.isEmpty());
}

TEST_F(AutocompleteManagerTest, FailurePrintsTheErrorAndClearsTheSuggestion)
{
    host.text = QStringLiteral("Hello");
    host.shown = QStringLiteral("old");
    failure = QStringLiteral("Server down");
    // The error is reported on standard output, so it is captured there and searched for.
    testing::internal::CaptureStdout();
    manager->on_autocomplete_timeout();
    settle();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Autocomplete error: Server down"), std::string::npos) << out;
    EXPECT_TRUE(host.shown.isEmpty());
}
