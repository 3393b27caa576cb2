// The Top up page: payment options, checkout in the browser, what the
// payment status poll reports, and the purchase history.
#include "core/formAppSettings/form_app_settings.h"

#include "api/account_endpoints.h"
#include "core/projects/project_manager.h"
#include "models/integration_records.h"
#include "services/topup_status_poll.h"
#include "services/ui/dialog_service.h"
#include "ui/components/default_button.h"
#include "ui/formAppSettings/link_notice.h"
#include "ui/formAppSettings/top_up_purchase_history.h"
#include "ui/utils/return_action.h"
#include "utils/async/gather.h"
#include "utils/async/spawn.h"
#include "utils/glyph_format.h"
#include "utils/translation.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace {

// Feature flag key in the app features map; a missing key counts as switched off, because both
// readers call value(kTopupFeature, false).
const QString kTopupFeature = QStringLiteral("glyph_topup");
// SettingsPage values are used directly as row indexes into the navigation list, both to hide the
// Top up row and to move the user off it.
constexpr int kTopupRow = static_cast<int>(SettingsPage::TopUp);
constexpr int kAccountRow = static_cast<int>(SettingsPage::Account);

// Converts the message back from UTF-8. TopupError stores its text in UTF-8, so that text reaches
// the status label or warning dialog unchanged.
QString error_text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// A failure whose text is shown to the user as it stands.
class TopupError : public std::runtime_error {
public:
    // toStdString encodes as UTF-8, which error_text decodes again.
    explicit TopupError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

QString id_text(const Json& reply)
{
    return integration_records::text_of(reply, "id");
}

} // namespace

QString checkout_link_refusal(const QUrl& url)
{
    if (url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty()) {
        return {};
    }
    return _(QStringLiteral("The checkout link from the server was not opened: only https payment pages are allowed."));
}

// Both start actions check topup_feature_enabled_ at click time, not at connect time, so a later
// feature switch takes effect without reconnecting. The asynchronous work runs through spawn with
// a label naming the task.
void FormAppSettings::connect_topup()
{
    // Links go out through the program's dialog service (which tests
    // replace); asked at each opening, so it holds after this dialog is gone.
    topup_poll_->set_url_opener([](QUrl url, BrowserLateEnd late_end) {
        return DialogService::instance().openUrl(std::move(url), std::move(late_end));
    });
    connect(topup_button, &DefaultButton::clicked, this, [this] {
        if (topup_feature_enabled_) {
            spawn(this, [this] { return start_topup(); }, QStringLiteral("Starting a top-up"));
        }
    });
    // One lambda serves both the button and Return in the amount field, so both paths apply the
    // same feature check.
    const auto custom = [this] {
        if (topup_feature_enabled_) {
            spawn(this, [this] { return start_custom_topup(); }, QStringLiteral("Starting a custom top-up"));
        }
    };
    connect(custom_topup_button, &DefaultButton::clicked, this, custom);
    connect_return_action(input_topup_custom_amount, this, custom);
    connect(topup_refresh_button, &DefaultButton::clicked, this, &FormAppSettings::refresh_topup_status_wrapper);
    connect(topup_poll_, &TopupStatusPoll::statusChanged, topup_status_label, &QLabel::setText);
    connect(topup_poll_, &TopupStatusPoll::profileLoaded, this, &FormAppSettings::set_profile_data);
    // A credited payment changes the purchase history, so the options and purchases are fetched
    // again.
    connect(topup_poll_, &TopupStatusPoll::credited, this, [this] {
        spawn(this, [this] { return load_topup_options(); }, QStringLiteral("Reloading the purchase history"));
    });
    // When the dialog is closed, open_ is false and nothing is shown here;
    // FormChat::on_topup_ended shows the result instead. Success opens an info dialog, failure a
    // warning.
    connect(topup_poll_, &TopupStatusPoll::ended, this, [this](const QString&, bool success, const QString& text) {
        if (!open_) {
            return;
        }
        if (success) {
            _defer_info_dialog(_(QStringLiteral("Top up")), text);
        } else {
            _defer_warn_dialog(_(QStringLiteral("Top up")), text);
        }
    });
    // The link notice is rebuilt on every checkout change, including when the browser fails to
    // open.
    connect(topup_poll_, &TopupStatusPoll::checkoutChanged, this, &FormAppSettings::show_topup_checkout_link);
    // Feature flags can change while the dialog is open, turning the page on or off at runtime.
    connect(ProjectManager::instance(), &ProjectManager::appFeaturesUpdated, this,
            &FormAppSettings::_on_app_features_updated);
}

