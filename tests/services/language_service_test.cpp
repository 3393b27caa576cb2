/*
 * Tests LanguageService by replacing its hooks with lambdas over fixture fields: the saved
 * language, the system locale, a temporary locales folder, the catalogue switch, the restart
 * confirmation and the restart itself. Each test sets those fields, calls the static service
 * functions, then checks the returned codes, the recorded saves, catalogue and restarts, and the
 * application's layout direction. The hooks and the layout direction are process-wide, so TearDown
 * puts back the default hooks and left-to-right direction for the tests that follow.
 */
#include "services/language_service.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Locale folders in a temporary assets/locales, a saved language and a system
// locale the test chooses, and a recorded restart.
class LanguageServiceTest : public ::testing::Test {
protected:
    // The lambdas capture this, so they read fields the test changes between calls;
    // restart_needs_confirmation is off, so setLanguage goes through to the restart hook in the
    // fixture's tests.
    void SetUp() override
    {
        LanguageService::Hooks hooks = LanguageService::default_hooks();
        hooks.saved_language = [this] { return saved_; };
        hooks.save_language = [this](const QString& code) {
            saved_ = code;
            ++saves_;
        };
        hooks.system_locale_name = [this] { return system_; };
        hooks.locales_folder = [this] { return locales_; };
        hooks.switch_catalogue = [this](const QString& code) { catalogue_ = code; };
        hooks.confirm_restart = [this](QObject*) { return confirm_; };
        hooks.restart = [this] { ++restarts_; };
        hooks.restart_needs_confirmation = false;
        LanguageService::set_hooks(hooks);
    }
    // Both the hooks and the layout direction outlive the fixture, so they are put back here for
    // the next test.
    void TearDown() override
    {
        LanguageService::set_hooks(LanguageService::default_hooks());
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
    // A fresh locales folder holding `names`.
    template <typename Names>
    void folders(const Names& names)
    {
        // Each call makes a new numbered folder, locales1, locales2 and so on, instead of emptying
        // the old one, so a loop case never sees subfolders from the case before it.
        locales_ = dir_.filePath(QStringLiteral("locales%1").arg(++folder_count_));
        QDir().mkpath(locales_);
        // Each name becomes a subfolder; the service's installed languages are read from these
        // folders.
        for (const char* name : names) {
            QDir(locales_).mkpath(QString::fromUtf8(name));
        }
    }
    // Needed because a braced list such as folders({"en_US"}) cannot deduce the template parameter
    // on its own.
    void folders(std::initializer_list<const char*> names) { folders<std::initializer_list<const char*>>(names); }

    QTemporaryDir dir_;
    QString locales_;
    int folder_count_ = 0;
    QString saved_;
    QString system_ = QStringLiteral("en_US");
    QString catalogue_;
    bool confirm_ = true;
    int saves_ = 0;
    int restarts_ = 0;
};

} // namespace

