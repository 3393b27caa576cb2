/*
 * Tests the spellcheck dictionary layer with Enchant switched off, using small Hunspell pairs
 * written for each case. It covers locale code normalisation and the candidate codes tried for a
 * locale, reading word stems from a .dic file, and the word-list dictionary's checks and ranked
 * suggestions. The layer tests cover which files count as a pair, how the primary dictionary falls
 * back when en_US is absent, which pairs become extras and in what order, and the eight-code cache
 * of primaries. One test, skipped when the shipped dictionaries or Enchant are missing, checks
 * that Enchant applies the affix rules of the shipped pairs.
 */
#include "services/spellcheck/spellcheck_dictionaries.h"

#include "dictionary_folder.h"

#include <gtest/gtest.h>

namespace {

// Only the folder and the Enchant switch are set, and every other option keeps its default.
SpellcheckDictionaries::Options without_enchant(const QString& folder)
{
    return {.folder = folder, .use_enchant = false};
}

} // namespace

TEST(SpellcheckLocales, NormalisedCodesAndCandidates)
{
    struct Case {
        const char* locale;
        std::optional<QString> code;
        QStringList candidates;
    };
    // Normalising turns "-" into "_", lowercases the language and uppercases the rest, and blank
    // input gives no code. The candidates are the full code and then the bare language, listed
    // once when both are the same, as with "EN".
    const Case cases[] = {
        {"pt-br", QStringLiteral("pt_BR"), {QStringLiteral("pt_BR"), QStringLiteral("pt")}},
        {"EN", QStringLiteral("en"), {QStringLiteral("en")}},
        {"   ", std::nullopt, {}},
        // Every "-" becomes "_"; an encoding suffix otherwise stays as it is.
        {"en_US.UTF-8", QStringLiteral("en_US.UTF_8"), {QStringLiteral("en_US.UTF_8"), QStringLiteral("en")}},
        {"de_DE_frami", QStringLiteral("de_DE_FRAMI"), {QStringLiteral("de_DE_FRAMI"), QStringLiteral("de")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_locale_code(QString::fromLatin1(c.locale)), c.code) << c.locale;
        EXPECT_EQ(candidate_locale_codes(QString::fromLatin1(c.locale)), c.candidates) << c.locale;
    }
}

TEST(SpellcheckWordList, ReadsStemsOfADicFile)
{
    DictionaryFolder folder;
    // The leading count line is skipped, the "/S" affix flags are cut from the stem, and words are
    // trimmed and lowercased. The blank line is ignored and the repeated "hello" is kept only
    // once.
    folder.add(QStringLiteral("en_US"), "3\nhello/S\n  World  \n\nhello\n");
    EXPECT_EQ(read_dictionary_words(folder.dir.filePath(QStringLiteral("en_US.dic"))),
              (QStringList{QStringLiteral("hello"), QStringLiteral("world")}));
    EXPECT_TRUE(read_dictionary_words(folder.dir.filePath(QStringLiteral("missing.dic"))).isEmpty());

    WordListDictionary dict(QStringLiteral("en_US"), {QStringLiteral("hello"), QStringLiteral("world")});
    // Case does not matter to check, but only words that are listed pass.
    EXPECT_TRUE(dict.check(QStringLiteral("Hello")));
    EXPECT_FALSE(dict.check(QStringLiteral("hellos"))) << "affixes are not applied";
}

TEST(SpellcheckWordList, SuggestsCloseMatchesBestFirst)
{
    WordListDictionary dict(QStringLiteral("x"), {QStringLiteral("hello"), QStringLiteral("help"),
                                                 QStringLiteral("hollow")});
    // "help" scores 2×3/8 = 0.75 against "helo" and comes after "hello", while "hollow" at 0.6 is
    // left out.
    EXPECT_EQ(dict.suggest(QStringLiteral("helo")), (QStringList{QStringLiteral("hello"), QStringLiteral("help")}));
    // The expected ratios fit twice the characters the words share in order, divided by their
    // summed lengths: 2×4/(5+4) here and 2×3/(6+4) below.
    EXPECT_DOUBLE_EQ(word_similarity(QStringLiteral("hello"), QStringLiteral("helo")), 8.0 / 9.0);
    EXPECT_DOUBLE_EQ(word_similarity(QStringLiteral("hollow"), QStringLiteral("helo")), 0.6);
    // Equal ratios: the word later in character order first.
    WordListDictionary ties(QStringLiteral("x"), {QStringLiteral("bat"), QStringLiteral("cat")});
    // "bat" and "cat" each share "at" with the input, so both score 2×2/5 = 0.8 and only the tie
    // rule orders them.
    EXPECT_EQ(ties.suggest(QStringLiteral("at")), (QStringList{QStringLiteral("cat"), QStringLiteral("bat")}));
}

TEST(SpellcheckDictionaryLayer, LocalPairsPrimaryAndExtras)
{
    struct Case {
        const char* name;
        std::function<void(DictionaryFolder&)> fill;
        QStringList available;
        const char* primary_knows;  // empty: no primary at all
        QStringList extras;
    };
    // Available codes come back in name order, so de_DE_frami comes before en_US although it was
    // written second. A .dic file without its .aff is not a pair, either as an available code or
    // as the fallback primary.
    const Case cases[] = {
        {"only complete pairs count",
         [](DictionaryFolder& f) {
             f.add(QStringLiteral("ru_RU"), "привет\n");
             f.add(QStringLiteral("de_DE"), "hallo\n", false);
         },
         {QStringLiteral("ru_RU")}, "привет", {QStringLiteral("ru_RU")}},
        {"no en_US anywhere: the first local pair",
         [](DictionaryFolder& f) { f.add(QStringLiteral("de_DE"), "hallo\n"); },
         {QStringLiteral("de_DE")}, "hallo", {QStringLiteral("de_DE")}},
        {"en_US is never an extra",
         [](DictionaryFolder& f) {
             f.add(QStringLiteral("en_US"), "hello\n");
             f.add(QStringLiteral("ru_RU"), "привет\n");
         },
         {QStringLiteral("en_US"), QStringLiteral("ru_RU")}, "hello", {QStringLiteral("ru_RU")}},
        {"a pair not in normalised form is not an extra",
         [](DictionaryFolder& f) {
             f.add(QStringLiteral("en_US"), "hello\n");
             f.add(QStringLiteral("de_DE_frami"), "hallo\n");
         },
         {QStringLiteral("de_DE_frami"), QStringLiteral("en_US")}, "hello", {}},
        {"nothing at all", [](DictionaryFolder&) {}, {}, "", {}},
    };
    for (const Case& c : cases) {
        DictionaryFolder folder;
        c.fill(folder);
        SpellcheckDictionaries layer(without_enchant(folder.path()));
        EXPECT_EQ(layer.available_local_dictionary_codes(), c.available) << c.name;
        const auto primary = layer.load_primary(QStringLiteral("en_US"));
        // An empty primary_knows marks the case where no dictionary can load, so the primary must
        // be null.
        if (*c.primary_knows == '\0') {
            EXPECT_EQ(primary, nullptr) << c.name;
        } else {
            ASSERT_NE(primary, nullptr) << c.name;
            EXPECT_TRUE(primary->check(QString::fromUtf8(c.primary_knows))) << c.name;
        }
        QStringList extras;
        // With no interface locale and no system locales, every normalised pair except en_US
        // becomes an extra, even one that already serves as the primary.
        for (const auto& extra : layer.load_additional({}, {})) {
            extras << extra.first;
        }
        EXPECT_EQ(extras, c.extras) << c.name;
    }
}

TEST(SpellcheckDictionaryLayer, InterfaceLocaleComesFirst)
{
    DictionaryFolder folder;
    folder.add(QStringLiteral("en_US"), "hello\n");
    folder.add(QStringLiteral("ru_RU"), "привет\n");
    folder.add(QStringLiteral("ru"), "мир\n");
    folder.add(QStringLiteral("de_DE"), "hallo\n");
    SpellcheckDictionaries layer(without_enchant(folder.path()));
    QStringList codes;
    // "ru-ru" puts ru_RU and then ru first. The system locale's candidates, en_US.UTF_8 and en,
    // add nothing, because en_US is never an extra and en is absent. de_DE follows after them.
    for (const auto& extra : layer.load_additional(QStringLiteral("ru-ru"), {QStringLiteral("en_US.UTF-8")})) {
        codes << extra.first;
    }
    EXPECT_EQ(codes, (QStringList{QStringLiteral("ru_RU"), QStringLiteral("ru"), QStringLiteral("de_DE")}));
}

TEST(SpellcheckDictionaryLayer, PrimaryCacheKeepsEightCodes)
{
    DictionaryFolder folder;
    // Nine codes, one more than the cache holds.
    for (int i = 0; i < 9; ++i) {
        folder.add(QStringLiteral("x%1").arg(i), "word\n");
    }
    SpellcheckDictionaries layer(without_enchant(folder.path()));
    const auto first = layer.load_primary(QStringLiteral("x0"));
    EXPECT_EQ(layer.load_primary(QStringLiteral("x0")), first) << "a cached code is not read again";
    // After x1 to x8 are loaded, x0 is the least recently used of nine codes, so the eighth new
    // code pushes it out.
    for (int i = 1; i < 9; ++i) {
        layer.load_primary(QStringLiteral("x%1").arg(i));
    }
    EXPECT_NE(layer.load_primary(QStringLiteral("x0")), first) << "the least recently used code was dropped";
}

TEST(SpellcheckDictionaryLayer, EnchantKeepsTheAffixRulesOfTheShippedPair)
{
    const QString shipped = QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets/dictionaries");
    if (!QFile::exists(shipped + QStringLiteral("/en_US.aff"))) {
        GTEST_SKIP() << "install-deps has not copied the dictionaries";
    }
    QTemporaryDir config;
    // Unset so that the layer uses the config folder given in its options.
    qunsetenv("ENCHANT_CONFIG_DIR");
    SpellcheckDictionaries layer({.folder = shipped, .enchant_config_folder = config.path()});
    if (!layer.enchant_available()) {
        GTEST_SKIP() << "built without Enchant";
    }
    // Enchant reads pairs from its own config folder, so the layer copies the shipped pair into
    // that folder's hunspell subfolder.
    EXPECT_TRUE(QFile::exists(config.path() + QStringLiteral("/hunspell/en_US.dic")));
    const auto primary = layer.load_primary(QStringLiteral("en_US"));
    ASSERT_NE(primary, nullptr);
    // Unlike the word list, Enchant applies the affix file, so the suffixed "hellos" passes.
    EXPECT_TRUE(primary->check(QStringLiteral("hellos")));
    EXPECT_FALSE(primary->check(QStringLiteral("helo")));
    EXPECT_TRUE(primary->suggest(QStringLiteral("helo")).contains(QStringLiteral("hello")));
    const auto russian = layer.try_load_optional(QStringLiteral("ru_RU"));
    ASSERT_NE(russian, nullptr);
    // This inflected Russian form passes only through the shipped affix rules.
    EXPECT_TRUE(russian->check(QStringLiteral("домами")));
}
