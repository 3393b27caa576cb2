/*
 * Turns the server's top-up replies into what the settings dialog shows. Every reply is read
 * through member, which treats a missing key, a JSON null and a non-object alike, and through
 * truthy, which decides whether a value counts as present. parse_topup_offers walks the providers
 * and their packages. format_topup_status and purchase_rows build texts from single replies,
 * taking sentences from the status table and amounts from money_text and the glyph formatters.
 * parse_whole_glyph_amount reads back what the user types in the same grouped form.
 */
#include "models/glyph_topup.h"

#include "models/integration_records.h"
#include "utils/glyph_format.h"
#include "utils/i18n.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"
#include "utils/translation_plural.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// One row of the status table: the server's status word, its sentence marked with N_ for the
// translation catalogue (translated only when looked up), and its colour role.
struct StatusInfo {
    const char* value;
    const char* text;
    PaymentTone tone;
};

// The statuses the dialog knows; a value not listed here gets the "checking" sentence and the
// Danger tone.
const StatusInfo kStatuses[] = {
    {"credited", N_("Payment confirmed and glyphs credited."), PaymentTone::Success},
    {"waiting_payment", N_("Waiting for payment confirmation."), PaymentTone::Warning},
    {"waiting_confirmations", N_("Payment detected. Waiting for confirmation."), PaymentTone::Warning},
    {"pending_review", N_("Payment is under review."), PaymentTone::Warning},
    {"partially_paid", N_("Partial payment received."), PaymentTone::Warning},
    {"canceled", N_("Payment was canceled."), PaymentTone::Muted},
    {"expired", N_("Payment session expired."), PaymentTone::Muted},
    {"failed", N_("Payment failed."), PaymentTone::Danger},
    {"returned", N_("Payment was returned."), PaymentTone::Danger},
    {"seized", N_("Payment was stopped during review."), PaymentTone::Danger},
    {"rejected", N_("Payment was rejected."), PaymentTone::Danger},
    {"creation_failed", N_("Unable to create the checkout session."), PaymentTone::Danger},
};

// Linear search by exact match, so case and surrounding blanks matter; format_topup_status trims
// the status before asking.
const StatusInfo* status_info(const QString& status)
{
    for (const StatusInfo& info : kStatuses) {
        if (status == QLatin1String(info.value)) {
            return &info;
        }
    }
    return nullptr;
}

// The value under key, or a null pointer when object is not an object, lacks the key or holds null
// there; callers therefore treat a JSON null as absent.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

using integration_records::text_of;

// Missing, null, false, 0, empty text and an empty array or object are false; anything else is
// true, e.g. the text "0" or "false" counts as true because it is not empty.
bool truthy(const Json* value)
{
    if (!value) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() != 0.0;
    }
    if (value->is_string()) {
        return !value->get<std::string>().empty();
    }
    return (value->is_array() || value->is_object()) && !value->empty();
}

// Numbers become double and texts QString; anything else, booleans included, gives an invalid
// QVariant, which is passed on to the glyph formatters as it is.
QVariant variant_of(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value) {
        return {};
    }
    if (value->is_number()) {
        return value->get<double>();
    }
    if (value->is_string()) {
        return toQString(value->get<std::string>());
    }
    return {};
}

// A custom bound as a whole number, a fraction cut toward zero; `fallback`
// when absent, zero or empty.
qint64 whole_bound(const Json& provider, const char* key, qint64 fallback)
{
    // Example: 0, "", null or a missing key give fallback; 250.9 gives 250; " 300 " gives 300;
    // "abc", true or a non-empty array throw TopupReplyError.
    const Json* value = member(provider, key);
    if (!truthy(value)) {
        return fallback;
    }
    if (value->is_number()) {
        const double number = value->get<double>();
        if (!std::isfinite(number)) {
            throw TopupReplyError("Invalid custom amount bound in the payment options");
        }
        return static_cast<qint64>(std::trunc(number));
    }
    if (value->is_string()) {
        bool ok = false;
        const qint64 number = toQString(value->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) {
            return number;
        }
    }
    throw TopupReplyError("Invalid custom amount bound in the payment options");
}

