// The plural rules of catalogue headers: the forms they pick for counts,
// and headers that give no usable rule.
#include "utils/plural_rule.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

const char16_t kRussian[] =
    u"n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2";

TEST(PluralRule, PicksTheFormOfEachCount)
{
    struct Case {
        const char16_t* rule;
        int forms;
        std::vector<std::pair<std::uint64_t, int>> counts;
    };
    const Case cases[] = {
        {u"n != 1", 2, {{0, 1}, {1, 0}, {2, 1}, {21, 1}}},
        {kRussian, 3, {{0, 2}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {11, 2}, {12, 2}, {14, 2}, {21, 0}, {22, 1}, {25, 2},
                       {101, 0}, {111, 2}, {1000001, 0}}},
        {u"(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2", 3, {{1, 0}, {3, 1}, {5, 2}}},  // Czech
        {u"n>1", 2, {{0, 0}, {1, 0}, {2, 1}}},                                    // French
        {u"0", 1, {{0, 0}, {7, 0}}},                                              // Japanese
        {u"!(n == 1)", 2, {{1, 0}, {2, 1}}},
        // A rule that picks a form the catalogue does not have, or divides
        // by zero, takes the first.
        {u"n + 5", 2, {{0, 0}, {3, 0}}},
        {u"n / (n - n)", 2, {{3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.rule).toStdString());
        const std::optional<PluralRule> rule = PluralRule::parse(QStringView(c.rule), c.forms);
        ASSERT_TRUE(rule.has_value());
        for (const auto& [count, form] : c.counts) {
            EXPECT_EQ(rule->form_for(count), form) << count;
        }
    }
    EXPECT_EQ(PluralRule().form_for(1), 0);
    EXPECT_EQ(PluralRule().form_for(3), 1);
}

TEST(PluralRule, MalformedRulesAndHeadersGiveNone)
{
    for (const char16_t* bad : {u"", u"n %", u"(n == 1", u"n == 1 ? 0", u"n == 1 ? 0 : ", u"x", u"n == 1)", u"n ==== 1"}) {
        EXPECT_FALSE(PluralRule::parse(QStringView(bad), 2).has_value()) << QString::fromUtf16(bad).toStdString();
    }
    // Nesting past any real rule's depth is refused, not recursed into.
    const QString deep = QString(10000, u'(') + u'n' + QString(10000, u')');
    EXPECT_FALSE(PluralRule::parse(deep, 2).has_value());
    EXPECT_FALSE(PluralRule::parse(u"n != 1", 0).has_value());

    const std::optional<PluralRule> russian = PluralRule::from_header(
        QStringLiteral("Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=3; plural=(")
        + QString::fromUtf16(kRussian) + QStringLiteral(");\n"));
    ASSERT_TRUE(russian.has_value());
    EXPECT_EQ(russian->forms(), 3);
    EXPECT_EQ(russian->form_for(23), 1);
    EXPECT_FALSE(PluralRule::from_header(u"Content-Type: text/plain; charset=UTF-8\n").has_value());
    EXPECT_FALSE(PluralRule::from_header(u"Plural-Forms: nplurals=2; plural=n !;\n").has_value());
}

} // namespace
