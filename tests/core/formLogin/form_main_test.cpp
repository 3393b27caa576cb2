/*
 * Drives the login window through its email step, code step, agreement dialog and sign-in against
 * the local test server that the SigninTest base provides. The fixture swaps the agreement asker
 * and the scene hooks for each test, so a finished sign-in appends "chat" to a list instead of
 * opening a window. It also counts the window's submitFinished signals. Every helper that clicks
 * or types takes that count first and then waits until it grows, so a submit has run to its end
 * before the status line, field visibility or server requests are checked.
 */
#include "core/formLogin/form_main.h"

#include "support/fake_dialog_service.h"
#include "support/qt_printers.h"
#include "support/signin_fixture.h"

#include "services/agreement_service.h"
#include "services/auth_service.h"
#include "services/settings_manager.h"
#include "ui/components/default_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <functional>

namespace {

// Ids of the agreement's check boxes: an answer ticks boxes by these ids, and the dialog records
// the ones it offered under the same ids.
const QString kTerms = QStringLiteral("terms_and_privacy");
const QString kPersonalData = QStringLiteral("personal_data");

// A login window against the stand-in, with the agreement dialog answered by
// the fake dialog service and the scenes it opens recorded.
class FormMainTest : public SigninTest
{
protected:
    // Base setup runs first so the test server exists. Settings are reset so that opacity or
    // stay-on-top left by an earlier test cannot reach a new window.
    void SetUp() override
    {
        SigninTest::SetUp();
        SettingsManager::reset_instance();
        // Both setters hand back what was installed before, which TearDown puts back.
        previousAsker = AgreementService::set_asker({});
        // The scene hooks only record names, so tests compare the list with {"chat"} and no real
        // chat window is ever built.
        previousScenes = AuthService::set_scenes({
            .open_login_window = [this] { scenes << QStringLiteral("login"); },
            .open_chat_window = [this] { scenes << QStringLiteral("chat"); },
        });
    }
    void TearDown() override
    {
        // The window is deleted first, while the hooks it may still call are installed. Deleting
        // through the QPointer does nothing when no window was opened or it is already gone. The
        // remaining lines undo SetUp in reverse order.
        delete window.data();
        AuthService::set_scenes(previousScenes);
        AgreementService::set_asker(previousAsker);
        SettingsManager::reset_instance();
        SigninTest::TearDown();
    }

    FormMain& open()
    {
        // Each call builds a fresh window. Callers that reopen delete the previous one first, so
        // only one window at a time bumps the counter.
        window = new FormMain;
        // The connection dies with the window, so a deleted window can never bump the counter seen
        // by the next one.
        QObject::connect(window.data(), &FormMain::submitFinished, [this] { ++finished; });
        return *window;
    }

    // Clicks the button and waits until that submit has run to its end.
    void submit()
    {
        // Taking the count before the click keeps a finish from an earlier submit from ending the
        // wait. The 10 s limit turns a hung submit into a failed assertion that returns from this
        // helper.
        const int before = finished;
        window->submit_button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished > before; }, 10000));
    }

    // Sets the code field (the auto-submit may fire) and waits for `submits`
    // submits to end.
    void typeCode(const QString& code, int submits)
    {
        const int before = finished;
        window->otp_input->setText(code);
        // With a four-character code the text change alone submits, so submits is the number of
        // finishes the caller expects it to cause. The wait ends once at least that many have
        // arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished >= before + submits; }, 10000));
    }

    void requestCode(const QString& email = QStringLiteral("ada@example.com"))
    {
        window->email_input->setText(email);
        submit();
        // The code field becoming visible is how the form shows that it moved to the code step.
        ASSERT_TRUE(window->otp_input->isVisibleTo(window));
    }

    QString status() const { return window->error_label->text(); }

    // Lets the account skip the agreement gate.
    void acceptedAgreementFor(const std::string& email)
    {
        // Copies the current agreement version from the server's document into the user's record,
        // so the code step finds nothing new to ask about.
        server.state().user(email)["agreement_version"] = server.state().doc()["agreement"]["version"];
    }

    FakeDialogService dialogs;
    QPointer<FormMain> window;
    // Counts submitFinished from every window opened in this test; reopening does not reset it.
    int finished = 0;
    // Scene names, in the order the hooks were called.
    QStringList scenes;
    AgreementService::Asker previousAsker;
    AuthService::Scenes previousScenes;
};

} // namespace

