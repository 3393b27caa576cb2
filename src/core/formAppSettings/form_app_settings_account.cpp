// The Account page: profile, avatar, promo codes, the Telegram link and
// sign-out.
#include "core/formAppSettings/form_app_settings.h"

#include "api/account_endpoints.h"
#include "api/api_client.h"
#include "api/telegram_endpoints.h"
#include "core/message_handler/message_handler.h"
#include "core/projects/project_manager.h"
#include "models/integration_records.h"
#include "services/auth_service.h"
#include "services/ui/application_service.h"
#include "services/ui/dialog_service.h"
#include "ui/components/default_button.h"
#include "ui/components/emoji_avatar_picker.h"
#include "ui/components/standard_dialog.h"
#include "ui/components/transcript/avatar_slot.h"
#include "ui/formAppSettings/link_notice.h"
#include "ui/utils/return_action.h"
#include "utils/async/spawn.h"
#include "utils/glyph_format.h"
#include "utils/translation.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

using integration_records::text_of;

// Shows "-" for empty text, so a field the server left out reads as a dash rather than a blank
// label; copy_telegram_code and set_telegram_status in turn treat "-" as "no code".
QString or_dash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString error_text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// Builds one line per object entry, "version — accepted_at (locale, client)", with each missing
// part shown as "-". A non-array input and any non-object entries add nothing, and an empty result
// gives the translated "No accepted versions". Example: [{"version":"2","locale":"en"}] gives "2 —
// - (en, -)".
QString history_text(const Json& history)
{
    QStringList lines;
    if (history.is_array()) {
        for (const Json& entry : history) {
            if (!entry.is_object()) {
                continue;
            }
            lines << or_dash(text_of(entry, "version")) + QStringLiteral(" — ") + or_dash(text_of(entry, "accepted_at"))
                    + QStringLiteral(" (") + or_dash(text_of(entry, "locale")) + QStringLiteral(", ")
                    + or_dash(text_of(entry, "client")) + QLatin1Char(')');
        }
    }
    return lines.isEmpty() ? _(QStringLiteral("No accepted versions")) : lines.join(QLatin1Char('\n'));
}

// An absent or null "glyph_balance" gives an invalid QVariant, and set_profile_data then leaves
// both balance labels as they were. A number is passed on as a double; any other value is passed
// on as its text.
QVariant balance_of(const Json& profile)
{
    const auto found = profile.find("glyph_balance");
    if (found == profile.end() || found->is_null()) {
        return {};
    }
    return found->is_number() ? QVariant(found->get<double>()) : QVariant(text_of(profile, "glyph_balance"));
}

// Compared against the scheme after it has been lowercased, so "TG:" matches as well.
const QString kTelegramScheme = QStringLiteral("tg");

} // namespace

QString telegram_link_refusal(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("https") || scheme == kTelegramScheme)
        && (scheme == kTelegramScheme || !url.host().isEmpty())) {
        return {};
    }
    return _(QStringLiteral("The Telegram link from the server was not opened: only https and tg links are allowed."));
}

void FormAppSettings::connect_account()
{
    // Timer ticks go through the wrapper, so a tick that comes while a load is still running does
    // not start a second one.
    connect(profile_refresh_timer_, &QTimer::timeout, this, &FormAppSettings::load_profile_wrapper);
    connect(avatar_picker, &EmojiAvatarPicker::avatarChanged, this, [this](const QString& avatar) {
        // Stays disabled until update_avatar ends, so a second pick cannot start an update that
        // races the first one.
        avatar_picker->setEnabled(false);
        spawn(this, [this, avatar] { return update_avatar(avatar); }, QStringLiteral("Changing the avatar"));
    });
    // A single handler serves both the button and Return in the promo input.
    const auto promo = [this] {
        spawn(this, [this] { return activate_promo(); }, QStringLiteral("Activating a promo code"));
    };
    connect(activate_promo_button, &DefaultButton::clicked, this, promo);
    connect_return_action(input_promo_code, this, promo);
    connect(telegram_link_button, &DefaultButton::clicked, this, [this] {
        spawn(this, [this] { return start_telegram_link(); }, QStringLiteral("Starting a Telegram link"));
    });
    connect(telegram_copy_button, &DefaultButton::clicked, this, &FormAppSettings::copy_telegram_code);
    connect(telegram_open_button, &DefaultButton::clicked, this, &FormAppSettings::open_telegram_link);
    connect(telegram_unlink_button, &DefaultButton::clicked, this, [this] {
        spawn(this, [this] { return unlink_telegram(); }, QStringLiteral("Unlinking Telegram"));
    });
    connect(logout_button, &DefaultButton::clicked, this, [this] {
        spawn(this, [this] { return logout(); }, QStringLiteral("Signing out"));
    });
}