// A missing, null or non-array member reads as an empty list; the static empty array keeps the
// returned reference valid after the call.
const Json& list_member(const Json& object, const char* key)
{
    static const Json empty = Json::array();
    const Json* value = member(object, key);
    return value && value->is_array() ? *value : empty;
}

} // namespace

QString payment_status_text(const QString& status)
{
    const StatusInfo* info = status_info(status);
    // Both the table sentence and the fallback are translated at call time, so the text follows
    // the language in force when it is asked for.
    return _(QString::fromLatin1(info ? info->text : N_("Checking payment status...")));
}

PaymentTone payment_status_tone(const QString& status)
{
    const StatusInfo* info = status_info(status);
    // An unknown or empty status is shown in the Danger role rather than a neutral one.
    return info ? info->tone : PaymentTone::Danger;
}

QString sent_value_text(const Json& object, const char* key, const QString& fallback)
{
    const Json* value = member(object, key);
    // Zero and false count as absent here too, so a 0 or false sent by the server shows fallback;
    // with the default fallback, 0 still reads "0".
    if (!truthy(value)) {
        return fallback;
    }
    return text_of(object, key);
}

QString money_text(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    // Absent, null, zero or empty all read as a formatted zero.
    if (!truthy(value)) {
        return format_glyphs(0);
    }
    if (value->is_number()) {
        return format_glyphs(value->get<double>());
    }
    // A number sent as text is grouped like one; any other text is the
    // server's own wording and stays as it came.
    bool ok = false;
    const double number = text_of(object, key).trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? format_glyphs(number) : text_of(object, key);
}

TopupOffers parse_topup_offers(const Json& reply)
{
    TopupOffers offers;
    // A missing or null "enabled" means enabled; only a value that is present and falsy turns the
    // offers off, and then no provider is read.
    const Json* enabled = member(reply, "enabled");
    offers.enabled = !enabled || truthy(enabled);
    if (!offers.enabled) {
        return offers;
    }
    for (const Json& provider : list_member(reply, "providers")) {
        // Unlike the reply itself, a provider must carry a truthy "enabled"; one without the key
        // is skipped.
        if (!provider.is_object() || !truthy(member(provider, "enabled"))) {
            continue;
        }
        const QString code = text_of(provider, "code");
        QString label = text_of(provider, "label");
        if (label.isEmpty()) {
            // A provider without a label is named by its code in upper case, e.g. "card" reads
            // "CARD".
            label = code.toUpper();
        }
        // Only the first provider that supports custom amounts is kept, and later ones still add
        // their packages. Bounds default to 1 and 1000000 and the currency to RUB; a bound that is
        // not a number throws out of the whole parse.
        if (truthy(member(provider, "supports_custom_amount")) && !offers.custom) {
            CustomTopupProvider custom;
            custom.provider = code;
            custom.provider_label = label;
            custom.min = whole_bound(provider, "custom_amount_min", 1);
            custom.max = whole_bound(provider, "custom_amount_max", 1000000);
            const QString currency = text_of(provider, "custom_fiat_currency");
            custom.currency = currency.isEmpty() ? QStringLiteral("RUB") : currency;
            offers.custom = custom;
        }
        for (const Json& package : list_member(provider, "packages")) {
            if (!package.is_object()) {
                continue;
            }
            TopupPackage entry;
            entry.provider = code;
            entry.package_code = text_of(package, "code");
            entry.provider_label = label;
            // The menu text: glyph count, " - ", money, currency, then the provider label in
            // brackets, as in "500 glyphs - 990 RUB (CARD)".
            entry.text = format_glyph_count(variant_of(package, "glyph_amount")) + QStringLiteral(" - ") + money_text(package, "fiat_amount") + QLatin1Char(' ') + text_of(package, "fiat_currency")
                + QStringLiteral(" (") + label + QLatin1Char(')');
            offers.packages.append(entry);
        }
    }
    return offers;
}