TEST_F(FormMainTest, SignsInThroughCodeAgreementAndFeatureFlags)
{
    // One answer, accepting with both boxes ticked, for the one dialog this sign-in shows.
    dialogs.answers.append({.accept = true, .check_tools = {kTerms, kPersonalData}});
    FormMain& form = open();
    EXPECT_TRUE(form.email_input->isVisibleTo(&form));
    EXPECT_FALSE(form.otp_input->isVisibleTo(&form));
    EXPECT_EQ(form.submit_button->text(), "Receive OTP");

    // Mixed case plus surrounding blanks, tabs and line endings: the request body, the field and
    // email() must all hold the trimmed, lowercased address.
    form.email_input->setText(QStringLiteral("  Ada@Example.COM\t\r\n "));
    submit();
    EXPECT_EQ(server.requestsTo(QStringLiteral("auth/send_otp/")).value(0).body, Json({{"email", "ada@example.com"}}));
    EXPECT_EQ(form.email_input->text(), "ada@example.com");
    EXPECT_EQ(form.email(), "ada@example.com");
    EXPECT_EQ(status(), "OTP sent! Please check your email.");
    EXPECT_FALSE(form.email_input->isVisibleTo(&form));
    EXPECT_TRUE(form.otp_input->isVisibleTo(&form));
    EXPECT_EQ(form.submit_button->text(), "Confirm OTP");
    // The address is written to the config file as soon as the code has been sent.
    EXPECT_TRUE(configText().contains("\"email\": \"ada@example.com\""));

    // Five characters do not submit by themselves; Return does, and only
    // the digits reach the server.
    const QString code = server.lastOtp(QStringLiteral("ada@example.com"));
    // Two digits, a dash and the rest make five characters, so nothing auto-submits and finished
    // stays at the one from the email step.
    form.otp_input->setText(code.left(2) + QStringLiteral("-") + code.mid(2));
    EXPECT_EQ(finished, 1);
    const int before = finished;
    QTest::keyClick(form.otp_input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished > before; }, 10000));

    // The dash is stripped before sending, and the server sees exactly the code it issued.
    EXPECT_EQ(server.requestsTo(QStringLiteral("auth/validate_otp/")).value(0).body.value("otp", ""),
              code.toStdString());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Review and accept");
    EXPECT_EQ(dialogs.shown[0].tools, (QStringList{kTerms, kPersonalData}));
    EXPECT_TRUE(dialogs.shown[0].accepted);
    EXPECT_EQ(scenes, QStringList{"chat"});
    // Loading the feature flags is part of signing in.
    EXPECT_TRUE(ProjectManager::instance()->app_features_loaded());

    const QString session = form.session_id();
    EXPECT_FALSE(session.isEmpty());
    EXPECT_EQ(storedSession(), session);
    // The session is kept in its own store and in the API client, never in config.json.
    EXPECT_FALSE(configText().contains(session.toUtf8())) << "the session stays out of config.json";
    EXPECT_EQ(ApiClient::instance().session_id(), session);
}

