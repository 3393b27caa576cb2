// The settings dialog against the stand-in: General changes saved and
// applied at once, the Account page's profile, promo and Telegram actions,
// and the Top up page's checkout and bounded status poll.
#include "support/fake_dialog_service.h"
#include "support/signin_fixture.h"
#include "services/update/update_test_support.h"

#include "api/api_server_profiles.h"
#include "core/formAppSettings/form_app_settings.h"
#include "services/settings_manager.h"
#include "services/topup_status_poll.h"
#include "services/ui/application_service.h"
#include "services/ui/styles_service.h"
#include "ui/components/close_button.h"
#include "ui/components/default_button.h"
#include "ui/components/selector_menu.h"
#include "ui/formAppSettings/app_settings_item.h"
#include "ui/formAppSettings/link_notice.h"
#include "ui/formAppSettings/top_up_purchase_history.h"
#include "ui/integrations/integration_cards_list.h"
#include "ui/integrations/integration_connection_card.h"
#include "utils/i18n.h"

#include <QLabel>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

using namespace std::chrono_literals;

// The account the fixture signs in with; open() waits for this address on the Account page as the
// sign that the profile has loaded.
const QString kEmail = QStringLiteral("ada@example.com");

// Each test starts with fresh app settings and a signed-in session saved in the app config. The
// server records every request, and sign-outs are counted instead of opening a login window.
class FormAppSettingsTest : public SigninTest {
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        // Settings from an earlier test would otherwise leak in, and savedSettings() reads the
        // file this instance writes.
        SettingsManager::reset_instance();
        // The profile is looked up on every call, so a server chosen in the dialog changes
        // get_api_base_url() at once, as the server-switch tests expect.
        ApiEnvironment::current().server_profile = [] {
            return std::optional<QString>(SettingsManager::instance().app_settings.api_server_profile());
        };
        ApplicationService::Hooks hooks = ApplicationService::default_hooks();
        // Counts sign-outs instead of showing a window; the server-switch tests wait on this
        // count.
        hooks.open_login_after_logout = [this] { ++logins; };
        ApplicationService::set_hooks(hooks);
        session = signInClient(kEmail);
        std::shared_ptr<AppConfigModel> config = AppConfigModel::load();
        // The session is written to the config file so the dialog's own requests are signed in.
        // The server-switch tests read it back to see whether it was cleared.
        config->session_id = session;
        config->save();
        // Lets tests count requests per route with requestsTo() and list them in order with
        // requests().
        server.setRecordRequests(true);
    }

    void TearDown() override
    {
        // The dialog goes first, while the hooks, theme and settings it was built against are
        // still in place.
        dialog.reset();
        ApplicationService::set_hooks(ApplicationService::default_hooks());
        // Theme tests change the process-wide theme, so it is put back for the next test.
        StylesService::setTheme(QStringLiteral("dark"), nullptr, false);
        SettingsManager::reset_instance();
        SigninTest::TearDown();
    }

    // A dialog whose first loads (profile, payment options) have arrived.
    void open()
    {
        dialog = std::make_unique<FormAppSettings>();
        // QTRY_ keeps the event loop running until the asynchronous profile load shows the
        // address.
        QTRY_COMPARE(dialog->label_email->text(), kEmail);
        QTRY_VERIFY(dialog->topup_button->isEnabled());
    }

    Json savedSettings() const
    {
        // Reads the file anew on each call, so a check right after a click sees what the dialog
        // has written. An unreadable or missing file gives a null Json.
        QFile file(folders.source() + QStringLiteral("/app_settings.json"));
        return file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString()) : Json();
    }

    void choose(SelectorMenu* menu, const QString& value)
    {
        // Emits the menu's signal directly, as a pick from its list would, without opening the
        // popup.
        emit menu->selected(value);
    }

    QStringList shownTexts() const
    {
        // Joins title and detail with ": ", e.g. "Top up: Payment confirmed. +1,000 glyphs
        // credited.", so one string can be compared per message.
        QStringList texts;
        for (const FakeDialogService::Shown& shown : dialogs.shown) {
            texts << shown.text + QStringLiteral(": ") + shown.detailed_text;
        }
        return texts;
    }

    // Records shown messages, opened URLs and the clipboard. Its flags (urls_open, urls_launching,
    // hold_urls) decide how an opened link turns out.
    FakeDialogService dialogs;
    std::unique_ptr<FormAppSettings> dialog;
    QString session;
    // Sign-outs that asked for the login window.
    int logins = 0;
};

TEST_F(FormAppSettingsTest, EachGeneralSwitchIsSavedAtOnce)
{
    open();
    FormAppSettings& form = *dialog;
    struct Case {
        QCheckBox* box;
        const char* key;
        AppSettingsItem* row;
    };
    // The window row shows the opacity, not Enabled or Disabled, so the loop skips its text check
    // and the lines after the loop test it separately.
    const Case cases[] = {
        {form.checkbox_enable_sound, "enable_sound", form.sound_group},
        {form.checkbox_enable_autocomplete, "enable_autocomplete", form.autocomplete_group},
        {form.checkbox_enable_spellcheck, "enable_spellcheck", form.spellcheck_group},
        {form.checkbox_always_on_top, "always_on_top", form.window_group},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const bool before = c.box->isChecked();
        c.box->click();
        // The file is read right after the click with no waiting, so the save has to finish inside
        // the click.
        EXPECT_EQ(savedSettings()[c.key], !before);
        if (c.row != form.window_group) {
            EXPECT_EQ(c.row->text(), before ? QStringLiteral("Disabled") : QStringLiteral("Enabled"));
        }
    }
    // The opacity row follows its box: the percentage while on, else "Disabled".
    EXPECT_EQ(form.window_group->text(), QStringLiteral("Opacity: 100%"));
    EXPECT_TRUE(form.slider_opacity->isEnabled());
    // The loop clicked always_on_top once and turned it on; a second click turns it off, which
    // must also disable the slider.
    form.checkbox_always_on_top->click();
    EXPECT_EQ(form.window_group->text(), QStringLiteral("Disabled"));
    EXPECT_FALSE(form.slider_opacity->isEnabled());
}

TEST_F(FormAppSettingsTest, SlidersSaveOnlyWhenADragEnds)
{
    open();
    FormAppSettings& form = *dialog;
    // setValue alone leaves the file untouched; only sliderReleased, which a drag's end emits,
    // saves.
    form.slider_volume->setValue(55);
    EXPECT_NE(savedSettings().value("volume", 0), 55);
    emit form.slider_volume->sliderReleased();
    EXPECT_EQ(savedSettings()["volume"], 55);
    // The row's percentage follows the slider at once, before anything is saved.
    form.slider_opacity->setValue(70);
    EXPECT_EQ(form.window_group->text(), QStringLiteral("Opacity: 70%"));
    emit form.slider_opacity->sliderReleased();
    EXPECT_EQ(savedSettings()["opacity"], 70);
}

TEST_F(FormAppSettingsTest, ThemeAndShellChoicesAreSavedAndApplied)
{
    open();
    FormAppSettings& form = *dialog;
    // One pick has three effects: the row shows the theme's display name, the file stores its
    // value, and StylesService applies it.
    choose(form.theme_menu, QStringLiteral("midnight"));
    EXPECT_EQ(form.theme_group->text(), QStringLiteral("Midnight indigo"));
    EXPECT_EQ(savedSettings()["theme"], "midnight");
    EXPECT_EQ(theme_mode_value(StylesService::selectedTheme()), QStringLiteral("midnight"));

    const QList<ShellOption>& shells = form._shell_options();
    ASSERT_FALSE(shells.isEmpty());
    // Takes the form's own last option, so the test holds for whatever list the form builds.
    choose(form.shell_menu, shells.last().value);
    EXPECT_EQ(form.shell_group->text(), shells.last().label);
    EXPECT_EQ(toQString(savedSettings()["shell_preference"].get<std::string>()), shells.last().value);
}

