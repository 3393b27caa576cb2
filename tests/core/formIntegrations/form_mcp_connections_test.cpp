// The connection dialog against the stand-in: validation order and focus,
// saving that tests first and offers "Save anyway", database addresses,
// stale test results, the Enter key, and edits that keep a verified status.
#include "core/formIntegrations/form_mcp_connections.h"
#include "support/fake_dialog_service.h"
#include "support/signin_fixture.h"

#include "api/mcp_endpoints.h"
#include "ui/components/default_button.h"
#include "utils/async/async_event.h"
#include "utils/async/blocking_wait.h"
#include "utils/i18n.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

namespace {

class FormMcpConnectionsTest : public SigninTest
{
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        signInClient();
    }

    // A dialog whose desktop test answers `verdict` (or waits for `gate`).
    std::unique_ptr<FormMcpConnections> open(std::optional<QString> key, std::optional<QString> id = std::nullopt)
    {
        // The tester lambda records each payload in `tested`, reports one "connecting" progress
        // step, and, when `gate` exists, suspends until a test sets that event. It then answers
        // with a copy of `verdict`, so a test controls both the outcome and when it arrives.
        auto dialog = std::make_unique<FormMcpConnections>(
            nullptr, key, id, [this](Json payload, ConnectionTestProgress progress) -> QCoro::Task<Json> {
                tested << payload;
                progress(QStringLiteral("connecting"), std::nullopt);
                if (gate) {
                    co_await gate->wait();
                }
                Json answer = verdict;  // a copy: co_return of a member would move it out
                co_return answer;
            });
        // The dialog is shown first so that isVisible() and focus checks in the tests reflect a
        // real window. open() then waits up to 5 s for the integration combo to fill. A timeout is
        // recorded as a failure, but the dialog is still returned.
        dialog->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->integration_combo->count() > 0; }, 5000));
        return dialog;
    }

    // Fetches the saved connections synchronously; the tests index the result as a JSON array of
    // records.
    Json stored_connections() { return blockingWait(mcp_connection_list()); }

    // Clicks the QPushButton inside the save button, the same path a user's click takes, so the
    // dialog's full save flow runs: validation, then the test, then the save.
    static void press_save(FormMcpConnections& dialog) { dialog.save_button->button()->click(); }

    FakeDialogService dialogs;
    // By default every check fails as unreachable, so a save that tests first ends on "Save
    // anyway" unless a test sets another verdict.
    Json verdict = {{"ok", false}, {"status", "unreachable"}, {"message", "Service unreachable: refused"}};
    // Every payload handed to the tester, in call order; an empty list shows that no check was
    // run.
    QList<Json> tested;
    // Null by default, so the tester answers at once; only the stale-result test creates the event
    // to hold a check open.
    std::shared_ptr<AsyncEvent> gate;
};

}  // namespace

// Each step adds one change and expects the next failing rule, so together the steps fix the order
// of checks: project key, URL presence, URL scheme, headers JSON, advanced JSON, bearer token,
// basic credentials.
TEST_F(FormMcpConnectionsTest, ValidationTakesItsOrderAndFocusesTheFirstInvalidField)
{
    auto dialog = open(QStringLiteral("jira"));
    EXPECT_FALSE(dialog->service_field->isVisible()) << "the caller fixed the service";
    EXPECT_EQ(dialog->title_label->text(), QStringLiteral("Add Jira connection"));
    QWidget* project_key = dialog->wizard_inputs().value(QStringLiteral("project_key"));
    ASSERT_TRUE(project_key);

    // A null `focused` means focus is not checked for that step; both JSON-field steps use null.
    struct Step {
        std::function<void()> change;
        const char* message;
        QWidget* focused;
    };
    auto* url = dialog->server_url_input;
    const QList<Step> steps = {
        {[] {}, "Project key is required", url},
        {[&] { qobject_cast<QLineEdit*>(project_key)->setText(QStringLiteral("ZEN")); }, "Service URL is required", url},
        {[&] { url->setText(QStringLiteral("ftp://jira.example")); },
         "Enter a valid service URL starting with http:// or https://", url},
        {[&] {
             // The URL is corrected and the headers broken in the same step, so the headers rule
             // is the next one reached.
             url->setText(QStringLiteral("https://jira.example"));
             dialog->headers_input->setPlainText(QStringLiteral("[1]"));
         },
         "Headers must be a JSON object", nullptr},
        {[&] { dialog->connection_defaults_input->setPlainText(QStringLiteral("{")); }, "Advanced fields must be valid JSON",
         nullptr},
        {[&] {
             // Both JSON boxes are emptied, and empty boxes pass, so the auth rule is the only one
             // left to fail.
             dialog->headers_input->clear();
             dialog->connection_defaults_input->clear();
             dialog->auth_type_combo->setCurrentIndex(dialog->auth_type_combo->findData(QStringLiteral("bearer")));
         },
         "Access token is required for bearer auth", dialog->bearer_token_input},
        {[&] {
             dialog->auth_type_combo->setCurrentIndex(dialog->auth_type_combo->findData(QStringLiteral("basic")));
             dialog->basic_username_input->setText(QStringLiteral("ana"));
             // A password made only of spaces counts as missing, so the check looks at trimmed
             // text.
             dialog->basic_password_input->setText(QStringLiteral("   "));
         },
         "Username and password are required for basic auth", dialog->basic_password_input},
    };
    for (const Step& step : steps) {
        step.change();
        press_save(*dialog);
        // QTRY_VERIFY polls, so the label may appear after the event loop turns.
        QTRY_VERIFY(dialog->validation_label->isVisible());
        EXPECT_EQ(dialog->validation_label->text(), QString::fromUtf8(step.message));
        if (step.focused) {
            EXPECT_EQ(QApplication::focusWidget(), step.focused) << step.message;
        }
    }
    // No step reached the connection tester: a save that fails validation never starts a check.
    EXPECT_TRUE(tested.isEmpty());
}