TEST_F(FormMainTest, CodeOfferedByTheServerSignsInWithoutAKeyPress)
{
    // The server puts the code in its reply and the agreement is already accepted, so the click
    // alone carries the sign-in through to the chat scene.
    server.setOtpInReply(true);
    acceptedAgreementFor("ada@example.com");
    FormMain& form = open();
    form.email_input->setText(QStringLiteral("ada@example.com"));
    form.submit_button->click();
    // Waits for the scene rather than the counter, because what is checked is the end of the whole
    // chain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scenes == QStringList{"chat"}; }, 10000));
    EXPECT_EQ(server.requestsTo(QStringLiteral("auth/validate_otp/")).size(), 1);
    // No dialog appears because the stored version matched.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(FormMainTest, EveryFailureShowsItsOwnText)
{
    using Fault = StandinServer::Fault;
    // One row per failure. An empty route means no fault and an empty code means the right one.
    // status ends with "*" when only its start is fixed, as for the unreachable server, whose text
    // goes on with its address.
    struct Case {
        const char* name;
        const char* email;
        QString route;      // faulted route; empty: none
        Fault fault;
        bool reach_code;    // the failure comes in the code step
        const char* code;   // in the code step; empty: the right one
        const char* status; // the whole text; ends with "*" for a prefix
        // Whether the form should still be on the code step after the failure.
        bool code_step_after;
    };
    const Case cases[] = {
        {"malformed address (refused before anything is sent)", "not-an-address", {}, {}, false, "",
         "Invalid email format: it needs exactly one @.", false},
        {"two at signs", "bob@example@com.org", {}, {}, false, "", "Invalid email format: it needs exactly one @.",
         false},
        {"a blank inside", "bob smith@example.com", {}, {}, false, "", "Invalid email format: it holds a blank.",
         false},
        {"code request failing without detail", "ada@example.com", QStringLiteral("auth/send_otp/"),
         {.kind = Fault::Kind::Status, .status = 500, .body = "oops"}, false, "", "Failed to send OTP", false},
        {"server unreachable", "ada@example.com", QStringLiteral("auth/send_otp/"), {.kind = Fault::Kind::Drop, .body = {}},
         false, "", "The server http*", false},
        {"wrong code", "ada@example.com", {}, {}, true, "0000x", "Invalid OTP", true},
        {"code check failing without detail", "ada@example.com", QStringLiteral("auth/validate_otp/"),
         {.kind = Fault::Kind::Status, .status = 500, .body = ""}, true, "", "Invalid OTP", true},
        {"server detail shown as it is", "ada@example.com", QStringLiteral("auth/validate_otp/"),
         {.kind = Fault::Kind::Status, .status = 400, .body = R"({"detail":"<b>Too many attempts</b>"})"}, true, "",
         "<b>Too many attempts</b>", true},
        {"agreement in another language", "ada@example.com", QStringLiteral("agreement/current/"),
         {.kind = Fault::Kind::Status,
          .status = 200,
          .body = R"({"version":"1","requested_locale":"en","documents":[{"locale":"ru","title":"t","content":"c"}]})"},
         true, "", "Failed to load agreement documents", true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Faults from the previous row are cleared and the window is rebuilt, so each row starts
        // at the email step with an empty status.
        server.clearFaults();
        delete window.data();
        FormMain& form = open();
        if (!item.route.isEmpty()) {
            server.setFault(item.route, item.fault);
        }
        form.email_input->setText(QString::fromUtf8(item.email));
        submit();
        // Rows that fail in the code step pass the email step first, then send either the row's
        // code or the one the server issued.
        if (item.reach_code) {
            ASSERT_TRUE(form.otp_input->isVisibleTo(&form));
            // An empty C string has NUL as its first character, so *item.code is false and the
            // server's code is used.
            const QString code = *item.code ? QString::fromUtf8(item.code)
                                             : server.lastOtp(QString::fromUtf8(item.email));
            form.otp_input->setText(code);
            submit();
        }
        const QString expected = QString::fromUtf8(item.status);
        // For "The server http*", the line only has to start with "The server http", because the
        // address and reason that follow vary.
        if (expected.endsWith(u'*')) {
            EXPECT_TRUE(status().startsWith(expected.chopped(1))) << status().toStdString();
        } else {
            EXPECT_EQ(status(), expected);
        }
        // A failure never moves the form between steps: it stays where it failed, and email() is
        // set only while the form is on the code step.
        EXPECT_EQ(form.otp_input->isVisibleTo(&form), item.code_step_after);
        EXPECT_EQ(form.email_input->isVisibleTo(&form), !item.code_step_after);
        EXPECT_EQ(form.email().isEmpty(), !item.code_step_after);
        // Every failure also takes the button out of its loading state and opens no scene.
        EXPECT_FALSE(form.submit_button->isLoading());
        EXPECT_TRUE(scenes.isEmpty());
    }
    // The refused addresses never left the machine.
    for (const auto& request : server.requestsTo(QStringLiteral("auth/send_otp/"))) {
        EXPECT_EQ(request.body.value("email", ""), "ada@example.com");
    }
}

TEST_F(FormMainTest, AServerThatDoesNotAnswerIsNamedWithItsAddress)
{
    FormMain& form = open();
    // A Drop fault closes the connection without a reply, and the form reports it with the
    // configured base URL.
    server.setFault(QStringLiteral("auth/send_otp/"), {.kind = StandinServer::Fault::Kind::Drop, .body = {}});
    form.email_input->setText(QStringLiteral("ada@example.com"));
    submit();
    EXPECT_EQ(status(), QStringLiteral("The server ") + get_api_base_url()
                            + QStringLiteral(" does not answer: The server closed the connection before it "
                                             "answered. Please try again."));
    // ASSERT stops the test here when the label is absent, so the next lines never read a null
    // pointer.
    ASSERT_NE(form.server_label, nullptr) << "a development build offers the server choice";
    EXPECT_EQ(form.server_label->text(), QStringLiteral("Server: Build default - ") + get_api_base_url());
    EXPECT_TRUE(form.server_button->isEnabled());
}

TEST_F(FormMainTest, FailedCodeRequestIsRepeatedByTheNextClick)
{
    FormMain& form = open();
    // times = 1 faults only the first code request; the next one gets the normal reply.
    server.setFault(QStringLiteral("auth/send_otp/"), {.kind = StandinServer::Fault::Kind::Status, .status = 500, .body = {}, .times = 1});
    form.email_input->setText(QStringLiteral("ada@example.com"));
    submit();
    EXPECT_EQ(status(), "Failed to send OTP");
    submit();
    EXPECT_EQ(status(), "OTP sent! Please check your email.");
    // Two requests reached the server: the second click sent the code request again.
    EXPECT_EQ(server.requestsTo(QStringLiteral("auth/send_otp/")).size(), 2);
}

// A refusal stays on screen until the next request starts, not while it
// runs: left there, it would read as the answer to the new code.
TEST_F(FormMainTest, ARefusalLeavesTheStatusLineWhenTheNextRequestStarts)
{
    using Fault = StandinServer::Fault;
    FormMain& form = open();
    // Starts a request held back by the stand-in and gives the status line
    // shown while it runs.
    auto status_while_running = [&](const QString& route, const std::function<void()>& start) {
        const qsizetype before = server.requestsTo(route).size();
        const int finished_before = finished;
        server.setFault(route, {.kind = Fault::Kind::Delay, .delayMs = 1000, .times = 1});
        start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(route).size() > before; }, 10000));
        const QString shown = status();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished > finished_before; }, 10000));
        return shown;
    };

    server.setFault(QStringLiteral("auth/send_otp/"), {.kind = Fault::Kind::Status, .status = 500, .body = {}, .times = 1});
    form.email_input->setText(QStringLiteral("ada@example.com"));
    submit();
    ASSERT_EQ(status(), "Failed to send OTP");
    // Blank during the retry: the earlier "Failed to send OTP" was cleared when the request
    // started.
    EXPECT_EQ(status_while_running(QStringLiteral("auth/send_otp/"), [&] { form.submit_button->click(); }), "");
    ASSERT_EQ(status(), "OTP sent! Please check your email.");

    // "0000" is a wrong code, and because it has four characters, setting it submits once.
    typeCode(QStringLiteral("0000"), 1);
    ASSERT_EQ(status(), "Invalid OTP");
    // "1111" auto-submits as well. The old refusal is gone while it runs, and a new "Invalid OTP"
    // appears once it ends.
    EXPECT_EQ(status_while_running(QStringLiteral("auth/validate_otp/"),
                                   [&] { form.otp_input->setText(QStringLiteral("1111")); }),
              "");
    EXPECT_EQ(status(), "Invalid OTP");
}