void FormAppSettings::load_profile_wrapper()
{
    // This check only skips the spawn. load_profile repeats the check itself, because the
    // constructor and activate_promo call it directly.
    if (!profile_loading_) {
        spawn(this, [this] { return load_profile(); }, QStringLiteral("Refreshing the profile"));
    }
}

QCoro::Task<> FormAppSettings::load_profile()
{
    // A load is already running. A caller that awaits this one, such as activate_promo, gets back
    // at once and does not wait for that load's data.
    if (profile_loading_) {
        co_return;
    }
    profile_loading_ = true;
    QPointer<FormAppSettings> self(this);
    try {
        const Json reply = co_await ::profile();
        // The dialog can be destroyed while the request is pending; after that, no member may be
        // touched.
        if (!self) {
            co_return;
        }
        profile_avatar_ = text_of(reply, "avatar");
        set_profile_data(reply);
        emit profileLoaded(reply);
    } catch (const std::exception&) {
        // A refresh that fails leaves the labels as they were; the next
        // one tries again.
    }
    // The flag is reset only on a live dialog, on both the success path and the failure path, so
    // the timer's next tick can load again.
    if (self) {
        profile_loading_ = false;
    }
}

// Fields that are missing come through text_of as empty text. The plan name is used only when
// "plan" is an object. The picker gets the email only when there is one. The balance labels change
// only when the reply has a balance, so a reply without one keeps the last balance shown.
void FormAppSettings::set_profile_data(const Json& profile)
{
    const QString email = text_of(profile, "email");
    label_email->setText(email);
    const auto plan = profile.is_object() ? profile.find("plan") : profile.end();
    label_plan->setText(plan != profile.end() && plan->is_object() ? text_of(*plan, "name") : QString());
    avatar_picker->set_avatar(text_of(profile, "avatar"),
                              email.isEmpty() ? std::nullopt : std::optional<QString>(email));
    const QVariant balance = profile.is_object() ? balance_of(profile) : QVariant();
    if (balance.isValid()) {
        label_glyph_balance->setText(format_glyphs(balance));
        label_topup_glyph_balance->setText(format_glyphs(balance));
    }
    label_agreement_version->setText(or_dash(text_of(profile, "agreement_version")));
    label_agreement_accepted_at->setText(or_dash(text_of(profile, "agreement_accepted_at")));
    // A non-object profile, or one without a history, gives an empty array, which history_text
    // shows as "No accepted versions".
    agreement_history->setPlainText(
        history_text(profile.is_object() ? profile.value("agreement_history", Json::array()) : Json::array()));
}

QCoro::Task<> FormAppSettings::update_avatar(QString avatar)
{
    QPointer<FormAppSettings> self(this);
    // Saved before the request, so a failed change can put back the avatar that was on screen.
    const QString previous = profile_avatar_;
    try {
        // An empty choice is sent as no avatar at all, which clears it on the server.
        const std::optional<QString> sent = avatar.isEmpty() ? std::nullopt : std::optional<QString>(avatar);
        const Json reply = co_await ::update_avatar(sent);
        if (!self) {
            co_return;
        }
        profile_avatar_ = text_of(reply, "avatar");
        const QString email = text_of(reply, "email");
        avatar_picker->set_avatar(profile_avatar_, email.isEmpty() ? std::nullopt : std::optional<QString>(email));
        _notify_avatar_changed(reply);
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        // Restores the earlier avatar. The email is taken from the label, since the failed request
        // gave no reply.
        avatar_picker->set_avatar(previous, label_email->text());
        _defer_warn_dialog(_(QStringLiteral("Avatar")), error_text(error));
    }
    // Reached after a success or after a failure caught on a live dialog. It re-enables the picker
    // that connect_account disabled.
    avatar_picker->setEnabled(true);
}

void FormAppSettings::_notify_avatar_changed(const Json& reply)
{
    // Other views that show the user's avatar repaint, and the chat window's strip gets the reply
    // through profileLoaded.
    AvatarSlot::refresh_all_user_avatars();
    emit profileLoaded(reply);
}