// The first save runs a check that fails and turns the button into "Save anyway". A URL edit
// withdraws that and clears the status. A second failing save brings it back, and pressing it then
// saves without another check.
TEST_F(FormMcpConnectionsTest, FailedTestOffersSaveAnywayUntilTheFormChanges)
{
    auto dialog = open(QStringLiteral("custom_http"));
    dialog->connection_name_input->setText(QStringLiteral("Status API"));
    dialog->server_url_input->setText(QStringLiteral("https://api.example"));
    press_save(*dialog);
    QTRY_COMPARE(dialog->save_button->text(), QStringLiteral("Save anyway"));
    EXPECT_TRUE(dialog->validation_label->text().startsWith(QLatin1String("The connection could not be verified.")));
    // Only the text before " - " is compared, since the status line can carry more after the dash.
    EXPECT_EQ(dialog->test_status_label->text().section(QStringLiteral(" - "), 0, 0), QStringLiteral("Service unreachable"));
    EXPECT_EQ(tested.size(), 1);

    dialog->server_url_input->setText(QStringLiteral("https://api.example/v2"));
    EXPECT_EQ(dialog->save_button->text(), QStringLiteral("Save connection")) << "an edit withdraws the permission";
    EXPECT_TRUE(dialog->test_status_label->text().isEmpty());
    press_save(*dialog);
    QTRY_COMPARE(dialog->save_button->text(), QStringLiteral("Save anyway"));

    QList<Json> saved;
    // The saved signal is connected only now, so `saved` counts the final save alone.
    QObject::connect(dialog.get(), &FormMcpConnections::saved, [&saved](const Json& record) { saved << record; });
    press_save(*dialog);
    QTRY_COMPARE(saved.size(), 1);
    // Two checks ran, one for each "Save connection" press; the "Save anyway" press added none.
    EXPECT_EQ(tested.size(), 2) << "Save anyway saves without another test";
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const Json stored = stored_connections();
    ASSERT_EQ(stored.size(), 1u);
    // The stored record keeps the failed status and still records a time of check.
    EXPECT_EQ(stored[0]["connection_status"], "unreachable");
    EXPECT_EQ(stored[0]["server_url"], "https://api.example/v2");
    EXPECT_TRUE(stored[0].contains("last_validated_at"));
    // The emitted record and the stored one share an id, so the signal carries the saved record
    // and not the form's draft.
    EXPECT_EQ(saved.first()["id"], stored[0]["id"]);
}

