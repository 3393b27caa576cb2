// The top-up rules: offers read from the options reply, whole amounts,
// status texts and lines, purchase rows and their times.
#include "models/glyph_topup.h"

#include "utils/glyph_format.h"
#include "utils/i18n.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

// The helper builds an enabled provider with the given code and no packages. update() lets the
// extra keys overwrite those defaults, so a test can disable a provider or supply packages.
Json provider(const char* code, Json extra = Json::object())
{
    Json p = {{"code", code}, {"enabled", true}, {"packages", Json::array()}};
    p.update(extra);
    return p;
}

// Non-object packages and providers are skipped, as is the disabled "off" provider. crypto's
// 1234.6 glyphs round to "1,235". With no fiat amount and no currency, its line reads "0", then an
// empty currency, hence the double space. The custom offer comes from card, the first provider
// that supports it, so crypto's max of 10 is ignored. card's min of 50.9 truncates to 50, its
// missing max gives 1000000, and its currency comes out as RUB, the one its package names.
TEST(GlyphTopup, OffersListEveryEnabledProvidersPackagesAndTheFirstCustomOne)
{
    const Json reply = {
        {"providers",
         Json::array({provider("card", {{"label", "CARD"},
                                        {"supports_custom_amount", true},
                                        {"custom_amount_min", 50.9},
                                        {"packages", Json::array({{{"code", "p500"}, {"glyph_amount", 500},
                                                                   {"fiat_amount", 990}, {"fiat_currency", "RUB"}},
                                                                  "not an object"})}}),
                      provider("crypto", {{"supports_custom_amount", true}, {"custom_amount_max", 10},
                                          {"packages", Json::array({{{"code", "c1"}, {"glyph_amount", 1234.6}}})}}),
                      provider("off", {{"enabled", false}, {"packages", Json::array({{{"code", "x"}}})}}),
                      "junk"})}};
    const TopupOffers offers = parse_topup_offers(reply);
    ASSERT_EQ(offers.packages.size(), 2);
    EXPECT_EQ(offers.packages[0].text, QStringLiteral("500 glyphs - 990 RUB (CARD)"));
    EXPECT_EQ(offers.packages[0].package_code, QStringLiteral("p500"));
    // No label: the code upper-cased; no amount: 0.
    EXPECT_EQ(offers.packages[1].text, QStringLiteral("1,235 glyphs - 0  (CRYPTO)"));
    ASSERT_TRUE(offers.custom);
    EXPECT_EQ(offers.custom->provider, QStringLiteral("card"));
    EXPECT_EQ(offers.custom->min, 50);
    EXPECT_EQ(offers.custom->max, 1000000);
    EXPECT_EQ(offers.custom->currency, QStringLiteral("RUB"));
}

TEST(GlyphTopup, OffersOfADisabledReplyOrBadBounds)
{
    // Only an explicit enabled false disables the offers; a bare array still counts as enabled. A
    // non-numeric custom bound throws TopupReplyError instead of falling back to a default.
    EXPECT_FALSE(parse_topup_offers({{"enabled", false}, {"providers", Json::array({provider("card")})}}).enabled);
    EXPECT_TRUE(parse_topup_offers(Json::array()).enabled);
    EXPECT_THROW(parse_topup_offers({{"providers", Json::array({provider("card", {{"supports_custom_amount", true},
                                                                                   {"custom_amount_min", "many"}})})}}),
                 TopupReplyError);
}

TEST(GlyphTopup, WholeAmounts)
{
    // Surrounding spaces and a sign are accepted. Fractions, exponents and empty text are
    // rejected. Groups of three digits may be split by a space, a non-breaking space or, in
    // English, a comma. A group of the wrong size makes the whole text no number. Twenty digits
    // saturate at the qint64 limits in the matching direction.
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"100", 100}, {" +7 ", 7}, {"-3", -3}, {"12.5", std::nullopt}, {"abc", std::nullopt},
        {"", std::nullopt}, {"1e3", std::nullopt},
        // Grouped as the page shows amounts; a broken grouping is no number.
        {"100 000", 100000}, {"100\u00a0000", 100000}, {"1,000,000", 1000000}, {"-2 500", -2500},
        {"10 00", std::nullopt}, {"1,00", std::nullopt}, {"1 000.5", std::nullopt},
        // Too long for any amount: past every bound, never "not a number".
        {"99999999999999999999", std::numeric_limits<qint64>::max()},
        {"-99999999999999999999", std::numeric_limits<qint64>::min()},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_whole_glyph_amount(QString::fromUtf8(text)), expected) << text;
    }
    // Ten thousand nines still saturate, so no length limit turns a long number into "no number".
    EXPECT_EQ(parse_whole_glyph_amount(QString(10000, u'9')), std::numeric_limits<qint64>::max());

    // In Russian the comma is no group separator.
    i18n().set_language(QStringLiteral("ru_RU"));
    EXPECT_EQ(parse_whole_glyph_amount(QStringLiteral("1,000")), std::nullopt);
    EXPECT_EQ(parse_whole_glyph_amount(QStringLiteral("1 000")), 1000);
    i18n().set_language(QStringLiteral("en_US"));
}

