// The dialog's frame, its lifetime and the General page.
#include "core/formAppSettings/form_app_settings.h"

#include "services/spellcheck/spellcheck_service.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_server_profiles.h"
#include "core/message_handler/message_handler.h"
#include "core/projects/project_manager.h"
#include "services/api_server_switch.h"
#include "services/language_service.h"
#include "services/settings_manager.h"
#include "services/topup_status_poll.h"
#include "services/ui/application_service.h"
#include "services/ui/styles_service.h"
#include "services/ui/version_guard_service.h"
#include "ui/common/api_server_menu.h"
#include "ui/components/selector_menu.h"
#include "ui/components/standard_dialog.h"
#include "ui/formAppSettings/app_settings_item.h"
#include "ui/formChat/chat_title_bar.h"
#include "ui/formChat/ui_form_chat.h"
#include "utils/async/spawn.h"
#include "utils/logger.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPointer>
#include <QSlider>
#include <QTimer>

namespace {

AppSettingsModel& settings()
{
    return SettingsManager::instance().app_settings;
}

// The title bar of the chat window that owns the dialog, if there is one.
ChatTitleBar* owner_title_bar(QWidget* parent)
{
    for (QWidget* widget = parent; widget; widget = widget->parentWidget()) {
        if (auto* chat = qobject_cast<UIFormChat*>(widget)) {
            return chat->title;
        }
    }
    return nullptr;
}

} // namespace

FormAppSettings::FormAppSettings(QWidget* parent, TopupStatusPoll* topup_poll)
    : UIFormAppSettings(parent), topup_poll_(topup_poll ? topup_poll : new TopupStatusPoll(this))
{
    profile_refresh_timer_ = new QTimer(this);
    profile_refresh_timer_->setInterval(kProfileRefreshMs);
    connect_general();
    connect_account();
    connect_topup();
    connect_integrations();
    set_topup_feature_enabled(ProjectManager::instance()->app_feature_enabled(QStringLiteral("glyph_topup")));
    profile_refresh_timer_->start();

    load_settings();
    connect_save_triggers();
    set_app_version(ApiEnvironment::current().build_settings().app_version);

    spawn(this, [this] { return load_profile(); }, QStringLiteral("Loading the profile"));
    spawn(this, [this] { return load_payment_feature_and_options(); }, QStringLiteral("Loading the payment options"));
    spawn(this, [this] { return load_telegram_status(); }, QStringLiteral("Loading the Telegram link"));
    spawn(this, [this] { return load_integrations(); }, QStringLiteral("Loading the connections"));
    spawn(this, [this] { return load_integrations_catalog(); }, QStringLiteral("Loading the service catalog"));
}

FormAppSettings::~FormAppSettings() = default;

void FormAppSettings::done(int result)
{
    // A closed dialog refreshes nothing: the chat window releases it. A
    // payment being polled goes on; the chat window confirms it.
    open_ = false;
    profile_refresh_timer_->stop();
    UIFormAppSettings::done(result);
}

void FormAppSettings::connect_general()
{
    connect(language_menu, &SelectorMenu::selected, this, [this](const QVariant& item) {
        const QStringList option = item.toStringList();
        LanguageService::setLanguage({option.value(0), option.value(1)}, this);
    });
    connect(check_updates_button, &DefaultButton::clicked, this, [this] {
        spawn(VersionGuardService::check_manually(this), QStringLiteral("Checking for updates"));
    });
}

void FormAppSettings::load_settings()
{
    const AppSettingsModel& app = settings();
    checkbox_enable_sound->setChecked(app.enable_sound());
    slider_volume->setValue(app.volume());
    checkbox_enable_autocomplete->setChecked(app.enable_autocomplete());
    checkbox_enable_spellcheck->setChecked(app.enable_spellcheck());
    checkbox_always_on_top->setChecked(app.always_on_top());
    slider_opacity->setValue(app.opacity());
    _select_theme_option(app.theme());
    _select_shell_option(normalize_shell_preference(app.shell_preference()));
    if (api_server_group) {
        selected_api_server_profile_ = current_api_server_profile();
        api_server_group->setText(_api_server_group_text(api_server_profile_value()));
    }
    window_group->setText(opacity_text(app.opacity()));
}