TEST_F(FormMainTest, AutoSubmitFiresOnExactlyFourCharacters)
{
    FormMain& form = open();
    requestCode();
    typeCode(QStringLiteral("0000"), 1);
    EXPECT_EQ(status(), "Invalid OTP");
    // Five characters do not submit. processEvents gives any queued submit the chance to start, so
    // a count still at 1 means none was queued.
    form.otp_input->setText(QStringLiteral("00001"));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestsTo(QStringLiteral("auth/validate_otp/")).size(), 1);
    // Going back to four characters submits again, so 1 + 1 = 2 requests.
    typeCode(QStringLiteral("0000"), 1);
    EXPECT_EQ(server.requestsTo(QStringLiteral("auth/validate_otp/")).size(), 2);
}

TEST_F(FormMainTest, ReturnWhileTheSignInEndsSendsTheCodeOnlyOnce)
{
    // The code was accepted and the feature flags are still loading when the
    // user presses Return: the used-up code must not go out again.
    acceptedAgreementFor("ada@example.com");
    FormMain& form = open();
    requestCode();
    // With no times, every features request is held for 1 s, which keeps the sign-in open while
    // Return is pressed.
    server.setFault(QStringLiteral("features/"), {.kind = StandinServer::Fault::Kind::Delay, .delayMs = 1000});
    form.otp_input->setText(server.lastOtp(QStringLiteral("ada@example.com")));
    // Once features is requested, the code has already been accepted, so the Return lands between
    // validation and the chat scene.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo(QStringLiteral("features/")).isEmpty(); }, 10000));
    QTest::keyClick(form.otp_input, Qt::Key_Return);

    ASSERT_TRUE(QTest::qWaitFor([&] { return scenes == QStringList{"chat"}; }, 10000));
    // Lets background tasks run out so that a late second validate request would be counted.
    ASSERT_TRUE(finish_unawaited_tasks());
    EXPECT_EQ(server.requestsTo(QStringLiteral("auth/validate_otp/")).size(), 1);
    // The status line still holds the text from the email step, so the Return left no error.
    EXPECT_EQ(status(), "OTP sent! Please check your email.");
}