// These accessors forward to the shared poll, which owns the active payment id, its timer and its
// time limit; this dialog keeps no copy of them.
QString FormAppSettings::active_topup_id() const
{
    return topup_poll_->active_topup_id();
}

QTimer* FormAppSettings::topup_status_timer() const
{
    return topup_poll_->timer();
}

void FormAppSettings::set_topup_poll_limit(std::chrono::milliseconds limit)
{
    topup_poll_->set_limit(limit);
}

// Enabling only unhides the row, enables refresh and reshows any pending link. The package and
// custom controls stay as they were until load_topup_options repopulates them. Disabling moves the
// user off the page, clears the custom provider, hides the notice, sets placeholders and disables
// all five controls.
void FormAppSettings::set_topup_feature_enabled(bool enabled)
{
    topup_feature_enabled_ = enabled;
    navigation->item(kTopupRow)->setHidden(!enabled);
    if (enabled) {
        topup_refresh_button->setEnabled(true);
        // show_topup_checkout_link checks the flag itself, so a link from a payment started
        // earlier only reappears now that the feature is on.
        show_topup_checkout_link();
        return;
    }
    // The poll forgets its payment by itself when the server switches
    // payments off; a dialog opened before the flags arrive must not.
    if (navigation->currentRow() == kTopupRow) {
        navigation->setCurrentRow(kAccountRow);
    }
    // Cleared so start_custom_topup refuses until the options load again.
    custom_topup_provider_.reset();
    topup_link_notice->hide();
    const QString unavailable = _(QStringLiteral("Payments are temporarily unavailable."));
    _set_topup_placeholder(unavailable);
    topup_status_label->setText(unavailable);
    for (QWidget* control : {static_cast<QWidget*>(topup_package_selector), static_cast<QWidget*>(topup_button),
                             static_cast<QWidget*>(input_topup_custom_amount),
                             static_cast<QWidget*>(custom_topup_button), static_cast<QWidget*>(topup_refresh_button)}) {
        control->setEnabled(false);
    }
}

// The QPointer catches the dialog being destroyed during the await. Options are requested only if
// the flag came back on.
QCoro::Task<> FormAppSettings::load_payment_feature_and_options()
{
    QPointer<FormAppSettings> self(this);
    co_await ProjectManager::instance()->ensure_app_features_loaded();
    if (!self) {
        co_return;
    }
    set_topup_feature_enabled(ProjectManager::instance()->app_features().value(kTopupFeature, false));
    if (topup_feature_enabled_) {
        co_await load_topup_options();
    }
}

// Options load only on an off-to-on change. Repeated updates that keep the flag on do not trigger
// new requests.
void FormAppSettings::_on_app_features_updated(const QMap<QString, bool>& flags)
{
    const bool was_enabled = topup_feature_enabled_;
    set_topup_feature_enabled(flags.value(kTopupFeature, false));
    if (topup_feature_enabled_ && !was_enabled) {
        spawn(this, [this] { return load_topup_options(); }, QStringLiteral("Loading the payment options"));
    }
}

// The placeholder item carries no data, so start_topup reads an empty provider from it and warns
// instead of starting a checkout.
void FormAppSettings::_set_topup_placeholder(const QString& text)
{
    topup_package_selector->clear();
    topup_package_selector->addItem(text);
    topup_package_selector->setCurrentIndex(0);
}

// Both requests run together through gather, and a failure in either lands in the catch. That path
// disables only the selector and the package button; the custom controls keep their state.
QCoro::Task<> FormAppSettings::load_topup_options()
{
    if (!topup_feature_enabled_) {
        co_return;
    }
    QPointer<FormAppSettings> self(this);
    try {
        auto options = ::glyph_topup_options();
        auto purchases = ::glyph_topup_purchases();
        auto [options_reply, purchases_reply] = co_await gather(std::move(options), std::move(purchases));
        // The dialog may have been destroyed while the requests were in flight.
        if (!self) {
            co_return;
        }
        _populate_topup_packages(options_reply);
        _populate_topup_purchases(purchases_reply);
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        topup_status_label->setText(error_text(error));
        _set_topup_placeholder(_(QStringLiteral("Failed to load payment methods")));
        topup_package_selector->setEnabled(false);
        topup_button->setEnabled(false);
    }
}