TEST_F(FormAppSettingsTest, LanguageRowAndMenuNameEachLanguageAsItIsWritten)
{
    // language is set before the dialog is built. Both entries show each language in its own
    // script, whichever interface language is active. The dialog is reset each turn so the next
    // one is built under the new language.
    for (const char* code : {"en_US", "ru_RU"}) {
        SCOPED_TRACE(code);
        language = QString::fromLatin1(code);
        open();
        EXPECT_EQ(dialog->language_group->text(),
                  language == QStringLiteral("ru_RU") ? QStringLiteral("Русский") : QStringLiteral("English"));
        QStringList entries;
        for (const QAction* action : dialog->language_menu->itemActions()) {
            entries << action->text();
        }
        EXPECT_EQ(entries, (QStringList{QStringLiteral("English"), QStringLiteral("Русский")}));
        dialog.reset();
    }
}

TEST_F(FormAppSettingsTest, AnotherApiServerClearsTheSessionAndTheServerState)
{
    open();
    FormAppSettings& form = *dialog;
    ASSERT_NE(form.api_server_menu, nullptr);
    ASSERT_TRUE(form.topup_feature_enabled());
    ASSERT_FALSE(AppConfigModel::load()->session_id.isEmpty());

    // Moving to another address has several effects: the profile is saved, the base URL changes,
    // the stored session is dropped, the feature flags are cleared and the login hook fires once.
    choose(form.api_server_menu, API_SERVER_PROFILE_DEV);
    EXPECT_EQ(savedSettings()["api_server_profile"], "dev");
    EXPECT_EQ(form.api_server_group->text(), QStringLiteral("Cloud dev - ") + CLOUD_DEV_API_BASE_URL);
    EXPECT_EQ(get_api_base_url(), CLOUD_DEV_API_BASE_URL);
    EXPECT_TRUE(AppConfigModel::reload()->session_id.isEmpty());
    // The feature flags are forgotten, which takes the Top up page away.
    EXPECT_FALSE(form.topup_feature_enabled());
    EXPECT_TRUE(form.navigation->item(static_cast<int>(SettingsPage::TopUp))->isHidden());
    // Nothing of the account stays on screen: the login window takes over.
    QTRY_COMPARE(logins, 1);
}

TEST_F(FormAppSettingsTest, TheBuildsOwnServerIsOfferedSoEverySwitchCanBeUndone)
{
    open();
    QStringList entries;
    for (const QAction* action : dialog->api_server_menu->itemActions()) {
        entries << action->text();
    }
    // "Build default" is the env profile; keeping it in the list lets a build go back to its own
    // address after any switch.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Build default"), QStringLiteral("Local backend"),
                                    QStringLiteral("Cloud dev"), QStringLiteral("Cloud prod")}));
    const QString build_url = get_api_base_url();
    EXPECT_EQ(dialog->api_server_group->text(), QStringLiteral("Build default - ") + build_url);

    choose(dialog->api_server_menu, API_SERVER_PROFILE_LOCAL);
    ASSERT_EQ(get_api_base_url(), LOCAL_API_BASE_URL);
    // Local, then back to env: two changes of address, hence the two sign-outs awaited below.
    choose(dialog->api_server_menu, API_SERVER_PROFILE_ENV);
    EXPECT_EQ(savedSettings()["api_server_profile"], "env");
    EXPECT_EQ(get_api_base_url(), build_url);
    EXPECT_EQ(dialog->api_server_group->text(), QStringLiteral("Build default - ") + build_url);
    // Each switch signed out of the server left behind.
    QTRY_COMPARE(logins, 2);
}

TEST_F(FormAppSettingsTest, SameServerAddressKeepsTheSession)
{
    // The build's own address is the "local" option's: choosing it changes
    // nothing on the wire.
    environment.reset();
    // The new environment replaces the one SetUp configured, so the settings-based profile lookup
    // is installed again.
    environment = std::make_unique<ScopedApiEnvironment>(LOCAL_API_BASE_URL);
    ApiEnvironment::current().server_profile = [] {
        return std::optional<QString>(SettingsManager::instance().app_settings.api_server_profile());
    };
    dialog = std::make_unique<FormAppSettings>();
    choose(dialog->api_server_menu, API_SERVER_PROFILE_LOCAL);
    EXPECT_EQ(savedSettings()["api_server_profile"], "local");
    // The address did not change, so the saved session must still be the one SetUp stored.
    EXPECT_EQ(AppConfigModel::reload()->session_id, session);
    // Runs queued events once, so a sign-out posted by the pick would be counted before the check.
    QTest::qWait(0);
    EXPECT_EQ(logins, 0) << "the same server keeps the user signed in";
}

TEST_F(FormAppSettingsTest, ProductionBuildsHaveNoApiServerRow)
{
    // app_env spellings that differ in case and spacing must all count as production.
    for (const char* env : {"production", " PROD ", "Production"}) {
        SCOPED_TRACE(env);
        environment.reset();
        environment = std::make_unique<ScopedApiEnvironment>(server.baseUrl().toString(),
                                                             [env](Config& c) { c.app_env = QString::fromLatin1(env); });
        dialog = std::make_unique<FormAppSettings>();
        EXPECT_EQ(dialog->api_server_group, nullptr);
        dialog->checkbox_enable_sound->click();
        // Either the key is absent or it holds "env": a production build never stores another
        // server.
        EXPECT_FALSE(savedSettings().contains("api_server_profile") && savedSettings()["api_server_profile"] != "env");
        dialog.reset();
    }
}

TEST_F(FormAppSettingsTest, FooterShowsTheBuildVersion)
{
    environment.reset();
    environment = std::make_unique<ScopedApiEnvironment>(server.baseUrl().toString(),
                                                         [](Config& c) { c.app_version = QStringLiteral("  "); });
    dialog = std::make_unique<FormAppSettings>();
    EXPECT_EQ(dialog->label_app_version->text(), QStringLiteral("Zentrova • v0.0.0"));
}

TEST_F(FormAppSettingsTest, CheckForUpdatesAsksTheReleaseServiceAndShowsItsAnswer)
{
    // Without a release key a build asks only over HTTPS; this stand-in
    // speaks plain HTTP.
    open();
    // The refusal comes before any request, which the route check two lines down confirms.
    dialog->check_updates_button->button()->click();
    QTRY_COMPARE(dialogs.shown.size(), 1);
    EXPECT_EQ(shownTexts().first(), QStringLiteral("Failed to check for updates: Updates are only accepted from a "
                                                   "release service reached over HTTPS"));
    EXPECT_TRUE(server.requestsTo(QStringLiteral("desktop/releases/latest/")).isEmpty());
    dialogs.shown.clear();

    // A keyed build trusts what its key signed, whatever carried it.
    TestReleaseKey key;
    ASSERT_TRUE(dialog->check_updates_button->isVisibleTo(dialog.get()));
    dialog->check_updates_button->button()->click();
    QTRY_COMPARE(server.requestsTo(QStringLiteral("desktop/releases/latest/")).size(), 1);
    // Nothing new is a snackbar on the dialog.
    // One list for both ends of the search: two calls give two lists.
    const auto shows_label = [&](const QString& text) {
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        return std::any_of(labels.cbegin(), labels.cend(), [&](QLabel* label) { return label->text() == text; });
    };
    QTRY_VERIFY(shows_label(QStringLiteral("You already have the latest version of Zentrova.")));

    // An offer without the release key's signature is refused, and said so.
    server.setRelease(Json{{"update_available", true},
                           {"version", "99.0.0"},
                           {"artifact",
                            {{"platform", "linux"},
                             {"arch", "x86_64"},
                             {"kind", "appimage"},
                             {"url", "https://example.com/z.AppImage"},
                             {"sha256", std::string(64, 'a')},
                             {"size", 10}}}});
    dialog->check_updates_button->button()->click();
    QTRY_COMPARE(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("Failed to check for updates"));
    EXPECT_FALSE(dialogs.shown.first().detailed_text.isEmpty());
}