TEST_F(LanguageServiceTest, CurrentLocaleResolution)
{
    struct Case {
        const char* name;
        std::vector<const char*> folders;
        const char* saved;
        const char* system;
        const char* expected;
    };
    // Traced: saved "ru" matches folder ru_RU by prefix; system "fr-CA" reaches fr_FR; with no
    // match the answer is en_US even without its folder; saved ja_JP is not installed, so system
    // "ru" gives ru_RU.
    const std::vector<Case> cases = {
        {"saved prefix picks its folder", {"en_US", "ru_RU"}, "ru", "en_US", "ru_RU"},
        {"system locale with a dash", {"en_US", "fr_FR"}, "", "fr-CA", "fr_FR"},
        {"nothing matches: en_US without a folder", {"ru_RU"}, "", "de_DE", "en_US"},
        {"other letter case resolves by prefix", {"de_DE", "en_US"}, "EN_us", "de_DE", "en_US"},
        {"exact saved code", {"en_US", "es_ES", "es_MX"}, "es_MX", "en_US", "es_MX"},
        {"saved code not installed falls to the system", {"en_US", "ru_RU"}, "ja_JP", "ru", "ru_RU"},
    };
    // Every case overwrites folders, saved and system, and the case name is streamed so a failure
    // names its case.
    for (const Case& c : cases) {
        folders(c.folders);
        saved_ = QString::fromUtf8(c.saved);
        system_ = QString::fromUtf8(c.system);
        EXPECT_EQ(LanguageService::currentLocale(), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(LanguageServiceRules, NormalisedSystemLocale)
{
    // Dash becomes underscore, empty or "_" falls back to en_US, the language is lower-cased and
    // the second part upper-cased, only two parts are kept ("zh_hans_cn" gives "zh_HANS") and
    // spaces around are trimmed.
    const std::pair<const char*, const char*> cases[] = {
        {"fr-CA", "fr_CA"}, {"", "en_US"}, {"_", "en_US"}, {"DE", "de"},
        {"zh_hans_cn", "zh_HANS"}, {"  pt_br ", "pt_BR"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(LanguageService::normalize_system_locale(QString::fromUtf8(input)), QString::fromUtf8(expected))
            << input;
    }
}

TEST_F(LanguageServiceTest, NamesAndDirection)
{
    folders({"ar_EG", "en_US", "pt_BR"});
    // Expected in folder-name order; pt_BR has no native name here, so its display text is the
    // bare language code "pt".
    const QList<LanguageOption> options = LanguageService::getListLanguages();
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0], (LanguageOption{QStringLiteral("ar_EG"), QStringLiteral("العربية")}));
    EXPECT_EQ(options[1], (LanguageOption{QStringLiteral("en_US"), QStringLiteral("English")}));
    EXPECT_EQ(options[2], (LanguageOption{QStringLiteral("pt_BR"), QStringLiteral("pt")}));

    saved_ = QStringLiteral("pt_BR");
    EXPECT_EQ(LanguageService::currentLanguage(), QStringLiteral("pt"));

    saved_ = QStringLiteral("ar_EG");
    // initService applies the saved locale: the catalogue hook gets ar_EG and Arabic turns the
    // layout right-to-left.
    LanguageService::initService();
    EXPECT_EQ(catalogue_, QStringLiteral("ar_EG"));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);

    // A bare language code works as well as a full locale: "he" also gives right-to-left.
    LanguageService::applyLayoutDirection(QStringLiteral("he"));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    LanguageService::applyLayoutDirection(QStringLiteral("en_US"));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

TEST_F(LanguageServiceTest, ChangingTheLanguageSavesSwitchesAndRestarts)
{
    folders({"en_US", "ru_RU"});
    saved_ = QStringLiteral("en_US");

    // No change and no save or restart when the code equals the current one or has no installed
    // folder.
    EXPECT_FALSE(LanguageService::setLanguage({QStringLiteral("en_US"), QStringLiteral("English")}));
    EXPECT_FALSE(LanguageService::setLanguage({QStringLiteral("ja_JP"), QStringLiteral("ja")}));
    EXPECT_EQ(saves_, 0);
    EXPECT_EQ(restarts_, 0);

    // The short code "ru" is resolved to the installed ru_RU before saving, switching the
    // catalogue and restarting.
    EXPECT_TRUE(LanguageService::setLanguage({QStringLiteral("ru"), QStringLiteral("Русский")}));
    EXPECT_EQ(saved_, QStringLiteral("ru_RU"));
    EXPECT_EQ(catalogue_, QStringLiteral("ru_RU"));
    EXPECT_EQ(restarts_, 1);
}

TEST_F(LanguageServiceTest, DeclinedRestartKeepsTheRunningLanguage)
{
    folders({"en_US", "ar_EG"});
    saved_ = QStringLiteral("en_US");
    catalogue_ = QStringLiteral("en_US");
    // Hooks are rebuilt here so confirmation is required and always declined, and saves are not
    // counted.
    LanguageService::Hooks hooks = LanguageService::default_hooks();
    hooks.saved_language = [this] { return saved_; };
    hooks.save_language = [this](const QString& code) { saved_ = code; };
    hooks.system_locale_name = [] { return QStringLiteral("en_US"); };
    hooks.locales_folder = [this] { return locales_; };
    hooks.switch_catalogue = [this](const QString& code) { catalogue_ = code; };
    hooks.confirm_restart = [](QObject*) { return false; };
    hooks.restart = [this] { ++restarts_; };
    hooks.restart_needs_confirmation = true;
    LanguageService::set_hooks(hooks);

    // setLanguage still reports a change: the new code is saved, so currentLocale reads ar_EG, but
    // the running catalogue, the left-to-right layout and the restart count stay as they were.
    EXPECT_TRUE(LanguageService::setLanguage({QStringLiteral("ar_EG"), QStringLiteral("العربية")}));
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(LanguageService::currentLocale(), QStringLiteral("ar_EG"));
    EXPECT_EQ(catalogue_, QStringLiteral("en_US"));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}