// Each package item stores provider, package_code and provider_label in a QVariantMap as its item
// data; start_topup reads these back from the current item.
void FormAppSettings::_populate_topup_packages(const Json& reply)
{
    const TopupOffers offers = parse_topup_offers(reply);
    const QString not_configured = _(QStringLiteral("Payment methods are not configured yet."));
    custom_topup_provider_.reset();
    // With payments off on the server, the four purchase controls are disabled. The refresh button
    // is left as it is, so a running payment can still be checked.
    if (!offers.enabled) {
        _set_topup_placeholder(not_configured);
        topup_status_label->setText(not_configured);
        for (QWidget* control : {static_cast<QWidget*>(topup_package_selector), static_cast<QWidget*>(topup_button),
                                 static_cast<QWidget*>(input_topup_custom_amount),
                                 static_cast<QWidget*>(custom_topup_button)}) {
            control->setEnabled(false);
        }
        return;
    }
    topup_package_selector->clear();
    for (const TopupPackage& package : offers.packages) {
        topup_package_selector->addItem(package.text, QVariantMap{{QStringLiteral("provider"), package.provider},
                                                                  {QStringLiteral("package_code"), package.package_code},
                                                                  {QStringLiteral("provider_label"),
                                                                   package.provider_label}});
    }
    // Kept so start_custom_topup can check the entered amount against min and max.
    custom_topup_provider_ = offers.custom;
    const bool has_packages = !offers.packages.isEmpty();
    const bool has_custom = offers.custom.has_value();
    topup_package_selector->setEnabled(has_packages);
    topup_button->setEnabled(has_packages);
    input_topup_custom_amount->setEnabled(has_custom);
    custom_topup_button->setEnabled(has_custom);
    // The hint shows min and max through format_whole_glyphs plus the currency code the server
    // supplied.
    if (has_custom) {
        input_topup_custom_amount->setPlaceholderText(
            format_named(_(QStringLiteral("Custom glyphs ({min}-{max}, 1 glyph = 1 {currency})")),
                         {{QStringLiteral("min"), format_whole_glyphs(offers.custom->min)},
                          {QStringLiteral("max"), format_whole_glyphs(offers.custom->max)},
                          {QStringLiteral("currency"), offers.custom->currency}}));
    }
    if (has_packages || has_custom) {
        // The payment started last keeps its line, final or not, until the
        // user starts another: a reload after a credit must not hide it.
        const QString payment = topup_poll_->status_text();
        topup_status_label->setText(payment.isEmpty() ? _(QStringLiteral("Choose a package or enter a custom glyph amount."))
                                                      : payment);
    } else {
        _set_topup_placeholder(not_configured);
        topup_status_label->setText(not_configured);
    }
    // With only custom amounts, the selector still gets a placeholder. It is already disabled
    // because has_packages is false.
    if (has_custom && !has_packages) {
        _set_topup_placeholder(_(QStringLiteral("No quick packages configured")));
    }
}

void FormAppSettings::_populate_topup_purchases(const Json& reply)
{
    topup_purchase_history->set_rows(purchase_rows(reply), _(QStringLiteral("No purchases yet.")));
}

// Reads the provider and package code stored on the current item. Placeholder items have neither,
// so they lead to the warning.
QCoro::Task<> FormAppSettings::start_topup()
{
    if (!topup_feature_enabled_) {
        co_return;
    }
    const QVariantMap data = topup_package_selector->currentData().toMap();
    const QString provider = data.value(QStringLiteral("provider")).toString().trimmed();
    const QString package_code = data.value(QStringLiteral("package_code")).toString().trimmed();
    if (provider.isEmpty() || package_code.isEmpty()) {
        _defer_warn_dialog(_(QStringLiteral("Top up")), _(QStringLiteral("Choose a top-up package first.")));
        co_return;
    }
    QPointer<FormAppSettings> self(this);
    co_await create_checkout(topup_button, provider, package_code, std::nullopt);
    if (self) {
        topup_button->setEnabled(topup_package_selector->count() > 0);
    }
}