TEST_F(FormAppSettingsTest, ProfileFillsTheAccountPage)
{
    Json& user = server.state().user(kEmail.toStdString());
    // 1234.5 is expected as "1,234.5", with a group separator and the fraction kept, on both the
    // Account and Top up pages. The acceptance time is shown as the server sent it.
    user["glyph_balance"] = 1234.5;
    user["agreement_accepted_at"] = "2026-03-05T11:07:00Z";
    open();
    FormAppSettings& form = *dialog;
    EXPECT_EQ(form.label_glyph_balance->text(), QStringLiteral("1,234.5"));
    EXPECT_EQ(form.label_topup_glyph_balance->text(), QStringLiteral("1,234.5"));
    EXPECT_EQ(form.label_agreement_accepted_at->text(), QStringLiteral("2026-03-05T11:07:00Z"));
}

TEST_F(FormAppSettingsTest, PromoCodeIsSentCleanAndCredited)
{
    open();
    FormAppSettings& form = *dialog;
    // "  wel come " reaches the server as "WELCOME": every space, inner ones too, is removed and
    // the letters upper-cased. The field is emptied after success.
    form.input_promo_code->setText(QStringLiteral("  wel come "));
    form.activate_promo_button->click();
    QTRY_COMPARE(dialogs.shown.size(), 1);
    EXPECT_EQ(shownTexts().first(), QStringLiteral("Promo code: Promo code activated. +500 glyphs credited."));
    EXPECT_TRUE(form.input_promo_code->text().isEmpty());
    EXPECT_EQ(server.requestsTo(QStringLiteral("promo/activate/")).first().body["code"], "WELCOME");

    // The same code again is refused by the server; the field keeps it.
    form.input_promo_code->setText(QStringLiteral("welcome"));
    form.activate_promo_button->click();
    QTRY_COMPARE(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown.last().text, QStringLiteral("Promo activation failed"));
    EXPECT_EQ(form.input_promo_code->text(), QStringLiteral("welcome"));
}

TEST_F(FormAppSettingsTest, TelegramNewCodeCopyOpenAndUnlink)
{
    open();
    FormAppSettings& form = *dialog;
    // Without a code the buttons are off; reached anyway, they only explain.
    QTRY_VERIFY(!form.telegram_copy_button->isEnabled());
    EXPECT_FALSE(form.telegram_open_button->isEnabled());
    // Calling the slots directly gets past the disabled buttons; each one shows a message and
    // opens nothing, hence two messages and no URLs.
    form.copy_telegram_code();
    form.open_telegram_link();
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown.first().detailed_text, QStringLiteral("Generate a Telegram code first."));
    EXPECT_TRUE(dialogs.opened_urls.isEmpty());
    dialogs.shown.clear();

    // A new code: the label leaves "-", unlink stays off while not linked, and one message
    // confirms the code.
    form.telegram_link_button->click();
    QTRY_VERIFY(form.label_telegram_code->text() != QStringLiteral("-"));
    EXPECT_EQ(form.label_telegram_status->text(), QStringLiteral("Not linked"));
    EXPECT_FALSE(form.telegram_unlink_button->isEnabled());
    EXPECT_TRUE(form.telegram_open_button->isEnabled());
    QTRY_COMPARE(dialogs.shown.size(), 1);

    form.telegram_copy_button->click();
    EXPECT_EQ(dialogs.clipboard, form.label_telegram_code->text());
    form.telegram_open_button->click();
    ASSERT_EQ(dialogs.opened_urls.size(), 1);
    EXPECT_EQ(dialogs.opened_urls.first().scheme(), QStringLiteral("https"));

    // The stand-in pairs a started link at the next look.
    dialog = std::make_unique<FormAppSettings>();
    QTRY_VERIFY(dialog->label_telegram_status->text().startsWith(QStringLiteral("Linked @")));
    EXPECT_TRUE(dialog->telegram_unlink_button->isEnabled());
    // Unlinking returns the page to its starting state: code "-" and copy and open both off.
    dialog->telegram_unlink_button->click();
    QTRY_COMPARE(dialog->label_telegram_status->text(), QStringLiteral("Not linked"));
    EXPECT_EQ(dialog->label_telegram_code->text(), QStringLiteral("-"));
    EXPECT_FALSE(dialog->telegram_copy_button->isEnabled());
    EXPECT_FALSE(dialog->telegram_open_button->isEnabled());
}

TEST_F(FormAppSettingsTest, OpenBotWithoutABrowserShowsTheLinkToCopy)
{
    open();
    FormAppSettings& form = *dialog;
    LinkNotice* notice = form.telegram_link_notice;
    form.telegram_link_button->click();
    QTRY_VERIFY(form.telegram_open_button->isEnabled());
    EXPECT_TRUE(notice->isHidden());

    // With urls_open false the open attempt fails. The notice then shows a message whose last line
    // is the fully encoded link, and its copy button puts that same link on the clipboard.
    dialogs.urls_open = false;
    form.telegram_open_button->click();
    QTRY_VERIFY(!notice->isHidden());
    ASSERT_EQ(dialogs.opened_urls.size(), 1);
    const QString link = dialogs.opened_urls.first().toString(QUrl::FullyEncoded);
    EXPECT_TRUE(notice->text_label->text().startsWith(QStringLiteral("Your browser could not be opened.")));
    EXPECT_TRUE(notice->text_label->text().endsWith(u'\n' + link));
    notice->copy_button->click();
    EXPECT_EQ(dialogs.clipboard, link);

    // A browser that opens shows nothing more; a new code takes the old
    // link away.
    dialogs.urls_open = true;
    form.telegram_open_button->click();
    QTRY_COMPARE(dialogs.opened_urls.size(), 2);
    EXPECT_TRUE(notice->isHidden());
    dialogs.urls_open = false;
    form.telegram_open_button->click();
    QTRY_VERIFY(!notice->isHidden());
    // A new code replaces the link, so the old one's notice is hidden.
    form.telegram_link_button->click();
    QTRY_VERIFY(notice->isHidden());

    // A browser that refuses to run after the launcher settled hands the
    // link over as well; one that ends cleanly does not.
    dialogs.urls_open = true;
    // With urls_launching the open stays undecided, and late_ends collects a callback for each
    // attempt. Passing true reports a clean end and false a failed launch, and only false brings
    // the notice back.
    dialogs.urls_launching = true;
    qsizetype before = dialogs.opened_urls.size();
    form.telegram_open_button->click();
    QTRY_COMPARE(dialogs.opened_urls.size(), before + 1);
    QTRY_VERIFY(dialogs.late_ends.last() != nullptr);
    dialogs.late_ends.last()(true);
    EXPECT_TRUE(notice->isHidden());
    before = dialogs.opened_urls.size();
    form.telegram_open_button->click();
    QTRY_COMPARE(dialogs.opened_urls.size(), before + 1);
    ASSERT_TRUE(notice->isHidden());
    dialogs.late_ends.last()(false);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(notice->text_label->text().startsWith(QStringLiteral("Your browser could not be opened.")));
}