TEST(GlyphTopup, StatusTextsAndTones)
{
    // Empty and unknown statuses share the "checking" text and the Danger tone.
    const std::tuple<const char*, const char*, PaymentTone> cases[] = {
        {"credited", "Payment confirmed and glyphs credited.", PaymentTone::Success},
        {"pending_review", "Payment is under review.", PaymentTone::Warning},
        {"expired", "Payment session expired.", PaymentTone::Muted},
        {"seized", "Payment was stopped during review.", PaymentTone::Danger},
        {"", "Checking payment status...", PaymentTone::Danger},
        {"something_new", "Checking payment status...", PaymentTone::Danger},
    };
    for (const auto& [status, text, tone] : cases) {
        EXPECT_EQ(payment_status_text(QString::fromLatin1(status)), QString::fromLatin1(text)) << status;
        EXPECT_EQ(payment_status_tone(QString::fromLatin1(status)), tone) << status;
    }
}

TEST(GlyphTopup, StatusLine)
{
    // The status is trimmed before lookup, the provider code is upper-cased and both amounts are
    // grouped. A credited status adds the balance note without needing any is_success flag.
    EXPECT_EQ(format_topup_status({{"status", " credited "}, {"provider", "card"}, {"glyph_amount", 1000},
                                   {"fiat_amount", 890}, {"fiat_currency", "RUB"}}),
              QStringLiteral("Payment confirmed and glyphs credited.\nCARD: 1,000 glyphs for 890 RUB - Added to the "
                             "main balance"));

    // Only a payment whose glyphs were credited names the balance.
    struct Case {
        Json reply;
        const char* expected;
    };
    // Apart from credited, the balance note appears only when is_final and is_success are both
    // true, as with waiting_confirmations. Every other status, including an unknown one marked
    // final, gets the plain line.
    const Case cases[] = {
        {{{"status", "waiting_payment"}, {"is_final", false}},
         "Waiting for payment confirmation.\nCARD: 1,000 glyphs for 890 RUB"},
        {{{"status", "pending_review"}, {"is_final", false}, {"is_success", false}},
         "Payment is under review.\nCARD: 1,000 glyphs for 890 RUB"},
        {{{"status", "partially_paid"}}, "Partial payment received.\nCARD: 1,000 glyphs for 890 RUB"},
        {{{"status", "waiting_confirmations"}, {"is_final", true}, {"is_success", true}},
         "Payment detected. Waiting for confirmation.\nCARD: 1,000 glyphs for 890 RUB - Added to the main balance"},
        {{{"status", "expired"}, {"is_final", true}, {"is_success", false}},
         "Payment session expired.\nCARD: 1,000 glyphs for 890 RUB"},
        {{{"status", "failed"}}, "Payment failed.\nCARD: 1,000 glyphs for 890 RUB"},
        {{{"status", "canceled"}}, "Payment was canceled.\nCARD: 1,000 glyphs for 890 RUB"},
        {{{"status", "something_new"}, {"is_final", true}, {"is_success", false}},
         "Checking payment status...\nCARD: 1,000 glyphs for 890 RUB"},
    };
    for (const Case& c : cases) {
        Json reply = c.reply;
        // The shared amount fields are merged into each reply, so the cases differ only in status
        // and flags.
        reply.update(Json{{"provider", "card"}, {"glyph_amount", 1000}, {"fiat_amount", 890}, {"fiat_currency", "RUB"}});
        EXPECT_EQ(format_topup_status(reply), QString::fromUtf8(c.expected)) << c.reply.dump();
    }
}