// The provider is copied by value; the bounds check and the checkout both use this copy.
QCoro::Task<> FormAppSettings::start_custom_topup()
{
    if (!topup_feature_enabled_) {
        co_return;
    }
    if (!custom_topup_provider_) {
        _defer_warn_dialog(_(QStringLiteral("Top up")), _(QStringLiteral("Custom top-up is not configured.")));
        co_return;
    }
    const CustomTopupProvider provider = *custom_topup_provider_;
    // Text that parse_whole_glyph_amount rejects gives a warning. Bounds are inclusive: with min
    // 10 and max 500, both 10 and 500 pass, while 501 warns.
    const std::optional<qint64> amount = parse_whole_glyph_amount(input_topup_custom_amount->text());
    if (!amount) {
        _defer_warn_dialog(_(QStringLiteral("Top up")), _(QStringLiteral("Enter a whole glyph amount.")));
        co_return;
    }
    if (*amount < provider.min || *amount > provider.max) {
        _defer_warn_dialog(_(QStringLiteral("Top up")),
                           format_named(_(QStringLiteral("Enter a glyph amount from {min} to {max}.")),
                                        {{QStringLiteral("min"), format_whole_glyphs(provider.min)},
                                         {QStringLiteral("max"), format_whole_glyphs(provider.max)}}));
        co_return;
    }
    QPointer<FormAppSettings> self(this);
    co_await create_checkout(custom_topup_button, provider.provider, QString(), *amount);
    if (self) {
        // Re-enabled only if a custom provider is still set, because a feature switch during the
        // await resets it.
        custom_topup_button->setEnabled(custom_topup_provider_.has_value());
    }
}

// Package checkouts pass an empty glyph_amount, and custom ones pass an empty package_code. Errors
// from the request, and TopupErrors from _open_topup_checkout, both become a "Top-up failed"
// warning. The button's loading state is cleared only while the dialog still exists.
QCoro::Task<> FormAppSettings::create_checkout(DefaultButton* button, QString provider, QString package_code,
                                               std::optional<qint64> glyph_amount)
{
    QPointer<FormAppSettings> self(this);
    button->setLoading(true);
    try {
        const Json reply = co_await ::glyph_topup_create(provider, package_code, glyph_amount);
        if (self) {
            co_await _open_topup_checkout(reply);
        }
    } catch (const std::exception& error) {
        if (self) {
            _defer_warn_dialog(_(QStringLiteral("Top-up failed")), error_text(error));
        }
    }
    if (self) {
        button->setLoading(false);
    }
}

// The active id is handed to the poll before the link is checked, so the payment stays tracked
// even when the link is missing or refused.
QCoro::Task<> FormAppSettings::_open_topup_checkout(Json reply)
{
    QString link;
    // checkout_url must be a JSON string; any other shape leaves the link empty, which raises the
    // error below.
    if (reply.is_object() && reply.contains("checkout_url") && reply["checkout_url"].is_string()) {
        link = toQString(reply["checkout_url"].get<std::string>()).trimmed();
    }
    const QString topup_id = id_text(reply);
    topup_poll_->set_active_topup_id(topup_id);
    if (link.isEmpty()) {
        throw TopupError(_(QStringLiteral("Checkout link was not returned by the server.")));
    }
    const QUrl url(link);
    const QString refusal = checkout_link_refusal(url);
    if (!refusal.isEmpty()) {
        throw TopupError(refusal);
    }
    // The poll follows the payment from here, the browser's opening
    // included, whatever becomes of this dialog.
    topup_poll_->open_checkout(topup_id, url);
    co_return;
}

// Hidden when there is no link or the feature is off. The wording changes when the poll reports
// that the browser failed to open. The link is shown fully encoded so it can be copied as it is.
void FormAppSettings::show_topup_checkout_link()
{
    const TopupCheckout& checkout = topup_poll_->checkout();
    if (checkout.link.isEmpty() || !topup_feature_enabled_) {
        topup_link_notice->hide();
        return;
    }
    // The link stays up, apart from the status line the poll rewrites,
    // until the payment ends or the user dismisses it.
    const QString text = checkout.browser == TopupCheckout::Browser::Failed
        ? _(QStringLiteral("Your browser could not be opened. Copy this link to pay, then wait here for the "
                           "confirmation:\n{link}"))
        : _(QStringLiteral("If the checkout page did not open in your browser, copy this link to pay:\n{link}"));
    topup_link_notice->show_link(
        format_named(text, {{QStringLiteral("link"), checkout.link.toString(QUrl::FullyEncoded)}}), checkout.link);
}

// A void slot for the refresh button. refresh_topup_status returns the poll's task for callers
// that need to await it.
void FormAppSettings::refresh_topup_status_wrapper()
{
    topup_poll_->refresh();
}

QCoro::Task<> FormAppSettings::refresh_topup_status()
{
    return topup_poll_->refresh_status();
}