void FormAppSettings::connect_save_triggers()
{
    const auto save = [this] { save_settings(); };
    for (QCheckBox* box : {checkbox_enable_sound, checkbox_enable_autocomplete, checkbox_enable_spellcheck,
                           checkbox_always_on_top}) {
        connect(box, &QCheckBox::stateChanged, this, save);
    }
    connect(slider_volume, &QSlider::sliderReleased, this, save);
    connect(slider_opacity, &QSlider::sliderReleased, this, save);
    // The view's own handlers were connected first, so the choice is in
    // place when the save runs.
    for (SelectorMenu* menu : {theme_menu, shell_menu, api_server_menu}) {
        if (menu) {
            connect(menu, &SelectorMenu::selected, this, save);
        }
    }
}

void FormAppSettings::save_settings()
{
    AppSettingsModel& app = settings();
    app.set_enable_sound(checkbox_enable_sound->isChecked());
    app.set_volume(slider_volume->value());
    app.set_enable_autocomplete(checkbox_enable_autocomplete->isChecked());
    app.set_enable_spellcheck(checkbox_enable_spellcheck->isChecked());
    app.set_always_on_top(checkbox_always_on_top->isChecked());
    app.set_opacity(slider_opacity->value());
    app.set_theme(theme_value());
    app.set_shell_preference(normalize_shell_preference(shell_value()));
    std::optional<QString> moving_to;
    if (api_server_group && !moving_api_server_) {
        const QString profile = api_server_profile_value();
        if (api_server_moves(profile)) {
            moving_to = profile;
        } else {
            app.set_api_server_profile(profile);
        }
    }
    SettingsManager::instance().save_settings();
    StylesService::setTheme(app.theme());
    // The spellcheck switch and dictionaries take effect at once.
    if (SpellcheckService* spellcheck = ProjectManager::instance()->spellcheck_service()) {
        spellcheck->reload();
    }

    if (moving_to) {
        spawn(move_to_api_server(*moving_to), QStringLiteral("Moving to another API server"));
    }
}

QCoro::Task<> FormAppSettings::move_to_api_server(QString profile)
{
    QPointer<FormAppSettings> self(this);
    moving_api_server_ = true;
    if (api_server_button) {
        api_server_button->setEnabled(false);
    }
    // The chat's runs end while the server left behind can still be told
    // of the calls they cut short, under the session it knows.
    co_await MessageHandler::end_work_of_all_chats(WorkEnd::SignOut);
    // What the account still has on its way is stopped before the address
    // moves: none of it may reach the next server, nor wait on one that
    // never answers.
    ApiClient::instance().end_session();
    settings().set_api_server_profile(profile);
    SettingsManager::instance().save_settings();
    forget_previous_api_server();
    if (self) {
        moving_api_server_ = false;
        if (api_server_button) {
            api_server_button->setEnabled(true);
        }
        _notify_api_server_changed();
    }
    // Everything on screen belongs to the account of the server left
    // behind: the login window of the new server takes over, as at a
    // sign-out, once the menu's handler has returned. The client is
    // replaced after the sign-out, so the new server's first rejection
    // signs out again.
    QTimer::singleShot(0, QCoreApplication::instance(), [self] {
        if (self) {
            self->reject();
        }
        ApplicationService::logout();
        ApiClient::instance().reset_async_client();
    });
}

void FormAppSettings::_notify_api_server_changed()
{
    if (ChatTitleBar* bar = owner_title_bar(parentWidget())) {
        bar->refresh_environment_label();
    }
}

void FormAppSettings::_defer_info_dialog(const QString& title, const QString& text)
{
    QTimer::singleShot(0, this, [this, title, text] { StandardDialog::info(this, title, text); });
}

void FormAppSettings::_defer_warn_dialog(const QString& title, const QString& text)
{
    QTimer::singleShot(0, this, [this, title, text] { StandardDialog::warn(this, title, text); });
}