TEST_F(FormAppSettingsTest, TheLinkNoticeScrollsIntoViewOnItsPage)
{
    open();
    FormAppSettings& form = *dialog;
    // A window lower than the Account page, as on a small screen.
    form.navigation->setCurrentRow(static_cast<int>(SettingsPage::Account));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(form.width(), std::max(form.minimumSizeHint().height(), 360));
    form.telegram_link_button->click();
    QTRY_VERIFY(form.telegram_open_button->isEnabled());
    // Walks up the parents to the nearest scroll area holding the notice.
    QScrollArea* page = nullptr;
    for (QWidget* ancestor = form.telegram_link_notice->parentWidget(); ancestor && !page;
         ancestor = ancestor->parentWidget()) {
        page = qobject_cast<QScrollArea*>(ancestor);
    }
    ASSERT_TRUE(page);
    // Starts at the top, so the notice showing up later comes from the dialog scrolling to it.
    page->verticalScrollBar()->setValue(0);
    dialogs.urls_open = false;
    form.telegram_open_button->click();
    QTRY_VERIFY(!form.telegram_link_notice->isHidden());
    // Requires the whole notice, not just its top-left corner, inside the viewport.
    const auto in_view = [&] {
        const QRect notice(form.telegram_link_notice->mapTo(page->viewport(), QPoint(0, 0)),
                           form.telegram_link_notice->size());
        return page->viewport()->rect().contains(notice);
    };
    ASSERT_GT(page->verticalScrollBar()->maximum(), 0) << "the page does not scroll at this size";
    QTRY_VERIFY(in_view());
}

TEST_F(FormAppSettingsTest, EnterInAFieldDoesWhatThatFieldIsForAndNothingElse)
{
    open();
    FormAppSettings& form = *dialog;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The key click reaches the focused field only if the dialog is the active window.
    QApplication::setActiveWindow(&form);
    struct Case {
        SettingsPage page;
        QLineEdit* field;
        const char* text;
        const char* route; // the one request the field is for
    };
    const Case cases[] = {
        {SettingsPage::Account, form.input_promo_code, "welcome", "promo/activate/"},
        {SettingsPage::TopUp, form.input_topup_custom_amount, "500", "glyph/topup/create/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        form.navigation->setCurrentRow(static_cast<int>(c.page));
        const qsizetype before = server.requests().size();
        c.field->setFocus();
        c.field->setText(QString::fromLatin1(c.text));
        // Return in each field must send exactly the request that field is for. The requests that
        // commonly follow (balance, status, options, history) are allowed, and anything else fails
        // the case.
        QTest::keyClick(c.field, Qt::Key_Return);
        QTRY_COMPARE(server.requestsTo(QString::fromLatin1(c.route)).size(), 1);
        // Drains pending asynchronous work so every follow-up request is recorded before the list
        // is checked.
        ASSERT_TRUE(finish_unawaited_tasks());
        QStringList others;
        const auto requests = server.requests();
        // Only requests made since this case began are looked at.
        for (qsizetype i = before; i < requests.size(); ++i) {
            const QString& route = requests[i].route;
            // What follows the field's own request: the balance, the
            // payment's status and the history.
            static const QStringList kFollowing{QStringLiteral("user/profile/"), QStringLiteral("glyph/topup/status/"),
                                                QStringLiteral("glyph/topup/options/"), QStringLiteral("glyph/purchases/")};
            if (route != QLatin1String(c.route) && !kFollowing.contains(route)) {
                others << route;
            }
        }
        EXPECT_TRUE(others.isEmpty()) << others.join(u' ').toStdString();
    }
}

TEST(LinkPolicy, OnlyHttpsCheckoutsAndTelegramLinksOpen)
{
    struct Case {
        const char* url;
        bool checkout;
        bool telegram;
    };
    // Checkouts need https with a host; Telegram links also accept the tg scheme. An https URL
    // with an empty host is refused for both.
    const Case cases[] = {
        {"https://pay.example.com/checkout/1", true, true},
        {"http://pay.example.com/checkout/1", false, false},
        {"tg://resolve?domain=bot&start=123", false, true},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"https:///no-host", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromLatin1(c.url));
        // An empty refusal means the link may be opened; otherwise the string gives the reason.
        EXPECT_EQ(checkout_link_refusal(url).isEmpty(), c.checkout);
        EXPECT_EQ(telegram_link_refusal(url).isEmpty(), c.telegram);
    }
}

TEST_F(FormAppSettingsTest, TopUpOptionsFillThePage)
{
    open();
    FormAppSettings& form = *dialog;
    EXPECT_EQ(form.topup_package_selector->count(), 3);
    // Each package row is formatted as glyphs, price, currency and provider, with grouped
    // thousands.
    EXPECT_EQ(form.topup_package_selector->itemText(0), QStringLiteral("1,000 glyphs - 890 RUB (Bank card)"));
    ASSERT_TRUE(form.custom_topup_provider());
    EXPECT_EQ(form.input_topup_custom_amount->placeholderText(),
              QStringLiteral("Custom glyphs (100-100,000, 1 glyph = 1 RUB)"));
    EXPECT_TRUE(form.topup_purchase_history->is_empty_state());
}