TEST(GlyphTopup, MoneyIsGroupedLikeTheGlyphsBesideIt)
{
    // A Russian reader saw "100 000 глифов за 100000 RUB".
    const Json reply = {{"status", "credited"},   {"is_success", true},        {"provider", "card"},
                        {"glyph_amount", 100000}, {"fiat_amount", 100000},     {"fiat_currency", "RUB"}};
    for (const char* language : {"en_US", "ru_RU"}) {
        SCOPED_TRACE(language);
        i18n().set_language(QString::fromLatin1(language));
        const QString grouped = format_whole_glyphs(100000);
        // This guard fails if the language groups nothing, which would otherwise let the
        // contains() check below pass against ungrouped text.
        ASSERT_NE(grouped, QStringLiteral("100000"));
        const QString second_line = format_topup_status(reply).section(u'\n', 1);
        EXPECT_TRUE(second_line.contains(grouped + QStringLiteral(" RUB"))) << second_line.toStdString();
        const Json options = {{"providers", Json::array({provider("card", {{"packages", Json::array({
                                                                        {{"code", "big"}, {"glyph_amount", 100000},
                                                                         {"fiat_amount", "100000.50"},
                                                                         {"fiat_currency", "RUB"}}})}})})}};
        // The string fiat amount "100000.50" is read as a number and formatted like a fractional
        // glyph count.
        const QString entry = parse_topup_offers(options).packages.value(0).text;
        EXPECT_TRUE(entry.contains(format_glyphs(100000.5) + QStringLiteral(" RUB"))) << entry.toStdString();
    }
    i18n().set_language(QStringLiteral("en_US"));
    // A text that is no number is the server's own wording.
    EXPECT_EQ(money_text({{"fiat_amount", "on request"}}, "fiat_amount"), QStringLiteral("on request"));
    EXPECT_EQ(money_text({{"fiat_amount", 99.90}}, "fiat_amount"), QStringLiteral("99.9"));
    EXPECT_EQ(money_text(Json::object(), "fiat_amount"), QStringLiteral("0"));
}

TEST(GlyphTopup, PurchaseTimes)
{
    // Times are shown in the given zone as dd.MM.yyyy HH:mm. On 5 March Berlin is UTC+1, so 11:07Z
    // shows as 12:07, and 11:07+03:00 (08:07Z) shows as 09:07. Blank text gives "-", and
    // unparseable text is returned unchanged.
    const QTimeZone berlin("Europe/Berlin");
    const std::pair<const char*, const char*> cases[] = {
        {"2026-03-05T11:07:00Z", "05.03.2026 12:07"},
        {"2026-03-05T11:07:00.123+03:00", "05.03.2026 09:07"},
        {"  ", "-"},
        {"yesterday", "yesterday"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(format_purchase_time(QString::fromLatin1(value), berlin), QString::fromLatin1(expected)) << value;
    }
}

TEST(GlyphTopup, PurchaseRows)
{
    // The bare 42 is skipped, leaving 3 rows. An empty created_at gives "-", and the currency is
    // trimmed. The tooltip's first line is the label, falling back to package_code, then to "Top
    // up". With no amount and no currency, the amount is just "0".
    const Json reply = {{"purchases", Json::array({{{"created_at", ""}, {"glyph_amount", 1500}, {"fiat_amount", 1500},
                                                     {"fiat_currency", " RUB "}, {"payment_status", "credited"},
                                                     {"label", "1500 glyphs"}},
                                                    {{"fiat_amount", 99.90}, {"fiat_currency", "RUB"},
                                                     {"package_code", "pro"}, {"payment_status", "expired"}},
                                                    {{"payment_status", "failed"}},
                                                    42})}};
    const QList<PurchaseRow> rows = purchase_rows(reply);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].date, QStringLiteral("-"));
    EXPECT_EQ(rows[0].glyphs, QStringLiteral("1,500"));
    EXPECT_EQ(rows[0].amount, QStringLiteral("1,500 RUB"));
    EXPECT_EQ(rows[0].tooltip, QStringLiteral("1500 glyphs\nPayment confirmed and glyphs credited."));
    EXPECT_EQ(rows[1].amount, QStringLiteral("99.9 RUB"));
    EXPECT_EQ(rows[1].tooltip, QStringLiteral("pro\nPayment session expired."));
    EXPECT_EQ(rows[2].amount, QStringLiteral("0"));
    EXPECT_EQ(rows[2].tooltip, QStringLiteral("Top up\nPayment failed."));
}

} // namespace