// A database connection hides the URL field and builds server_url from host, port and database.
// The address is rebuilt on edit as well.
TEST_F(FormMcpConnectionsTest, DatabaseAddressFollowsTheFieldsAlsoWhenEdited)
{
    verdict = {{"ok", true}, {"status", "connected"}, {"message", "Database connection verified"}};
    auto dialog = open(QStringLiteral("postgresql"));
    EXPECT_FALSE(dialog->server_url_field->isVisible());
    // Sets a wizard text field by its key. The fields are looked up through wizard_inputs(),
    // because the dialog builds them per integration.
    const auto set = [&](FormMcpConnections& form, const char* key, const char* value) {
        qobject_cast<QLineEdit*>(form.wizard_inputs().value(QString::fromUtf8(key)))->setText(QString::fromUtf8(value));
    };
    set(*dialog, "host", "dbhost");
    set(*dialog, "port", "5432");
    set(*dialog, "database", "sales");
    dialog->basic_username_input->setText(QStringLiteral("ana"));
    // The password holds a space, '+', '@', '%' and ';'. It stays out of server_url and is stored
    // exactly as typed in connection_config.
    dialog->basic_password_input->setText(QStringLiteral("p a+s@s%;w"));
    press_save(*dialog);
    QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
    Json stored = stored_connections();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["server_url"], "postgresql://dbhost:5432/sales");
    EXPECT_EQ(stored[0]["connection_config"]["database"], (Json{{"host", "dbhost"}, {"port", "5432"}, {"database", "sales"}}));
    // Of the three fields, only the database name is copied into defaults.
    EXPECT_EQ(stored[0]["connection_config"]["defaults"], (Json{{"database", "sales"}}));
    EXPECT_EQ(stored[0]["connection_config"]["basic_password"], "p a+s@s%;w");
    EXPECT_EQ(stored[0]["connection_status"], "connected");

    // Opening with the stored id edits that record, so afterwards there is still exactly one
    // stored connection.
    auto edit = open(QStringLiteral("postgresql"), QString::fromStdString(stored[0]["id"].get<std::string>()));
    EXPECT_EQ(edit->title_label->text(), QStringLiteral("Edit PostgreSQL connection"));
    set(*edit, "host", "replica");
    press_save(*edit);
    QTRY_COMPARE(edit->result(), int(QDialog::Accepted));
    stored = stored_connections();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["server_url"], "postgresql://replica:5432/sales");
}

TEST_F(FormMcpConnectionsTest, TestResultForOlderSettingsIsDropped)
{
    verdict = {{"ok", true}, {"status", "connected"}, {"message", "Connection verified"}};
    // The event holds the check open, so the form can change while the check is pending.
    gate = std::make_shared<AsyncEvent>();
    auto dialog = open(QStringLiteral("custom_http"));
    dialog->server_url_input->setText(QStringLiteral("https://api.example"));
    dialog->test_button->button()->click();
    QTRY_COMPARE(tested.size(), 1);
    // While the check is pending, the test button shows its loading state.
    EXPECT_TRUE(dialog->test_button->isLoading());
    // Changing the URL mid-check makes the pending answer belong to older settings.
    dialog->server_url_input->setText(QStringLiteral("https://other.example"));
    // Releasing the event lets the "connected" verdict arrive. The dialog drops it, so no status
    // is kept and the label stays empty.
    gate->set();
    QTRY_VERIFY(!dialog->test_button->isLoading());
    EXPECT_FALSE(dialog->test_status().has_value());
    EXPECT_TRUE(dialog->test_status_label->text().isEmpty());
}

TEST_F(FormMcpConnectionsTest, EnterSavesOutsideTheJsonFieldsAndVerifiedEditsSkipTheTest)
{
    // The record is saved directly with a connected status, a time of check, headers and service
    // metadata, so the dialog opens on a verified connection.
    const Json stored = blockingWait(mcp_connection_save(
        {{"integration_key", "custom_http"}, {"display_name", "Status"}, {"server_url", "https://api.example"},
         {"auth_type", "none"}, {"connection_status", "connected"}, {"enabled", true},
         {"last_validated_at", "2026-03-05T14:07:00+00:00"},
         {"connection_config", {{"headers", {{"X-Team", "core"}}}, {"service_metadata", {{"provider", "x"}}}}},
         {"connection_metadata", {{"connection_mode", "custom_http"}}}}));
    // No integration key is passed; the dialog is opened by id alone.
    auto dialog = open(std::nullopt, QString::fromStdString(stored["id"].get<std::string>()));
    // Stored headers make the advanced options open on load.
    EXPECT_TRUE(dialog->advanced_options_checkbox->isChecked());
    EXPECT_TRUE(dialog->test_status_label->text().startsWith(QLatin1String("Connection verified - checked 2026-03-05")));

    dialog->headers_input->setFocus();
    // Return in the headers box inserts a line break and does not save: the result is not
    // Accepted, and the text gains a newline.
    QTest::keyClick(dialog->headers_input, Qt::Key_Return);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->headers_input->toPlainText().contains(u'\n'));
    // Replacing the headers text, here with the same single pair, still clears the verified status
    // line.
    dialog->headers_input->setPlainText(QStringLiteral("{\"X-Team\": \"core\"}"));
    EXPECT_TRUE(dialog->test_status_label->text().isEmpty()) << "a header change needs a new test";

    // A second dialog on the same stored record; here only the name changes.
    auto again = open(std::nullopt, QString::fromStdString(stored["id"].get<std::string>()));
    again->connection_name_input->setText(QStringLiteral("Status API"));
    again->connection_name_input->setFocus();
    // Return in a single-line field saves the dialog.
    QTest::keyClick(again->connection_name_input, Qt::Key_Return);
    QTRY_COMPARE(again->result(), int(QDialog::Accepted));
    EXPECT_TRUE(tested.isEmpty()) << "a name change keeps the verified status";
    // The save keeps the connected status, the stored time of check and the stored
    // service_metadata.
    const Json saved = stored_connections()[0];
    EXPECT_EQ(saved["display_name"], "Status API");
    EXPECT_EQ(saved["connection_status"], "connected");
    EXPECT_EQ(saved["last_validated_at"], "2026-03-05T14:07:00+00:00");
    EXPECT_EQ(saved["connection_config"]["service_metadata"], (Json{{"provider", "x"}}));
}