QCoro::Task<> FormAppSettings::activate_promo()
{
    // Trimmed and uppercased before sending, so " abc " is sent as "ABC". An empty code warns and
    // never reaches the server.
    const QString code = input_promo_code->text().trimmed().toUpper();
    if (code.isEmpty()) {
        // Deferred by a zero-delay timer, so the warning opens after the current handler has
        // returned.
        _defer_warn_dialog(_(QStringLiteral("Promo code")), _(QStringLiteral("Enter promo code first.")));
        co_return;
    }
    QPointer<FormAppSettings> self(this);
    try {
        const Json reply = co_await ::activate_promo(code);
        if (!self) {
            co_return;
        }
        input_promo_code->clear();
        // Reloaded so that the balance labels show the credit before the confirmation appears.
        co_await load_profile();
        if (!self) {
            co_return;
        }
        // The credited amount comes from the reply's "glyph_amount"; when that field is missing or
        // is not a number, it shows as 0.
        const QString amount = format_whole_glyphs(
            reply.is_object() && reply.contains("glyph_amount") && reply["glyph_amount"].is_number()
                ? QVariant(reply["glyph_amount"].get<double>())
                : QVariant(0));
        _defer_info_dialog(_(QStringLiteral("Promo code")),
                           format_named(_(QStringLiteral("Promo code activated. +{amount} glyphs credited.")),
                                        {{QStringLiteral("amount"), amount}}));
    } catch (const std::exception& error) {
        if (self) {
            _defer_warn_dialog(_(QStringLiteral("Promo activation failed")), error_text(error));
        }
    }
}

// An empty id gives "Not selected". A known project gives its name, or its id when it has no name.
// An id unknown to ProjectManager is shown as it is.
QString FormAppSettings::_resolve_telegram_project_name(const QString& project_id) const
{
    if (project_id.isEmpty()) {
        return _(QStringLiteral("Not selected"));
    }
    if (const ProjectModel* project = ProjectManager::instance()->get_project(project_id)) {
        return project->name.value_or(project_id);
    }
    return project_id;
}

// Sets every control of the Telegram block from a single state. Unlink is enabled only when the
// account is linked. Copy is enabled only for a real code, not an empty one or "-". Open is
// enabled only when there is a deep link, which is kept for open_telegram_link.
void FormAppSettings::set_telegram_status(bool linked, const QString& username, const QString& code,
                                          const QString& project_name, const QString& deep_link)
{
    if (linked) {
        label_telegram_status->setText(_(QStringLiteral("Linked"))
                                       + (username.isEmpty() ? QString() : QStringLiteral(" @") + username));
    } else {
        label_telegram_status->setText(_(QStringLiteral("Not linked")));
    }
    telegram_unlink_button->setEnabled(linked);
    label_telegram_code->setText(or_dash(code));
    label_telegram_project->setText(project_name.isEmpty() ? _(QStringLiteral("Not selected")) : project_name);
    // A link handed out earlier belongs to the code this replaces.
    telegram_link_notice->hide();
    telegram_deep_link_ = deep_link;
    telegram_copy_button->setEnabled(!code.isEmpty() && code != QLatin1String("-"));
    telegram_open_button->setEnabled(!deep_link.isEmpty());
}

QCoro::Task<> FormAppSettings::load_telegram_status()
{
    QPointer<FormAppSettings> self(this);
    try {
        const Json reply = co_await ::telegram_status();
        if (!self) {
            co_return;
        }
        // The status reply brings no code or link, so both are passed as empty. Copy and Open stay
        // disabled until "New code" is used.
        const bool linked = integration_records::flag_of(reply, "linked", false);
        set_telegram_status(linked, text_of(reply, "username"), QString(),
                            _resolve_telegram_project_name(text_of(reply, "active_project_id")), QString());
    } catch (const std::exception&) {
        // The block keeps its first state; "New code" still works.
    }
}

// Asks for a new code first, then reads the status again only to learn the active project. The
// account is shown as not linked until the bot pairs the code. The message depends on whether the
// server sent a deep link.
QCoro::Task<> FormAppSettings::start_telegram_link()
{
    QPointer<FormAppSettings> self(this);
    try {
        const Json link = co_await ::telegram_start_link();
        if (!self) {
            co_return;
        }
        const Json status = co_await ::telegram_status();
        if (!self) {
            co_return;
        }
        const QString code = text_of(link, "code");
        const QString deep_link = text_of(link, "deep_link");
        // The new code is not paired until the bot has seen it.
        set_telegram_status(false, QString(), code, _resolve_telegram_project_name(text_of(status, "active_project_id")),
                            deep_link);
        if (!deep_link.isEmpty()) {
            _defer_info_dialog(_(QStringLiteral("Telegram link")),
                               _(QStringLiteral("Link code generated. Use the buttons below to copy the code or open "
                                                "Telegram."))
                                   + QStringLiteral("\n\n") + _(QStringLiteral("Or send code")) + QStringLiteral(": ")
                                   + code);
        } else {
            _defer_info_dialog(_(QStringLiteral("Telegram link")),
                               _(QStringLiteral("Send this code to the bot")) + QStringLiteral(": ") + code);
        }
    } catch (const std::exception& error) {
        if (self) {
            _defer_warn_dialog(_(QStringLiteral("Telegram link failed")), error_text(error));
        }
    }
}