TEST_F(FormAppSettingsTest, CustomAmountsAreCheckedBeforeAnyRequest)
{
    open();
    FormAppSettings& form = *dialog;
    struct Case {
        const char* amount;
        const char* warning; // nullptr: accepted
    };
    // The text is trimmed before it is checked. Non-numbers and fractions fail as "whole", while
    // "-5" is a whole number and so fails on range. The two accepted amounts each reach the
    // server, giving the two create requests counted below.
    const Case cases[] = {
        {"abc", "Enter a whole glyph amount."},
        {"12.5", "Enter a whole glyph amount."},
        {"99", "Enter a glyph amount from 100 to 100,000."},
        {"100001", "Enter a glyph amount from 100 to 100,000."},
        {"-5", "Enter a glyph amount from 100 to 100,000."},
        {"100", nullptr},
        {" 100000 ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        dialogs.shown.clear();
        dialogs.opened_urls.clear();
        form.input_topup_custom_amount->setText(QString::fromLatin1(c.amount));
        form.custom_topup_button->click();
        if (c.warning) {
            QTRY_COMPARE(dialogs.shown.size(), 1);
            EXPECT_EQ(dialogs.shown.first().detailed_text, QString::fromLatin1(c.warning));
        } else {
            QTRY_COMPARE(dialogs.opened_urls.size(), 1);
            EXPECT_TRUE(dialogs.shown.isEmpty());
        }
    }
    EXPECT_EQ(server.requestsTo(QStringLiteral("glyph/topup/create/")).size(), 2);

    // However many digits, a whole number is a matter of range.
    dialogs.shown.clear();
    // Ten thousand nines fit no integer type, yet they must be reported as out of range, not as
    // "not whole".
    form.input_topup_custom_amount->setText(QString(10000, u'9'));
    form.custom_topup_button->click();
    QTRY_COMPARE(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().detailed_text, QStringLiteral("Enter a glyph amount from 100 to 100,000."));
}

TEST_F(FormAppSettingsTest, CustomAmountBoundsAreGroupedInTheInterfaceLanguage)
{
    i18n().set_language(QStringLiteral("ru_RU"));
    // The guard puts English back even when an ASSERT leaves the test early.
    const auto english = qScopeGuard([] { i18n().set_language(QStringLiteral("en_US")); });
    open();
    FormAppSettings& form = *dialog;
    // Russian groups thousands with a no-break space, U+00A0, so 100000 is written "100 000" with
    // that space.
    const QString grouped = QStringLiteral("100\u00a0000");
    EXPECT_TRUE(form.input_topup_custom_amount->placeholderText().contains(QStringLiteral("100-") + grouped))
        << form.input_topup_custom_amount->placeholderText().toStdString();
    form.input_topup_custom_amount->setText(QStringLiteral("99"));
    form.custom_topup_button->click();
    QTRY_COMPARE(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown.first().detailed_text.endsWith(grouped + u'.'))
        << dialogs.shown.first().detailed_text.toStdString();
}

TEST_F(FormAppSettingsTest, CheckoutOpensInTheBrowserAndThePollEndsCredited)
{
    open();
    FormAppSettings& form = *dialog;
    // A 10 ms poll lets the test server's answers lead to a final status quickly.
    form.topup_status_timer()->setInterval(10);
    form.topup_button->click();
    QTRY_COMPARE(dialogs.opened_urls.size(), 1);
    EXPECT_EQ(dialogs.opened_urls.first().scheme(), QStringLiteral("https"));
    EXPECT_FALSE(form.active_topup_id().isEmpty());

    QTRY_VERIFY(!form.topup_status_timer()->isActive());
    EXPECT_TRUE(form.topup_status_label->text().startsWith(QStringLiteral("Payment confirmed and glyphs credited.")));
    QTRY_COMPARE(dialogs.shown.size(), 1);
    EXPECT_EQ(shownTexts().first(), QStringLiteral("Top up: Payment confirmed. +1,000 glyphs credited."));
    QTRY_VERIFY(!form.topup_purchase_history->is_empty_state());
    // Column 1 of the first history row holds the credited amount, "+1,000".
    EXPECT_EQ(form.topup_purchase_history->item(0, 1)->text(), QStringLiteral("+1,000"));

    // "Refresh" asks again; the confirmation is not shown twice.
    form.topup_refresh_button->click();
    // "At least" three because the poll had already asked some times before Refresh.
    QTRY_VERIFY(server.requestsTo(QStringLiteral("glyph/topup/status/")).size() >= 3);
    // Runs queued events once so a second message, if one were posted, would be counted.
    QTest::qWait(0);
    EXPECT_EQ(dialogs.shown.size(), 1);
}

TEST_F(FormAppSettingsTest, ACheckoutNoBrowserCouldOpenKeepsItsLinkUntilThePaymentEndsOrIsDismissed)
{
    open();
    FormAppSettings& form = *dialog;
    LinkNotice* notice = form.topup_link_notice;
    dialogs.urls_open = false;
    form.topup_button->click();
    QTRY_VERIFY(!notice->isHidden());
    ASSERT_EQ(dialogs.opened_urls.size(), 1);
    const QString link = dialogs.opened_urls.first().toString(QUrl::FullyEncoded);
    const QString text = notice->text_label->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Your browser could not be opened."))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u'\n' + link)) << text.toStdString();
    EXPECT_TRUE(notice->text_label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_FALSE(form.topup_status_label->text().startsWith(QStringLiteral("Checkout opened")));
    // The page must not claim the checkout opened, but it keeps polling, because the payment can
    // still be made through the copied link.
    ASSERT_TRUE(form.topup_status_timer()->isActive()) << "a payment made through the copied link is still awaited";
    notice->copy_button->click();
    EXPECT_EQ(dialogs.clipboard, link);

    // The status lines that follow leave the link where it is; the final one
    // takes it down.
    form.topup_status_timer()->setInterval(10);
    QTRY_VERIFY(form.topup_status_label->text().startsWith(QStringLiteral("Payment detected.")));
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text_label->text(), text);
    QTRY_VERIFY(!form.topup_status_timer()->isActive());
    QTRY_VERIFY(notice->isHidden());

    // A link the user has copied can be dismissed while the payment goes on.
    form.topup_status_timer()->setInterval(FormAppSettings::kTopupStatusMs);
    form.topup_button->click();
    QTRY_COMPARE(dialogs.opened_urls.size(), 2);
    QTRY_VERIFY(!notice->isHidden());
    notice->dismiss_button->click();
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(form.topup_status_timer()->isActive());
}

TEST_F(FormAppSettingsTest, ALauncherThatFailsIsNotReportedAsAnOpenedCheckout)
{
    // The fake answers like the launcher: started or not, it is the result
    // that the page goes by. Either way the link stays at hand.
    open();
    FormAppSettings& form = *dialog;
    struct Case {
        bool opens;
        const char* status;
        const char* notice;
    };
    const Case cases[] = {
        {true, "Checkout opened in your browser.", "If the checkout page did not open in your browser"},
        {false, "Waiting for payment confirmation.", "Your browser could not be opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opens);
        dialogs.urls_open = c.opens;
        const qsizetype before = dialogs.opened_urls.size();
        form.topup_button->click();
        QTRY_COMPARE(dialogs.opened_urls.size(), before + 1);
        // Waits for the button's loading state to end, so the status line is read after the launch
        // result was handled.
        QTRY_VERIFY(!form.topup_button->isLoading());
        QTRY_VERIFY2(form.topup_status_label->text().startsWith(QString::fromLatin1(c.status)),
                     qPrintable(form.topup_status_label->text()));
        EXPECT_FALSE(form.topup_link_notice->isHidden());
        EXPECT_TRUE(form.topup_link_notice->text_label->text().startsWith(QString::fromLatin1(c.notice)));
        // In both cases the notice holds exactly the URL that was handed to the opener.
        EXPECT_EQ(form.topup_link_notice->link(), dialogs.opened_urls.last());
    }
}

TEST_F(FormAppSettingsTest, TheBrowserIsBeingOpenedUntilItsLauncherHasEnded)
{
    // A launcher still running at the settling time: nobody knows yet
    // whether a browser will show the page.
    open();
    FormAppSettings& form = *dialog;
    dialogs.urls_launching = true;
    const QString opening = QStringLiteral("Opening the checkout page in your browser...");
    form.topup_button->click();
    QTRY_COMPARE(dialogs.late_ends.size(), 1);
    ASSERT_TRUE(dialogs.late_ends.first());
    QTRY_VERIFY(!form.topup_button->isLoading());
    ASSERT_TRUE(finish_unawaited_tasks());
    // Still undecided: the "Opening..." line stays, yet the poll is already running.
    EXPECT_EQ(form.topup_status_label->text(), opening);
    EXPECT_TRUE(form.topup_status_timer()->isActive()) << "the payment is followed from the start";
    EXPECT_TRUE(form.topup_link_notice->text_label->text().startsWith(QStringLiteral("If the checkout page")));

    // It fails: the line says so and the link is there to copy.
    dialogs.late_ends.first()(false);
    EXPECT_EQ(form.topup_status_label->text(), QStringLiteral("Waiting for payment confirmation."));
    EXPECT_FALSE(form.topup_link_notice->isHidden());
    EXPECT_TRUE(form.topup_link_notice->text_label->text().startsWith(QStringLiteral("Your browser could not be opened.")));
    form.topup_link_notice->copy_button->click();
    EXPECT_EQ(dialogs.clipboard, dialogs.opened_urls.first().toString(QUrl::FullyEncoded));
    EXPECT_TRUE(form.topup_status_timer()->isActive());

    // The next checkout's launcher ends cleanly; an end heard for an
    // earlier checkout changes nothing of it.
    form.topup_button->click();
    QTRY_COMPARE(dialogs.late_ends.size(), 2);
    QTRY_COMPARE(form.topup_status_label->text(), opening);
    // The first checkout's callback arrives after a second checkout began; it must leave the
    // second's line alone.
    dialogs.late_ends.first()(false);
    EXPECT_EQ(form.topup_status_label->text(), opening);
    dialogs.late_ends.last()(true);
    EXPECT_TRUE(form.topup_status_label->text().startsWith(QStringLiteral("Checkout opened in your browser.")));
    EXPECT_TRUE(form.topup_link_notice->text_label->text().startsWith(QStringLiteral("If the checkout page")));
}

TEST_F(FormAppSettingsTest, APaymentIsFollowedToItsEndWhenTheDialogClosesWhileTheBrowserOpens)
{
    // The chat window's poll outlives each dialog; the launcher takes its
    // time, and the dialog is closed before it has answered.
    TopupStatusPoll poll;
    QSignalSpy ended(&poll, &TopupStatusPoll::ended);
    // hold_urls keeps the open attempt unanswered until release_urls(), so the dialog can be
    // destroyed first.
    dialogs.hold_urls = true;
    dialog = std::make_unique<FormAppSettings>(nullptr, &poll);
    QTRY_VERIFY(dialog->topup_button->isEnabled());
    poll.timer()->setInterval(10);
    dialog->topup_button->click();
    QTRY_COMPARE(dialogs.opened_urls.size(), 1);
    EXPECT_TRUE(poll.timer()->isActive());
    dialog.reset();
    dialogs.release_urls();

    QTRY_COMPARE(ended.size(), 1);
    // The poll reports exactly one end, and its second argument is true for this payment.
    EXPECT_TRUE(ended.first().at(1).toBool());
    EXPECT_FALSE(poll.timer()->isActive());
    EXPECT_TRUE(poll.status_text().startsWith(QStringLiteral("Payment confirmed and glyphs credited.")));

    // "Refresh" asks once more and says nothing twice.
    dialog = std::make_unique<FormAppSettings>(nullptr, &poll);
    QTRY_VERIFY(dialog->topup_button->isEnabled());
    ASSERT_TRUE(finish_unawaited_tasks());
    EXPECT_EQ(dialog->topup_status_label->text(), poll.status_text());
    const qsizetype asked = server.requestsTo(QStringLiteral("glyph/topup/status/")).size();
    dialog->topup_refresh_button->click();
    QTRY_COMPARE(server.requestsTo(QStringLiteral("glyph/topup/status/")).size(), asked + 1);
    ASSERT_TRUE(finish_unawaited_tasks());
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(poll.timer()->isActive());

    // A payment ended before shows nowhere as the next one's: the page
    // speaks of the payment under way.
    poll.timer()->setInterval(FormAppSettings::kTopupStatusMs);
    dialog->topup_button->click();
    QTRY_COMPARE(dialogs.opened_urls.size(), 2);
    dialog = std::make_unique<FormAppSettings>(nullptr, &poll);
    QTRY_VERIFY(dialog->topup_button->isEnabled());
    EXPECT_EQ(dialog->topup_status_label->text(), QStringLiteral("Opening the checkout page in your browser..."));
    EXPECT_TRUE(poll.timer()->isActive());
    // Releasing the held open and draining the tasks keep callbacks from outliving the test.
    dialogs.release_urls();
    dialog.reset();
    ASSERT_TRUE(finish_unawaited_tasks());
}

TEST_F(FormAppSettingsTest, TheLastPaymentsStatusStaysUntilTheNextCheckout)
{
    // The chat window's poll outlives each dialog.
    TopupStatusPoll poll;
    dialog = std::make_unique<FormAppSettings>(nullptr, &poll);
    QTRY_VERIFY(dialog->topup_button->isEnabled());
    FormAppSettings& form = *dialog;
    form.topup_status_timer()->setInterval(10);
    form.topup_button->click();
    QTRY_COMPARE(dialogs.opened_urls.size(), 1);
    QTRY_VERIFY(!form.topup_status_timer()->isActive());
    QTRY_VERIFY(form.topup_status_label->text().startsWith(QStringLiteral("Payment confirmed")));
    const QString credited = form.topup_status_label->text();
    ASSERT_TRUE(credited.startsWith(QStringLiteral("Payment confirmed and glyphs credited."))) << credited.toStdString();
    // The credit reloads the options and the history; the line stays.
    QTRY_VERIFY(!form.topup_purchase_history->is_empty_state());
    ASSERT_TRUE(finish_unawaited_tasks());
    // Reloading options and history after the credit must leave the status line as it was.
    EXPECT_EQ(form.topup_status_label->text(), credited);
    EXPECT_TRUE(form.topup_link_notice->isHidden()) << "the payment has ended";

    // A dialog opened later shows it too, once its options have arrived.
    dialog = std::make_unique<FormAppSettings>(nullptr, &poll);
    QTRY_VERIFY(dialog->topup_button->isEnabled());
    ASSERT_TRUE(finish_unawaited_tasks());
    // The line lives in the poll, so a later dialog shows it once its own loads are done.
    EXPECT_EQ(dialog->topup_status_label->text(), credited);

    // A new checkout starts the line over; a dialog opened meanwhile has
    // the pending payment's link at hand.
    dialog->topup_status_timer()->setInterval(FormAppSettings::kTopupStatusMs);
    dialog->topup_button->click();
    QTRY_VERIFY(dialog->topup_status_label->text().startsWith(QStringLiteral("Checkout opened in your browser.")));
    dialog = std::make_unique<FormAppSettings>(nullptr, &poll);
    QTRY_VERIFY(dialog->topup_button->isEnabled());
    EXPECT_TRUE(dialog->topup_status_label->text().startsWith(QStringLiteral("Checkout opened in your browser.")));
    // A dialog opened while a payment is pending has the same checkout link in its notice.
    EXPECT_FALSE(dialog->topup_link_notice->isHidden());
    EXPECT_EQ(dialog->topup_link_notice->link(), dialogs.opened_urls.last());
    dialog.reset();
}

TEST_F(FormAppSettingsTest, ADoubleClickOnPayAsksForOneCheckout)
{
    open();
    FormAppSettings& form = *dialog;
    form.navigation->setCurrentRow(static_cast<int>(SettingsPage::TopUp));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QPushButton* pay = form.topup_button->button();
    // The first click's checkout is quick: it has opened before the second
    // press of the double click arrives.
    QTest::mouseClick(pay, Qt::LeftButton);
    QTRY_COMPARE(dialogs.opened_urls.size(), 1);
    QTRY_VERIFY(pay->isEnabled());
    // A double click's second press arrives as a MouseButtonDblClick event; it is sent by hand
    // with its release, and must not start a second checkout.
    QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(pay->rect().center()), pay->mapToGlobal(QPointF(pay->rect().center())),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pay, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pay->rect().center()),
                        pay->mapToGlobal(QPointF(pay->rect().center())), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pay, &release);
    ASSERT_TRUE(finish_unawaited_tasks());
    EXPECT_EQ(server.requestsTo(QStringLiteral("glyph/topup/create/")).size(), 1);
    EXPECT_EQ(dialogs.opened_urls.size(), 1);
}