std::optional<qint64> parse_whole_glyph_amount(const QString& text)
{
    // What is accepted once any grouping is removed: an optional sign and digits only.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    QString trimmed = text.trimmed();
    // Amounts are shown grouped ("100 000", "100,000"): the same grouping
    // typed back, by blanks or the interface language's separator, counts.
    const QString separator = QLocale(i18n().current_locale()).groupSeparator();
    // A first group of one to three digits, then groups of exactly three, each joined by a space,
    // a no-break space, a narrow no-break space or the locale's separator (escaped for the
    // pattern). "1 000 000" and, in English, "1,000,000" match; "1000 000" and "10,00" do not, and
    // they then fail the whole-number check below.
    const QRegularExpression grouped(QStringLiteral("^[+-]?[0-9]{1,3}(?:(?:[ \\x{00A0}\\x{202F}]|%1)[0-9]{3})+$")
                                         .arg(QRegularExpression::escape(separator)));
    if (grouped.match(trimmed).hasMatch()) {
        // Strips the separators but keeps digits and signs, so "-1 000" becomes "-1000".
        trimmed.remove(QRegularExpression(QStringLiteral("[^0-9+-]")));
    }
    if (!whole.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // Only the whole-number shape has been checked by now, so the sign alone picks the end: a
    // minus followed by twenty digits gives the minimum, anything else the maximum.
    if (!ok) {
        // Too many digits for any amount: out of every range, not malformed.
        return trimmed.startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    return value;
}

QString format_topup_status(const Json& reply)
{
    // Trimmed before the table lookup, since status_info matches exactly.
    const QString status = text_of(reply, "status").trimmed();
    // The plural form is chosen from the whole glyph count, while the number shown comes from
    // format_whole_glyphs; both read the same glyph_amount.
    const QString line = payment_status_text(status) + QLatin1Char('\n') + text_of(reply, "provider").toUpper()
        + QStringLiteral(": ")
        + format_named(_n("{glyphs} glyph for {amount} {currency}", "{glyphs} glyphs for {amount} {currency}",
                          whole_glyph_count(variant_of(reply, "glyph_amount"))),
                       {{QStringLiteral("glyphs"), format_whole_glyphs(variant_of(reply, "glyph_amount"))},
                        {QStringLiteral("amount"), money_text(reply, "fiat_amount")},
                        {QStringLiteral("currency"), text_of(reply, "fiat_currency")}});
    // The balance is named only once the glyphs are on it: a payment still
    // under way, or one that ended without success, has added nothing.
    const bool credited = truthy(member(reply, "is_success")) || status == QLatin1String("credited");
    // Success is taken from either signal: a truthy is_success or the status word credited.
    return credited ? line + QStringLiteral(" - ") + _(QStringLiteral("Added to the main balance")) : line;
}

QString format_purchase_time(const QString& value, const QTimeZone& zone)
{
    // Blank or whitespace-only text gives "-", text parse_record_time cannot read is returned
    // trimmed, and a time it reads is converted to zone before formatting.
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("-");
    }
    const QDateTime time = integration_records::parse_record_time(trimmed);
    if (!time.isValid()) {
        return trimmed;
    }
    return time.toTimeZone(zone).toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

QList<PurchaseRow> purchase_rows(const Json& reply, const QTimeZone& zone)
{
    QList<PurchaseRow> rows;
    // A reply without a purchases array gives no rows.
    for (const Json& purchase : list_member(reply, "purchases")) {
        if (!purchase.is_object()) {
            continue;
        }
        PurchaseRow row;
        row.date = format_purchase_time(text_of(purchase, "created_at"), zone);
        row.glyphs = format_whole_glyphs(variant_of(purchase, "glyph_amount"));
        // The outer trim drops the space left when the currency is blank, so the amount never ends
        // in a space.
        row.amount = (format_glyphs(variant_of(purchase, "fiat_amount")) + QLatin1Char(' ')
                      + text_of(purchase, "fiat_currency").trimmed())
                         .trimmed();
        row.status = text_of(purchase, "payment_status").trimmed();
        // The tooltip's first line falls back from label to package_code to the translated "Top
        // up".
        QString label = text_of(purchase, "label");
        if (label.isEmpty()) {
            label = text_of(purchase, "package_code");
        }
        if (label.isEmpty()) {
            label = _(QStringLiteral("Top up"));
        }
        // The second line is the status sentence, which for an unknown status is the "checking"
        // text.
        row.tooltip = label + QLatin1Char('\n') + payment_status_text(row.status);
        rows.append(row);
    }
    return rows;
}