void FormAppSettings::copy_telegram_code()
{
    // Copies the code as the label shows it; "-" means that no code has been generated.
    const QString code = label_telegram_code->text().trimmed();
    if (code.isEmpty() || code == QLatin1String("-")) {
        StandardDialog::info(this, _(QStringLiteral("Telegram link")), _(QStringLiteral("Generate a Telegram code first.")));
        return;
    }
    DialogService::instance().setClipboardText(code);
}

void FormAppSettings::open_telegram_link()
{
    if (telegram_deep_link_.isEmpty()) {
        StandardDialog::info(this, _(QStringLiteral("Telegram link")), _(QStringLiteral("Generate a Telegram code first.")));
        return;
    }
    // The link is checked before any browser is asked to open it; a refused link only warns.
    const QUrl url(telegram_deep_link_);
    const QString refusal = telegram_link_refusal(url);
    if (!refusal.isEmpty()) {
        StandardDialog::warn(this, _(QStringLiteral("Telegram link")), refusal);
        return;
    }
    // Hides the notice left by an earlier attempt before the new one starts.
    telegram_link_notice->hide();
    spawn(this, [this, url] { return open_telegram_url(url); }, QStringLiteral("Opening the Telegram bot"));
}

QCoro::Task<> FormAppSettings::open_telegram_url(QUrl url)
{
    QPointer<FormAppSettings> self(this);
    // Captures a QPointer rather than this, because late_end can fire after the dialog is gone.
    // The notice shows the fully encoded form of the link and also keeps the URL itself.
    const std::function<void()> hand_over = [self, url] {
        if (self) {
            self->telegram_link_notice->show_link(
                format_named(_(QStringLiteral("Your browser could not be opened. Copy this link to open the bot:\n{link}")),
                             {{QStringLiteral("link"), url.toString(QUrl::FullyEncoded)}}),
                url);
        }
    };
    // A browser that fails after the launcher settled hands the link over
    // too, as long as this dialog is there to show it.
    // Built before the co_await: g++ 12 destroys a temporary written
    // inside a co_await expression twice.
    const BrowserLateEnd late_end = [hand_over](bool ended_cleanly) {
        if (!ended_cleanly) {
            hand_over();
        }
    };
    QCoro::Task<BrowserOpening> opening = DialogService::instance().openUrl(url, late_end);
    const BrowserOpening opened = co_await std::move(opening);
    // A Failed result hands the link over at once. For other results, a failure that comes later
    // reaches the user only through late_end.
    if (opened == BrowserOpening::Failed) {
        hand_over();
    }
}

QCoro::Task<> FormAppSettings::unlink_telegram()
{
    QPointer<FormAppSettings> self(this);
    try {
        co_await ::telegram_unlink();
        if (self) {
            // After a successful unlink the block shows no link, no code ("-"), no project and no
            // deep link.
            set_telegram_status(false, QString(), QStringLiteral("-"), _(QStringLiteral("Not selected")), QString());
        }
    } catch (const std::exception& error) {
        if (self) {
            _defer_warn_dialog(_(QStringLiteral("Telegram unlink failed")), error_text(error));
        }
    }
}

QCoro::Task<> FormAppSettings::logout()
{
    // The steps run in a fixed order. Chat work ends while the session still exists, the session
    // ends locally and the saved one is forgotten, and only then is the server told. A server
    // error is held in failure rather than thrown, so the steps after it still run.
    QPointer<FormAppSettings> self(this);
    // Nothing the chat runs outlives the session: the runs end, and the
    // server learns of the calls cut short while the session still holds.
    co_await MessageHandler::end_work_of_all_chats(WorkEnd::SignOut);
    // The session ends here whatever the server answers: requests of this
    // window that it rejects from now on must not sign out a second time,
    // and the next start asks for a sign-in, also when the server could not
    // be told (or the program ends before it answers).
    ApiClient::instance().end_session();
    AuthService::forget_saved_session();
    QString failure;
    try {
        co_await ::logout();
    } catch (const std::exception& error) {
        failure = error_text(error);
    }
    // The session id is cleared whether or not the server call succeeded.
    ApiClient::instance().clear_session_id();
    // The warning is shown only on a live dialog; ApplicationService::logout runs in every case,
    // even after the dialog is gone.
    if (self && !failure.isEmpty()) {
        StandardDialog::warn(this, _(QStringLiteral("Logout failed")), failure);
    }
    // Signed out here whatever the server said: the session is dropped
    // locally and the login window replaces the chat window.
    ApplicationService::logout();
}
