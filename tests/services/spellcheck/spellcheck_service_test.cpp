/*
 * Tests SpellcheckService against a word-list layer with a single en_US pair and a project config
 * that writes project_info.json into the scoped source folder. The service checks words trimmed
 * and lowercased through a cache. It keeps custom words per project, saves them at once and
 * announces changes by signals, and keeps session ignores per project and for no project. Further
 * cases cover suggestions that copy the word's case, finding the misspelt words of a text, the
 * per-project enabled setting with the app setting as fallback, running with no dictionary, and
 * the engine hooks that reach whichever service is current.
 */
#include "services/spellcheck/spellcheck_service.h"

#include "core/message_handler/engine_services.h"
#include "services/settings_manager.h"
#include "support/scoped_user_folders.h"

#include "dictionary_folder.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

const QString kProject = QStringLiteral("p1");

class SpellcheckServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The config must write to its default path, which the scoped folders redirect, so that
        // saved_file can find the file. Settings are reset so the app setting starts with
        // spellcheck off.
        ProjectsConfigModel::set_path(ProjectsConfigModel::default_path());
        SettingsManager::reset_instance();
        // The leading 4 is the word count line, which the reader skips.
        dictionaries.add(QStringLiteral("en_US"), "4\nhello\nhelp\nworld\nhollow\n");
        layer = std::make_unique<SpellcheckDictionaries>(
            SpellcheckDictionaries::Options{.folder = dictionaries.path(), .use_enchant = false});
        service = make_service(layer.get());
    }
    void TearDown() override { SettingsManager::reset_instance(); }

    // There is no interface or system locale, so only the en_US primary is loaded.
    std::unique_ptr<SpellcheckService> make_service(SpellcheckDictionaries* source)
    {
        return std::make_unique<SpellcheckService>(
            nullptr, &config,
            SpellcheckService::DictionarySource{.layer = source, .ui_locale = [] { return QString(); },
                                                .system_locales = [] { return QStringList(); }});
    }

    QByteArray saved_file() const
    {
        QFile file(folders.source() + QStringLiteral("/project_info.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first so it outlives every member below. service is declared after layer, so it is
    // destroyed before the layer it points to.
    ScopedUserFolders folders;
    DictionaryFolder dictionaries;
    ProjectsConfigModel config;
    std::unique_ptr<SpellcheckDictionaries> layer;
    std::unique_ptr<SpellcheckService> service;
};

} // namespace

TEST_F(SpellcheckServiceTest, WordsAreCheckedTrimmedAndLowerCased)
{
    EXPECT_TRUE(service->check_word(QStringLiteral("  HELLO "), kProject));
    EXPECT_FALSE(service->check_word(QStringLiteral("Foo"), kProject));
    // A word that is empty after trimming counts as correct.
    EXPECT_TRUE(service->check_word(QStringLiteral("   "), kProject));
    EXPECT_EQ(service->dictionary_namespace(), QStringLiteral("en_US"));

    QSignalSpy added(service.get(), &SpellcheckService::customWordAdded);
    EXPECT_TRUE(service->add_custom_word(kProject, QStringLiteral("Foo")));
    EXPECT_EQ(added.value(0).value(0).toString(), QStringLiteral("foo"));
    // "Foo" was cached as wrong by the check above, so adding it must drop that cache entry.
    EXPECT_TRUE(service->check_word(QStringLiteral("FOO"), kProject)) << "the cached false is gone";
    EXPECT_FALSE(service->add_custom_word(kProject, QStringLiteral("foo"))) << "already listed";
    EXPECT_FALSE(service->check_word(QStringLiteral("foo"), QStringLiteral("p2"))) << "custom words are per project";
    EXPECT_TRUE(saved_file().contains("\"foo\"")) << "saved at once";

    QSignalSpy removed(service.get(), &SpellcheckService::customWordRemoved);
    EXPECT_TRUE(service->remove_custom_word(kProject, QStringLiteral(" FOO ")));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(service->check_word(QStringLiteral("foo"), kProject));
    EXPECT_FALSE(service->remove_custom_word(kProject, QStringLiteral("foo")));
}

TEST_F(SpellcheckServiceTest, CustomWordLimitsAndReplacement)
{
    QStringList many;
    for (int i = 0; i < 1200; ++i) {
        many << QStringLiteral("w%1").arg(i);
    }
    service->update_custom_words(kProject, many);
    // Setting the list keeps only its first 1000 words, and an add beyond that limit is refused.
    EXPECT_EQ(service->get_custom_words(kProject), many.mid(0, 1000));
    EXPECT_FALSE(service->add_custom_word(kProject, QStringLiteral("one-more")));

    // Empty words are dropped and the rest are trimmed and lowercased, but duplicates are kept as
    // given.
    service->update_custom_words(kProject, {QStringLiteral("Foo"), QString(), QStringLiteral(" bar "),
                                            QStringLiteral("foo")});
    EXPECT_EQ(service->get_custom_words(kProject),
              (QStringList{QStringLiteral("foo"), QStringLiteral("bar"), QStringLiteral("foo")}));
    // An empty project id has no custom words and accepts none.
    EXPECT_TRUE(service->get_custom_words({}).isEmpty());
    EXPECT_FALSE(service->add_custom_word({}, QStringLiteral("x")));
}

TEST_F(SpellcheckServiceTest, SessionIgnoresBelongToTheirProject)
{
    service->check_word(QStringLiteral("wrld"), QStringLiteral("a"));  // cached false first
    service->ignore_for_session(QStringLiteral("Wrld"), QStringLiteral("a"));
    EXPECT_TRUE(service->check_word(QStringLiteral("wrld"), QStringLiteral("a")));
    EXPECT_FALSE(service->check_word(QStringLiteral("wrld"), QStringLiteral("b")));
    EXPECT_FALSE(service->check_word(QStringLiteral("wrld"), {}));
    // An ignore given without a project goes into a list of its own. The reset for project "a"
    // leaves that list alone, and only the reset with no argument clears it.
    service->ignore_for_session(QStringLiteral("wrld"));
    EXPECT_TRUE(service->check_word(QStringLiteral("wrld"), {}));
    service->reset_session_ignores(QStringLiteral("a"));
    EXPECT_FALSE(service->check_word(QStringLiteral("wrld"), QStringLiteral("a")));
    EXPECT_TRUE(service->check_word(QStringLiteral("wrld"), {}));
    service->reset_session_ignores();
    EXPECT_FALSE(service->check_word(QStringLiteral("wrld"), {}));
}

TEST_F(SpellcheckServiceTest, SuggestionsAndMisspeltWords)
{
    const QStringList all = service->suggestions(QStringLiteral("helo"));
    EXPECT_EQ(all, (QStringList{QStringLiteral("hello"), QStringLiteral("help")}));
    // The second argument caps the count by cutting the same ranked list.
    EXPECT_EQ(service->suggestions(QStringLiteral("helo"), 1), all.mid(0, 1));
    EXPECT_TRUE(service->suggestions(QStringLiteral(" ")).isEmpty());

    // The text is split at punctuation and "Hello" passes whatever its case. "wrld" is listed once
    // although it appears twice.
    QStringList misspelt = service->get_misspelled_words(QStringLiteral("Hello, wrld! (world) wrld."), kProject);
    EXPECT_EQ(misspelt, QStringList{QStringLiteral("wrld")});
}

// The replacement keeps the capitals of the word it replaces: a first
// capital, or all of them.
TEST_F(SpellcheckServiceTest, SuggestionsKeepTheCasePatternOfTheWord)
{
    struct Case {
        const char* word;
        QStringList expected;
    };
    // The rule these cases fit: all capitals give all capitals, otherwise a capital first letter
    // gives a capital first letter, otherwise the result is lowercase. Surrounding spaces are
    // ignored.
    const Case cases[] = {
        {"helo", {"hello", "help"}},
        {"Helo", {"Hello", "Help"}},
        {"HELO", {"HELLO", "HELP"}},
        {" Helo ", {"Hello", "Help"}},
        {"hELO", {"hello", "help"}},
        {"HeLo", {"Hello", "Help"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service->suggestions(QString::fromLatin1(c.word)), c.expected) << c.word;
    }
    // The cap applies first and the case is copied onto what remains.
    EXPECT_EQ(service->suggestions(QStringLiteral("HELO"), 1), QStringList{QStringLiteral("HELLO")});
}

TEST_F(SpellcheckServiceTest, ChecksCacheIsEmptiedWholeWhenFull)
{
    // Fills the cache to exactly its limit with distinct words.
    for (int i = 0; i < SpellcheckService::_MAX_CACHE_SIZE; ++i) {
        service->check_word(QStringLiteral("w%1").arg(i), kProject);
    }
    EXPECT_EQ(service->check_cache_size(), SpellcheckService::_MAX_CACHE_SIZE);
    // At the limit, a new check empties the whole cache instead of dropping one entry, leaving
    // only the new word.
    service->check_word(QStringLiteral("one-more"), kProject);
    EXPECT_EQ(service->check_cache_size(), 1);
}

TEST_F(SpellcheckServiceTest, EnabledPerProjectElseTheAppSetting)
{
    EXPECT_FALSE(service->is_enabled(kProject)) << "the app setting is off by default";
    SettingsManager::instance().app_settings.set_enable_spellcheck(true);
    EXPECT_TRUE(service->is_enabled(kProject));
    service->set_enabled(kProject, false);
    EXPECT_FALSE(service->is_enabled(kProject));
    // A project without a setting of its own follows the app setting, and an empty id is never
    // enabled.
    EXPECT_TRUE(service->is_enabled(QStringLiteral("other")));
    EXPECT_FALSE(service->is_enabled({}));

    // A project the service met first gets an entry, written with the next save.
    ASSERT_TRUE(config.projects.contains(QStringLiteral("other")));
    // New entries take the config's defaults, and shell_show_console set to true is one of them.
    EXPECT_EQ(config.projects[QStringLiteral("other")].shell_show_console, true);
    service->set_enabled(kProject, true);
    // The entry for "other" reaches the file only with the save that set_enabled triggers.
    EXPECT_TRUE(saved_file().contains("\"other\""));
}

TEST_F(SpellcheckServiceTest, WithoutADictionaryEveryWordPasses)
{
    DictionaryFolder empty;
    SpellcheckDictionaries nothing({.folder = empty.path(), .use_enchant = false});
    auto bare = make_service(&nothing);
    SettingsManager::instance().app_settings.set_enable_spellcheck(true);
    // With no dictionary, the service reports itself disabled and flags no word.
    EXPECT_FALSE(bare->is_enabled(kProject));
    EXPECT_TRUE(bare->check_word(QStringLiteral("wrld"), kProject));
    EXPECT_TRUE(bare->suggestions(QStringLiteral("wrld")).isEmpty());
    EXPECT_TRUE(bare->get_misspelled_words(QStringLiteral("wrld"), kProject).isEmpty());
}

TEST_F(SpellcheckServiceTest, TheEngineHandsItsWordsToTheCurrentService)
{
    // The hooks are not bound to this service: they forward each call to whichever service is
    // alive at that moment.
    const auto hooks = EngineServices::defaults().spellcheck;
    ASSERT_NE(hooks, nullptr);
    EXPECT_FALSE(hooks->check_word(QStringLiteral("wrld"), kProject));
    // Words given through the hooks are lowercased, just as when they are set on the service
    // directly.
    hooks->update_custom_words(kProject, {QStringLiteral("Wrld")});
    EXPECT_EQ(service->get_custom_words(kProject), QStringList{QStringLiteral("wrld")});
    service.reset();
    EXPECT_TRUE(hooks->check_word(QStringLiteral("wrld"), kProject)) << "no service: every word passes";
}
