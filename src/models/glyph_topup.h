#pragma once
// The glyph top-up as the settings dialog shows it: the payment providers'
// offers read from the server's options reply, the payment status texts and
// tones, the status line of a polled top-up and the rows of the purchase
// history. Pure functions of the server's replies.
#include "utils/json.h"

#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <stdexcept>

// The colour role of a payment status: a role of the theme palette.
enum class PaymentTone { Success, Warning, Muted, Danger };

// The translated sentence for a payment status value; unknown and empty
// values read "Checking payment status...".
QString payment_status_text(const QString& status);
PaymentTone payment_status_tone(const QString& status);

// One ready-made package of a provider, as the package menu lists it.
struct TopupPackage {
    QString provider;
    QString package_code;
    QString provider_label;
    QString text; // "500 glyphs - 990 RUB (CARD)"
};

// The provider that takes custom glyph amounts.
struct CustomTopupProvider {
    QString provider;
    QString provider_label;
    qint64 min = 1;
    qint64 max = 1000000;
    QString currency = QStringLiteral("RUB");
};

struct TopupOffers {
    bool enabled = true;
    QList<TopupPackage> packages;
    std::optional<CustomTopupProvider> custom;
};

// A reply value that should be a number and is not.
class TopupReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The offers of an options reply: enabled providers in the reply's order,
// the first custom-capable one taking custom amounts. Throws TopupReplyError
// for custom bounds that are not numbers.
TopupOffers parse_topup_offers(const Json& reply);

// A whole decimal number (optional sign, digits, optionally grouped by
// three with blanks or the interface language's separator), trimmed; none
// otherwise. A number too long for 64 bits saturates, so that it lies
// outside every range rather than reading as malformed.
std::optional<qint64> parse_whole_glyph_amount(const QString& text);

// Two lines: the status sentence, then "CARD: 1,000 glyphs for 890 RUB -
// Added to the main balance".
QString format_topup_status(const Json& reply);

// An ISO 8601 time as "dd.MM.yyyy hh:mm" in `zone` (a trailing Z is UTC, no
// offset means local time); "-" for blank text, unreadable text unchanged.
QString format_purchase_time(const QString& value, const QTimeZone& zone = QTimeZone::systemTimeZone());

struct PurchaseRow {
    QString date;
    QString glyphs;
    QString amount;
    QString status;
    QString tooltip;
};

// The rows of a purchases reply, in its order; entries that are not objects
// are skipped.
QList<PurchaseRow> purchase_rows(const Json& reply, const QTimeZone& zone = QTimeZone::systemTimeZone());

// A member shown "as sent": texts as they are, numbers in their JSON form,
// `fallback` when absent, null or zero.
QString sent_value_text(const Json& object, const char* key, const QString& fallback = QStringLiteral("0"));

// An amount of money as the glyphs beside it are written: grouped by three
// in the interface language, up to two fraction digits ("100,000",
// "100 000", "99.9"); 0 when absent; a text that is no number as it came.
QString money_text(const Json& object, const char* key);