// A test this desktop refused before sending anything blames the settings:
// the connection keeps its status and its time of check, and is not saved
// "anyway" with settings that cannot be sent.
TEST_F(FormMcpConnectionsTest, ALocallyRefusedTestBlamesTheSettingsAndKeepsTheStatus)
{
    // A connection stored as connected, with a time of check, so the test can show that a refused
    // check leaves both in place.
    const Json stored = blockingWait(mcp_connection_save(
        {{"integration_key", "custom_http"}, {"display_name", "Status"}, {"server_url", "https://api.example"},
         {"auth_type", "none"}, {"connection_status", "connected"}, {"enabled", true},
         {"last_validated_at", "2026-03-05T14:07:00+00:00"},
         {"connection_metadata", {{"connection_mode", "custom_http"}}}}));
    // `refused` marks a check that was turned down before anything was sent.
    verdict = {{"ok", false},
               {"status", "unverified"},
               {"refused", true},
               {"message", "The connection's own settings are invalid: the header X-Crlf holds a line break or NUL. "
                           "Nothing was sent."}};
    auto dialog = open(std::nullopt, QString::fromStdString(stored["id"].get<std::string>()));
    // The status line is captured before the check, to compare with after.
    const QString status_before = dialog->test_status_label->text();
    ASSERT_TRUE(status_before.startsWith(QLatin1String("Connection verified - checked 2026-03-05")));

    dialog->test_button->button()->click();
    QTRY_COMPARE(tested.size(), 1);
    QTRY_VERIFY(!dialog->test_button->isLoading());
    // The refused check leaves the status line as it was and shows the tester's own message in
    // full.
    EXPECT_EQ(dialog->test_status_label->text(), status_before);
    EXPECT_TRUE(dialog->test_message_label->isVisible());
    EXPECT_EQ(dialog->test_message_label->text(), verdict["message"].get<std::string>().c_str());
    // The refusal is not reported as an unreachable service.
    EXPECT_FALSE(dialog->test_message_label->text().contains(QLatin1String("unreachable")));

    // An edit makes the connection unverified; its test is refused again,
    // and Save says why instead of offering to save anyway.
    dialog->connection_name_input->setText(QStringLiteral("Status API"));
    // The URL edit makes the connection unverified, so Save runs a check. That check is refused,
    // and its message appears as the validation error.
    dialog->server_url_input->setText(QStringLiteral("https://api.example/v2"));
    press_save(*dialog);
    QTRY_VERIFY(dialog->validation_label->isVisible());
    EXPECT_EQ(dialog->validation_label->text(), verdict["message"].get<std::string>().c_str());
    EXPECT_EQ(dialog->save_button->text(), QStringLiteral("Save connection"));
    // A second press checks again; three checks in all, counting the first from the test button.
    // It does not save anyway, so the dialog stays open and the stored status and URL are
    // unchanged.
    press_save(*dialog);
    QTRY_COMPARE(tested.size(), 3);
    QTRY_VERIFY(!dialog->save_button->isLoading());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    const Json kept = stored_connections()[0];
    EXPECT_EQ(kept["connection_status"], "connected");
    EXPECT_EQ(kept["server_url"], "https://api.example");
}