TEST_F(FormAppSettingsTest, EveryFinalPaymentStatusIsReportedOnce)
{
    open();
    FormAppSettings& form = *dialog;
    struct Case {
        // The test server's outcome depends on the package chosen: index 0 is confirmed and index
        // 2 expires.
        int package;           // the card's first package, or the invoice's
        const char* title;     // what the notice says
        const char* text;
    };
    const Case cases[] = {
        {0, "Top up", "Payment confirmed. +1,000 glyphs credited."},
        {2, "Top up", "Top-up not completed: Payment session expired."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dialogs.shown.clear();
        form.topup_status_timer()->setInterval(10);
        form.topup_package_selector->setCurrentIndex(c.package);
        form.topup_button->click();
        QTRY_VERIFY(!form.topup_status_timer()->isActive());
        QTRY_COMPARE(dialogs.shown.size(), 1);
        EXPECT_EQ(shownTexts().first(), QString::fromLatin1(c.title) + QStringLiteral(": ") + QString::fromLatin1(c.text));
        // Refresh after the final status asks again but must not repeat the message.
        form.topup_refresh_button->click();
        ASSERT_TRUE(finish_unawaited_tasks());
        QTest::qWait(0);
        EXPECT_EQ(dialogs.shown.size(), 1) << "reported once";
    }
}

TEST_F(FormAppSettingsTest, CheckoutLinksThatAreNotHttpsAreRefused)
{
    open();
    FormAppSettings& form = *dialog;
    // The create route answers with an http checkout link, which has to be refused before anything
    // opens.
    server.setFault(QStringLiteral("glyph/topup/create/"),
                    {StandinServer::Fault::Kind::Status, 0, 200,
                     R"({"id": "topup-x", "checkout_url": "http://pay.example.com/x"})", 1});
    form.topup_button->click();
    QTRY_COMPARE(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("Top-up failed"));
    EXPECT_TRUE(dialogs.opened_urls.isEmpty());
    EXPECT_FALSE(form.topup_status_timer()->isActive());
    // The id is kept: "Refresh" can still ask about it.
    EXPECT_EQ(form.active_topup_id(), QStringLiteral("topup-x"));
}

TEST_F(FormAppSettingsTest, StatusPollNeverOverlapsItsOwnRequests)
{
    open();
    FormAppSettings& form = *dialog;
    // Each status answer is delayed 400 ms while the timer fires every 5 ms. A poll that fired on
    // every tick would stack many requests, and the test expects at most two.
    server.setFault(QStringLiteral("glyph/topup/status/"), {StandinServer::Fault::Kind::Delay, 400});
    form.topup_status_timer()->setInterval(5);
    form.topup_button->click();
    QTRY_COMPARE(server.requestsTo(QStringLiteral("glyph/topup/status/")).size(), 1);
    QTRY_VERIFY(form.topup_status_label->text().startsWith(QStringLiteral("Payment detected.")));
    EXPECT_LE(server.requestsTo(QStringLiteral("glyph/topup/status/")).size(), 2);
}

TEST_F(FormAppSettingsTest, StatusPollStopsAtItsTimeLimitButNotWhenTheDialogCloses)
{
    open();
    FormAppSettings& form = *dialog;
    // A zero limit ends the wait at the first tick, before any status request.
    form.set_topup_poll_limit(0ms);
    form.topup_status_timer()->setInterval(5);
    form.topup_button->click();
    QTRY_VERIFY(form.topup_status_label->text().startsWith(QStringLiteral("Stopped waiting for the payment.")));
    EXPECT_FALSE(form.topup_status_timer()->isActive());
    EXPECT_TRUE(server.requestsTo(QStringLiteral("glyph/topup/status/")).isEmpty());

    // "Refresh" asks at once and waits for the payment again.
    form.set_topup_poll_limit(FormAppSettings::kTopupPollLimit);
    form.topup_status_timer()->setInterval(FormAppSettings::kTopupStatusMs);
    // Refresh asks at once and restarts the timer under the normal limit; the short interval after
    // it lets the payment reach its confirmation.
    form.topup_refresh_button->click();
    QTRY_COMPARE(server.requestsTo(QStringLiteral("glyph/topup/status/")).size(), 1);
    EXPECT_TRUE(form.topup_status_timer()->isActive());
    form.topup_status_timer()->setInterval(5);
    QTRY_VERIFY(!form.topup_status_timer()->isActive());
    EXPECT_TRUE(form.topup_status_label->text().startsWith(QStringLiteral("Payment confirmed")));

    form.set_topup_poll_limit(FormAppSettings::kTopupPollLimit);
    form.topup_status_timer()->setInterval(FormAppSettings::kTopupStatusMs);
    form.topup_button->click();
    QTRY_COMPARE(dialogs.opened_urls.size(), 2);
    ASSERT_TRUE(form.topup_status_timer()->isActive());
    ASSERT_TRUE(form.profile_refresh_timer()->isActive());
    // Closing the dialog stops the profile refresh but not the payment poll.
    form.reject();
    EXPECT_TRUE(form.topup_status_timer()->isActive()) << "the payment may still be made";
    EXPECT_FALSE(form.profile_refresh_timer()->isActive());
}

TEST_F(FormAppSettingsTest, TopUpPageLeavesWhenTheFeatureGoesOff)
{
    open();
    FormAppSettings& form = *dialog;
    form.navigation->setCurrentRow(static_cast<int>(SettingsPage::TopUp));
    form.topup_button->click();
    QTRY_VERIFY(form.topup_status_timer()->isActive());
    // An empty feature set turns payments off. The dialog must leave the Top up page, stop
    // polling, forget the payment and disable Refresh.
    emit ProjectManager::instance()->appFeaturesUpdated({});
    EXPECT_EQ(form.navigation->currentRow(), static_cast<int>(SettingsPage::Account));
    EXPECT_FALSE(form.topup_status_timer()->isActive());
    EXPECT_TRUE(form.active_topup_id().isEmpty());
    EXPECT_EQ(form.topup_status_label->text(), QStringLiteral("Payments are temporarily unavailable."));
    EXPECT_FALSE(form.topup_refresh_button->isEnabled());
}

} // namespace

namespace {

// The Integrations page with recording dialogs in place of the real ones.
class IntegrationsPageTest : public FormAppSettingsTest {
protected:
    void SetUp() override
    {
        FormAppSettingsTest::SetUp();
        // Three connections for the signed-in account. c2 is marked hidden and c3 is in managed
        // mode, so only c1 is expected in the list and count.
        Json& stored = server.state().doc()["connections"];
        stored.push_back({{"id", "c1"}, {"owner", toStd(kEmail)}, {"integration_key", "db_postgres"},
                          {"display_name", "Main DB"}, {"kind", "database"}});
        stored.push_back({{"id", "c2"}, {"owner", toStd(kEmail)}, {"integration_key", "github"},
                          {"display_name", "Hidden"}, {"connection_metadata", {{"hidden", true}}}});
        stored.push_back({{"id", "c3"}, {"owner", toStd(kEmail)}, {"integration_key", "github"},
                          {"display_name", "Managed"}, {"connection_metadata", {{"connection_mode", "managed"}}}});
        IntegrationDialogCalls calls;
        // Records each connection dialog call as key and id, and returns next_saved as the
        // dialog's result. It stays empty unless a test sets a saved record.
        calls.connection = [this](QWidget*, std::optional<QString> key, std::optional<QString> id) {
            connection_calls.append(QStringList{key.value_or(QString()), id.value_or(QString())});
            return next_saved;
        };
        calls.scenarios = [this](QWidget*, const Json& record) { scenario_calls.append(record); };
        // Records each project-link call and reports success, so no real dialog appears.
        calls.project_link = [this](QWidget*, const QString& project, std::optional<QString> id) {
            link_calls.append(QStringList{project, id.value_or(QString())});
            return true;
        };
        FormAppSettings::set_integration_dialogs(calls);
    }

    void TearDown() override
    {
        // nullopt restores the real dialogs for later tests.
        FormAppSettings::set_integration_dialogs(std::nullopt);
        FormAppSettingsTest::TearDown();
    }

    void openPage()
    {
        dialog = std::make_unique<FormAppSettings>();
        QTRY_VERIFY(dialog->integrations_add_menu != nullptr);
        QTRY_COMPARE(dialog->integrations_count_label->text(), QStringLiteral("1 connection"));
    }

    // The one connection the page lists, c1.
    Json listedRecord() const { return dialog->integration_connections().at(0); }

    QList<QStringList> connection_calls;
    QList<Json> scenario_calls;
    QList<QStringList> link_calls;
    std::optional<Json> next_saved;
};

TEST_F(IntegrationsPageTest, ListsOnlyVisibleConnectionsWithTheCatalogsNames)
{
    openPage();
    ASSERT_EQ(dialog->integration_connections().size(), 1u);
    EXPECT_TRUE(dialog->integrations_empty_label->isHidden());
    EXPECT_FALSE(dialog->integrations_cards->isHidden());
    ASSERT_EQ(dialog->integrations_cards->count(), 1);
    // Each card keeps its record as JSON text under Qt::UserRole. The service's display name comes
    // from the catalog and is not stored with the connection.
    const Json card = Json::parse(dialog->integrations_cards->item(0)->data(Qt::UserRole).toString().toStdString());
    EXPECT_EQ(card["service_name"], "PostgreSQL");
    // Nine services can be added.
    EXPECT_EQ(dialog->integrations_add_menu->itemActions().size(), 9);
    EXPECT_EQ(dialog->integrations_examples_label->text(),
              QStringLiteral("Choose a connection card to see ready-to-use examples for chat."));

    // Selecting the card offers its service's sample requests.
    emit dialog->integrations_cards->actionRequested(QStringLiteral("select"), card);
    EXPECT_EQ(dialog->integrations_examples_label->text(),
              QStringLiteral("Try in chat: “How many rows does the users table have?”"));
}

TEST_F(IntegrationsPageTest, TheConnectionCountStaysClearOfTheCloseButton)
{
    openPage();
    dialog->navigation->setCurrentRow(static_cast<int>(SettingsPage::Integrations));
    dialog->show();
    QTRY_VERIFY(dialog->integrations_count_label->isVisible());
    const auto rect_in_dialog = [this](const QWidget* widget) {
        return QRect(widget->mapTo(dialog.get(), QPoint(0, 0)), widget->size());
    };
    const QRect count = rect_in_dialog(dialog->integrations_count_label);
    const QRect close = rect_in_dialog(dialog->close_button->button());
    EXPECT_FALSE(count.intersects(close)) << "count " << count.x() << "," << count.y() << " " << count.width() << "x"
                                          << count.height() << ", close " << close.x() << "," << close.y();
}

TEST_F(IntegrationsPageTest, EditAndScenariosOpenTheirDialogsAndEditReloads)
{
    openPage();
    const int lists = server.requestsTo(QStringLiteral("mcp/connection/list/")).size();
    // Editing passes the connection's key and id, and then the list is requested once more.
    emit dialog->integrations_cards->editRequested(listedRecord());
    ASSERT_EQ(connection_calls.size(), 1);
    EXPECT_EQ(connection_calls.first(), (QStringList{QStringLiteral("db_postgres"), QStringLiteral("c1")}));
    QTRY_COMPARE(server.requestsTo(QStringLiteral("mcp/connection/list/")).size(), lists + 1);

    emit dialog->integrations_cards->actionRequested(QStringLiteral("scenarios"), listedRecord());
    ASSERT_EQ(scenario_calls.size(), 1);
    EXPECT_EQ(scenario_calls.first()["id"], "c1");
}

TEST_F(IntegrationsPageTest, ANewConnectionWithoutAProjectOpensNoProjectDialog)
{
    openPage();
    Json saved = {{"id", "c9"}, {"owner", toStd(kEmail)}, {"integration_key", "jira"}, {"display_name", "Tracker"}};
    server.state().doc()["connections"].push_back(saved);
    next_saved = saved;
    // Index 4 is Jira in the sorted menu. No project is selected, so no link dialog is opened and
    // no question is asked.
    emit dialog->integrations_add_menu->selected(4); // Jira: the services come sorted by name
    ASSERT_EQ(connection_calls.size(), 1);
    EXPECT_EQ(connection_calls.first().first(), QStringLiteral("jira"));
    QTRY_COMPARE(dialog->integrations_count_label->text(), QStringLiteral("2 connections"));
    // The new connection is listed and becomes the selected card.
    QTRY_VERIFY(dialog->selected_integration() && (*dialog->selected_integration())["id"] == "c9");
    EXPECT_TRUE(dialogs.shown.isEmpty()); // a snackbar, no question
    EXPECT_TRUE(link_calls.isEmpty());
}

TEST_F(IntegrationsPageTest, AddingANewConnectionToTheProjectShowsItOnItsCardAtOnce)
{
    // The test's own client uses the same session, so the project it creates and the link it saves
    // belong to the dialog's user.
    client->setCookie(QStringLiteral("session_id"), session);
    const QString project = QString::fromStdString(createProject("Alpha"));
    ProjectManager::instance()->select_remote_project(project);
    QTRY_VERIFY(ProjectManager::instance()->selectedProject()
                && ProjectManager::instance()->selectedProject()->id == project);
    openPage();
    Json saved = {{"id", "c9"}, {"owner", toStd(kEmail)}, {"integration_key", "jira"}, {"display_name", "Tracker"}};
    server.state().doc()["connections"].push_back(saved);
    next_saved = saved;
    // One accepted answer, expected for the question whether to add the connection to the selected
    // project.
    dialogs.answers.append(FakeDialogService::Answer{.accept = true});
    // The project dialog saves the link on the server.
    FormAppSettings::set_integration_dialogs(IntegrationDialogCalls{
        [this](QWidget*, std::optional<QString> key, std::optional<QString>) {
            connection_calls.append(QStringList{key.value_or(QString())});
            return next_saved;
        },
        {},
        [this](QWidget*, const QString& project_id, std::optional<QString> id) {
            client->post("mcp/project-integration/save/",
                         {{"project_id", toStd(project_id)}, {"connection_id", toStd(id.value_or(QString()))}});
            link_calls.append(QStringList{project_id, id.value_or(QString())});
            return true;
        }});
    emit dialog->integrations_add_menu->selected(4); // Jira
    QTRY_COMPARE(link_calls.size(), 1);
    EXPECT_EQ(link_calls.first(), (QStringList{project, QStringLiteral("c9")}));
    const auto tracker_line = [this] {
        for (const Json& record : dialog->integration_connections()) {
            if (record.value("id", std::string()) == "c9") {
                return IntegrationConnectionCard::use_text(record, false);
            }
        }
        return QString();
    };
    // After the link is saved the list reloads, and the new card's use line reads "1 project".
    QTRY_COMPARE(tracker_line(), QStringLiteral("1 project"));
}

TEST_F(IntegrationsPageTest, RemovalNamesTheProjectsThatLoseTheConnection)
{
    openPage();
    Json record = listedRecord();
    // The blank name is expected to be skipped and the count taken from the names, not from
    // project_count, giving "2 projects: Alpha, Beta".
    record["project_names"] = Json::array({"Alpha", " ", "Beta"});
    record["project_count"] = 0;
    dialogs.answers.append(FakeDialogService::Answer{.accept = true});
    emit dialog->integrations_cards->actionRequested(QStringLiteral("remove"), record);
    QTRY_COMPARE(dialog->integrations_count_label->text(), QStringLiteral("0 connections"));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("Remove connection"));
    EXPECT_EQ(dialogs.shown.first().detailed_text,
              QStringLiteral("Remove “Main DB”? This will also remove it from 2 projects: Alpha, Beta. Saved "
                             "credentials will be deleted from this account."));
    // With the last connection removed, the empty label shows and nothing stays selected.
    EXPECT_FALSE(dialog->integrations_empty_label->isHidden());
    EXPECT_FALSE(dialog->selected_integration());
}

} // namespace