TEST_F(FormMainTest, DecliningTheAgreementReturnsToAnEmptyEmailStepAndKeepsTheSession)
{
    dialogs.answers.append({.accept = true, .check_tools = {kTerms}}); // one box: accept stays inert
    FormMain& form = open();
    requestCode();
    typeCode(server.lastOtp(QStringLiteral("ada@example.com")), 1);

    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_FALSE(dialogs.shown[0].accepted);
    // Nothing goes to the accept route when the dialog was not accepted.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("agreement/accept/")).isEmpty());
    EXPECT_EQ(status(), "You cannot continue without accepting the current version.");
    EXPECT_TRUE(form.email_input->isVisibleTo(&form));
    EXPECT_TRUE(form.email_input->text().isEmpty());
    EXPECT_FALSE(form.otp_input->isVisibleTo(&form));
    EXPECT_EQ(form.submit_button->text(), "Receive OTP");
    EXPECT_TRUE(form.email().isEmpty());
    // Declining resets the form but keeps the session that the code check created, both in the
    // store and in the form.
    EXPECT_FALSE(storedSession().isEmpty());
    EXPECT_EQ(storedSession(), form.session_id());
    EXPECT_TRUE(scenes.isEmpty());
}

TEST_F(FormMainTest, SavedEmailPrefillsTheField)
{
    // Saved before the window is built, because the window reads the address when it opens.
    AppConfigModel::load()->email = QStringLiteral("saved@example.com");
    AppConfigModel::load()->save();
    EXPECT_EQ(open().email_input->text(), "saved@example.com");
}

TEST_F(FormMainTest, WindowSettingsApplyOpacityAndStayOnTop)
{
    struct Case {
        int opacity;
        bool on_top;
        double window_opacity;
    };
    // Opacity percent, stay-on-top flag and expected windowOpacity. 20 gives 0.4 rather than 0.2,
    // while 75 and 100 map straight to 0.75 and 1.0.
    const Case cases[] = {{20, false, 0.4}, {100, true, 1.0}, {75, false, 0.75}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.opacity);
        // The settings are written before the window is rebuilt, because the window applies them
        // as it opens.
        SettingsManager::instance().app_settings.set_opacity(item.opacity);
        SettingsManager::instance().app_settings.set_always_on_top(item.on_top);
        delete window.data();
        FormMain& form = open();
        EXPECT_NEAR(form.windowOpacity(), item.window_opacity, 0.01);
        EXPECT_EQ(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint), item.on_top);
        // Opening the window also shows it.
        EXPECT_TRUE(form.isVisible());
    }
}