// The extra message label shows the tester's text only when it says more than the status line. A
// bare "Connection verified" or "Authentication failed" adds nothing.
TEST_F(FormMcpConnectionsTest, TheTestsOwnWordsShowInTheDialog)
{
    struct Case {
        Json verdict;
        const char* shown;  // nullptr: nothing beyond the status line
    };
    const Case cases[] = {
        {{{"ok", false}, {"status", "unreachable"}, {"message", "Service unreachable: Connection refused"}},
         "Service unreachable: Connection refused"},
        {{{"ok", true}, {"status", "connected"}, {"message", "Connection verified. Tools found: echo, add."}},
         "Connection verified. Tools found: echo, add."},
        {{{"ok", true}, {"status", "connected"}, {"message", "Connection verified"}}, nullptr},
        {{{"ok", false}, {"status", "auth_failed"}, {"message", "Authentication failed"}}, nullptr},
    };
    auto dialog = open(QStringLiteral("custom_http"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict.dump());
        verdict = c.verdict;
        // The URL was cleared at the end of the previous round, so setting it here is a real edit
        // that hides the last message.
        dialog->server_url_input->setText(QStringLiteral("https://api.example"));
        EXPECT_FALSE(dialog->test_message_label->isVisible()) << "an edit clears the last test";
        // The count is taken before clicking, so each round waits for its own check.
        const qsizetype before = tested.size();
        dialog->test_button->button()->click();
        QTRY_COMPARE(tested.size(), before + 1);
        QTRY_VERIFY(!dialog->test_button->isLoading());
        if (c.shown) {
            EXPECT_TRUE(dialog->test_message_label->isVisible());
            EXPECT_EQ(dialog->test_message_label->text(), QString::fromUtf8(c.shown));
        } else {
            EXPECT_FALSE(dialog->test_message_label->isVisible());
        }
        // Clearing the URL makes the next round's setText an actual change.
        dialog->server_url_input->clear();
    }
}

// Each out-of-range or malformed port stops the save, shows one message, moves focus to the port
// field, and runs no check.
TEST_F(FormMcpConnectionsTest, PortsOutsideTheirRangeAreRefused)
{
    verdict = {{"ok", true}, {"status", "connected"}, {"message", "Database connection verified"}};
    auto dialog = open(QStringLiteral("postgresql"));
    auto* port = qobject_cast<QLineEdit*>(dialog->wizard_inputs().value(QStringLiteral("port")));
    ASSERT_TRUE(port);
    qobject_cast<QLineEdit*>(dialog->wizard_inputs().value(QStringLiteral("host")))->setText(QStringLiteral("db"));
    dialog->basic_username_input->setText(QStringLiteral("ana"));
    dialog->basic_password_input->setText(QStringLiteral("pw"));
    // The values are above 65535, zero, negative, with an inner space, and with trailing letters.
    for (const char* refused : {"65536", "0", "-1", "54 32", "5432x"}) {
        SCOPED_TRACE(refused);
        port->setText(QString::fromUtf8(refused));
        press_save(*dialog);
        QTRY_VERIFY(dialog->validation_label->isVisible());
        EXPECT_EQ(dialog->validation_label->text(), QStringLiteral("The port must be a whole number from 1 to 65535"));
        EXPECT_EQ(QApplication::focusWidget(), port);
    }
    EXPECT_TRUE(tested.isEmpty());
    port->setText(QStringLiteral("65535"));
    press_save(*dialog);
    QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
    EXPECT_EQ(stored_connections()[0]["server_url"], "postgresql://db:65535");
}

TEST_F(FormMcpConnectionsTest, TheCloseButtonClosesTheDialog)
{
    auto dialog = open(QStringLiteral("custom_http"));
    // CloseButton has no meta-object of its own: its button is found by name.
    auto* close = dialog->findChild<QPushButton*>(QStringLiteral("CloseButton"));
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(dialog->isVisible());
    // The close button rejects the dialog rather than accepting it.
    EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
    // isVisibleTo is measured against the dialog: the button's frame is still shown inside it, so
    // only the dialog itself was hidden.
    EXPECT_TRUE(close->isVisibleTo(dialog.get())) << "the dialog closed, not its frame";
}

// The picker names the auth types in the interface language while the
// connection keeps the codes the services understand.
TEST_F(FormMcpConnectionsTest, AuthPickerShowsNamesAndSavesCodes)
{
    // The ru_RU catalogue is copied into the fixture's source folder so that the language switch
    // can find it.
    const QString catalogue = folders.source() + QStringLiteral("/assets/locales/ru_RU/app.mo");
    QDir().mkpath(QFileInfo(catalogue).path());
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets/locales/ru_RU/app.mo"), catalogue));
    i18n().set_language(QStringLiteral("ru_RU"));
    // The guard restores en_US when the test ends, even if an ASSERT returns early, so later tests
    // see English labels.
    const auto restore = qScopeGuard([] { i18n().set_language(QStringLiteral("en_US")); });

    auto dialog = open(QStringLiteral("custom_http"));
    QComboBox* picker = dialog->auth_type_combo;
    ASSERT_EQ(picker->count(), 3);
    for (int i = 0; i < picker->count(); ++i) {
        // Every item's shown text differs from its stored code, so the picker shows translated
        // names.
        EXPECT_NE(picker->itemText(i), picker->itemData(i).toString());
    }
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("none"));
    picker->setCurrentIndex(picker->findData(QStringLiteral("basic")));
    // Choosing basic shows the username field.
    EXPECT_TRUE(dialog->basic_username_field->isVisibleTo(dialog.get()));
    dialog->connection_name_input->setText(QStringLiteral("Status API"));
    dialog->server_url_input->setText(QStringLiteral("https://api.example"));
    dialog->basic_username_input->setText(QStringLiteral("ana"));
    dialog->basic_password_input->setText(QStringLiteral("secret"));
    press_save(*dialog);
    QTRY_COMPARE(tested.size(), 1);
    // The checked payload carries the code "basic", not the translated name.
    EXPECT_EQ(tested[0]["auth_type"], "basic");
}

TEST_F(FormMcpConnectionsTest, CredentialHeadersAreMaskedWhileEditing)
{
    // Two credential headers and one plain header are stored, so the test can see which ones are
    // masked.
    const Json stored = blockingWait(mcp_connection_save(
        {{"integration_key", "custom_http"}, {"display_name", "Status"}, {"server_url", "https://api.example"},
         {"auth_type", "none"}, {"enabled", true},
         {"connection_config", {{"headers", {{"X-Api-Key", "k-123"}, {"Cookie", "sid=9"}, {"X-Team", "core"}}}}},
         {"connection_metadata", {{"connection_mode", "custom_http"}}}}));
    auto dialog = open(std::nullopt, QString::fromStdString(stored["id"].get<std::string>()));
    // Returns the text currently shown in the headers box.
    const auto shown = [&] { return dialog->headers_input->toPlainText(); };
    EXPECT_FALSE(shown().contains(QLatin1String("k-123"))) << shown().toStdString();
    EXPECT_FALSE(shown().contains(QLatin1String("sid=9"))) << shown().toStdString();
    EXPECT_TRUE(shown().contains(QLatin1String("core")));
    // Clicks the test button and waits up to 5 s for a new payload. It returns that payload's
    // headers, or null when nothing was recorded.
    const auto tested_headers = [&] {
        const qsizetype before = tested.size();
        dialog->test_button->button()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return tested.size() > before; }, 5000));
        return tested.isEmpty() ? Json() : tested.last()["connection_config"]["headers"];
    };
    // The masked text comes back unchanged: the saved values are used.
    EXPECT_EQ(tested_headers(), (Json{{"X-Api-Key", "k-123"}, {"Cookie", "sid=9"}, {"X-Team", "core"}}));

    // Without a token or password field the box that shows them is still there.
    EXPECT_TRUE(dialog->show_secrets_checkbox->isVisible());
    // Revealing the secrets shows the real key, so it can be edited in place.
    dialog->show_secrets_checkbox->setChecked(true);
    EXPECT_TRUE(shown().contains(QLatin1String("k-123")));
    QString edited = shown();
    edited.replace(QStringLiteral("k-123"), QStringLiteral("k-456"));
    dialog->headers_input->setPlainText(edited);
    // Hiding them again masks the new value in the box, yet the next check sends k-456, so the
    // revealed edit is kept behind the mask.
    dialog->show_secrets_checkbox->setChecked(false);
    EXPECT_FALSE(shown().contains(QLatin1String("k-456"))) << shown().toStdString();
    EXPECT_EQ(tested_headers(), (Json{{"X-Api-Key", "k-456"}, {"Cookie", "sid=9"}, {"X-Team", "core"}}));
}
