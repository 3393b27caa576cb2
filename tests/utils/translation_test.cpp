/*
 * Checks translation lookup end to end. Fixture tests build catalogues with gettext's msgfmt
 * inside a temporary source root, switch the i18n language, and compare what _() and _n() return
 * and what the log records. Other tests check format_named on its own, that the checked-in
 * catalogues match their .po sources, and that the Russian catalogue covers every id and keeps
 * placeholders and accelerators. Tests needing msgfmt or xgettext skip when the tool is missing.
 */
#include "support/scoped_user_folders.h"
#include "utils/i18n.h"
#include "utils/logger.h"
#include "utils/translation.h"
#include "utils/translation_plural.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Compiles `po_body` with msgfmt into <source root>/assets/locales/<locale>/app.mo.
void install_catalogue(const ScopedUserFolders& folders, const QString& locale, const QByteArray& po_body)
{
    // Because the helper returns void, a failing ASSERT here returns only from the helper, and the
    // calling test continues with whatever catalogue exists.
    const QString folder = folders.source() + QStringLiteral("/assets/locales/") + locale;
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile po(folder + QStringLiteral("/app.po"));
    ASSERT_TRUE(po.open(QIODevice::WriteOnly));
    // The empty msgid entry declares UTF-8, without which msgfmt rejects non-ASCII translations in
    // the body.
    po.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + po_body);
    po.close();
    QProcess msgfmt;
    msgfmt.start(QStringLiteral("msgfmt"), {QStringLiteral("-o"), folder + QStringLiteral("/app.mo"), po.fileName()});
    ASSERT_TRUE(msgfmt.waitForFinished(30000));
    ASSERT_EQ(msgfmt.exitCode(), 0) << msgfmt.readAllStandardError().toStdString();
}

// Returns an empty string when the log file is missing, so contains() checks then fail rather than
// crash.
QString log_text()
{
    QFile file(get_log_file_path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Skips every test when msgfmt is absent. It resets the global logger before and after each test,
// so log_text sees only that test's messages.
class TranslationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("msgfmt")).isEmpty()) {
            GTEST_SKIP() << "msgfmt (gettext) is not installed";
        }
        GlobalLogger::reset_for_tests();
    }
    void TearDown() override
    {
        // The language goes back to en_US because i18n is process-wide, and a language left set
        // would change later tests' lookups.
        i18n().set_language(QStringLiteral("en_US"));
        GlobalLogger::reset_for_tests();
    }
    ScopedUserFolders folders_;
};

} // namespace

TEST_F(TranslationTest, CatalogueTextsFromMsgfmt)
{
    install_catalogue(folders_, QStringLiteral("fr_FR"),
                      "msgid \"Settings\"\nmsgstr \"Paramètres\"\n\n"
                      "msgid \"{count} file\"\nmsgid_plural \"{count} files\"\n"
                      "msgstr[0] \"{count} fichier\"\nmsgstr[1] \"{count} fichiers\"\n\n"
                      "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"Ouvrir (menu)\"\n\n"
                      "msgid \"Hello {name}\"\nmsgstr \"Bonjour {name}\"\n");
    i18n().set_language(QStringLiteral("fr_FR"));
    EXPECT_EQ(i18n().current_locale(), QStringLiteral("fr_FR"));
    EXPECT_EQ(_(QStringLiteral("Settings")), QStringLiteral("Paramètres"));
    // A plural entry looked up through _() gives its first form.
    EXPECT_EQ(_(QStringLiteral("{count} file")), QStringLiteral("{count} fichier"));
    // The entry "Open" exists only under the context "menu", so a lookup without a context falls
    // back to the id.
    EXPECT_EQ(_(QStringLiteral("Open")), QStringLiteral("Open"));  // only with a context
    EXPECT_EQ(_(QStringLiteral("Statistics")), QStringLiteral("Statistics"));
    // Placeholders are filled after translation.
    EXPECT_EQ(format_named(_(QStringLiteral("Hello {name}")), {{QStringLiteral("name"), QStringLiteral("Zoé")}}),
              QStringLiteral("Bonjour Zoé"));
}

TEST_F(TranslationTest, CountedTextsTakeTheFormOfTheCataloguesPluralRule)
{
    // Formats after choosing the form, so {count} is filled in whichever form was picked.
    const auto counted = [](qint64 count) {
        return format_named(_n("{count} scenario", "{count} scenarios", count),
                            {{QStringLiteral("count"), QString::number(count)}});
    };
    // Without an entry, English's own rule.
    EXPECT_EQ(counted(1), QStringLiteral("1 scenario"));
    EXPECT_EQ(counted(0), QStringLiteral("0 scenarios"));
    EXPECT_EQ(counted(21), QStringLiteral("21 scenarios"));

    // The header declares a three-form rule, which msgfmt stores and the lookup then uses instead
    // of English's two forms.
    const QByteArray header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                              "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && "
                              "n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n";
    const QByteArray entry = "msgid \"{count} scenario\"\nmsgid_plural \"{count} scenarios\"\n"
                             "msgstr[0] \"{count} сценарий\"\nmsgstr[1] \"{count} сценария\"\n"
                             "msgstr[2] \"{count} сценариев\"\n";
    const QString folder = folders_.source() + QStringLiteral("/assets/locales/uk_UA");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile po(folder + QStringLiteral("/app.po"));
    ASSERT_TRUE(po.open(QIODevice::WriteOnly));
    po.write(header + entry);
    po.close();
    QProcess msgfmt;
    msgfmt.start(QStringLiteral("msgfmt"), {QStringLiteral("-o"), folder + QStringLiteral("/app.mo"), po.fileName()});
    ASSERT_TRUE(msgfmt.waitForFinished(30000));
    ASSERT_EQ(msgfmt.exitCode(), 0) << msgfmt.readAllStandardError().toStdString();
    i18n().set_language(QStringLiteral("uk_UA"));
    // Traced through the rule: 21 ends in 1 and not in 11, so form 0; 22 ends in 2, so form 1; 0
    // and 11 take form 2; -3 takes the same form as 3.
    const std::pair<qint64, const char*> cases[] = {
        {1, "1 сценарий"}, {2, "2 сценария"}, {5, "5 сценариев"}, {11, "11 сценариев"},
        {21, "21 сценарий"}, {22, "22 сценария"}, {0, "0 сценариев"}, {-3, "-3 сценария"},
    };
    for (const auto& [count, expected] : cases) {
        EXPECT_EQ(counted(count), QString::fromUtf8(expected)) << count;
    }
    // A text with no plural entry keeps English's forms.
    EXPECT_EQ(_n("{count} file", "{count} files", 2), QStringLiteral("{count} files"));
}

TEST_F(TranslationTest, RussianTableAnswersWhereTheCatalogueGivesEnglishBack)
{
    // Loading fails because no catalogue exists, and that failure is logged twice: file not found,
    // then load failed.
    i18n().set_language(QStringLiteral("ru_RU"));  // no catalogue in this source root
    EXPECT_EQ(_(QStringLiteral("Statistics")), QStringLiteral("Статистика"));
    EXPECT_EQ(_(QStringLiteral("Notification")), QStringLiteral("Notification"));
    EXPECT_TRUE(log_text().contains(QStringLiteral("WARNING - I18n file not found: ")));
    EXPECT_TRUE(log_text().contains(QStringLiteral("WARNING - I18n load failed for ru_RU: ")));

    // "Apply" is translated to itself, so the built-in table answers for it, while the catalogue's
    // real translation of "Reset" wins over the table.
    install_catalogue(folders_, QStringLiteral("ru_RU"),
                      "msgid \"Apply\"\nmsgstr \"Apply\"\n\nmsgid \"Reset\"\nmsgstr \"Сбросить всё\"\n");
    i18n().set_language(QStringLiteral("ru_RU"));
    EXPECT_EQ(_(QStringLiteral("Apply")), QStringLiteral("Применить"));
    EXPECT_EQ(_(QStringLiteral("Reset")), QStringLiteral("Сбросить всё"));

    // Only the exact code "ru_RU" consults the table.
    i18n().set_language(QStringLiteral("ru"));
    EXPECT_EQ(_(QStringLiteral("Statistics")), QStringLiteral("Statistics"));
    // Pins the table's size, so adding or removing an entry means updating this number.
    EXPECT_EQ(ru_hotfix_translations().size(), 61);
}

TEST_F(TranslationTest, MalformedCatalogueLeavesEnglish)
{
    const QString folder = folders_.source() + QStringLiteral("/assets/locales/de_DE");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each malformed file is written in turn, and set_language is called again so that the file is
    // reloaded. Each load must fail and leave the English id.
    for (const QByteArray& bytes : {QByteArray("not a catalogue at all, but long enough"),
                                    // Right magic, tables pointing past the end.
                                    QByteArray::fromHex("de120495000000000100000000100000" "0010000000000000000000000000")}) {
        QFile mo(folder + QStringLiteral("/app.mo"));
        ASSERT_TRUE(mo.open(QIODevice::WriteOnly));
        mo.write(bytes);
        mo.close();
        i18n().set_language(QStringLiteral("de_DE"));
        EXPECT_EQ(_(QStringLiteral("Settings")), QStringLiteral("Settings"));
    }
    EXPECT_TRUE(log_text().contains(QStringLiteral("WARNING - I18n load failed for de_DE: ")));
}

// Rebuilds each checked-in .po into the temporary folder and compares parsed entries rather than
// bytes, so only differences in the texts themselves count.
TEST_F(TranslationTest, CheckedInCataloguesMatchTheirSources)
{
    for (const QString& locale : {QStringLiteral("en_US"), QStringLiteral("ru_RU")}) {
        const QString folder = QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets/locales/") + locale;
        QProcess msgfmt;
        const QString fresh = folders_.path(locale + QStringLiteral(".mo"));
        msgfmt.start(QStringLiteral("msgfmt"), {QStringLiteral("-o"), fresh, folder + QStringLiteral("/app.po")});
        ASSERT_TRUE(msgfmt.waitForFinished(30000));
        ASSERT_EQ(msgfmt.exitCode(), 0);
        QFile built(fresh);
        QFile checked_in(folder + QStringLiteral("/app.mo"));
        ASSERT_TRUE(built.open(QIODevice::ReadOnly) && checked_in.open(QIODevice::ReadOnly));
        EXPECT_EQ(MoCatalogue::parse(checked_in.readAll()).entries(), MoCatalogue::parse(built.readAll()).entries())
            << locale.toStdString() << ": run scripts/update-catalogues";
    }
}

TEST(FormatNamed, ValuesAreNeverExpandedAgain)
{
    struct Case {
        QString text;
        std::initializer_list<std::pair<QString, QString>> values;
        QString expected;
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    // Substitution is a single pass: inserted values are never scanned again, and unknown or
    // unclosed placeholders stay literal. In "{{a}}", the inner {a} becomes x and the outer braces
    // remain, giving "{x}".
    const Case cases[] = {
        {QStringLiteral("{a} and {b}"), {{a, QStringLiteral("{b}")}, {b, QStringLiteral("2")}},
         QStringLiteral("{b} and 2")},
        {QStringLiteral("{a}{a}"), {{a, QStringLiteral("{a}")}}, QStringLiteral("{a}{a}")},
        {QStringLiteral("{unknown} {a"), {{a, QStringLiteral("x")}}, QStringLiteral("{unknown} {a")},
        {QStringLiteral("{{a}}"), {{a, QStringLiteral("x")}}, QStringLiteral("{x}")},
        {QStringLiteral("no placeholders"), {}, QStringLiteral("no placeholders")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_named(c.text, c.values), c.expected) << c.text.toStdString();
    }
}

// Every text the sources pass to the translation function, directly or
// through a table marked for the catalogue, has a Russian translation.
TEST(RussianCatalogue, CoversEveryTextOfTheSources)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xgettext")).isEmpty()) {
        GTEST_SKIP() << "xgettext (gettext) is not installed";
    }
    QProcess check;
    // Merging stdout and stderr lets the failure message show everything the script printed.
    check.setProcessChannelMode(QProcess::MergedChannels);
    // The script run with --check exits non-zero when an id lacks a translation.
    check.start(QStringLiteral("bash"), {QStringLiteral(ZENTROVA_SOURCE_ROOT "/scripts/update-catalogues"),
                                         QStringLiteral("--check")});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString()
                                   << "translate these ids in assets/locales/<locale>/app.po "
                                      "(scripts/update-catalogues adds them)";
}

// A translation keeps what the code fills in or reads: the named
// placeholders, the positional ones and the keyboard accelerator.
TEST(RussianCatalogue, TranslationsKeepPlaceholdersAndAccelerators)
{
    QFile file(QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets/locales/ru_RU/app.mo"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const MoCatalogue catalogue = MoCatalogue::parse(file.readAll());
    // Matches named {name} placeholders, %(name)s, %digit and a single & accelerator. The
    // lookahead skips an & followed by another &.
    static const QRegularExpression marks(QStringLiteral(R"(\{[A-Za-z_]+\}|%\([a-z_]+\)s|%[0-9]|&(?!&))"));
    const auto marks_of = [](const QString& text) {
        QStringList found;
        // Doubled ampersands are removed first: the lookahead alone would still match the second &
        // of "&&" and count it as an accelerator.
        const QString without_literal_ampersands = QString(text).replace(QStringLiteral("&&"), QString());
        for (const QRegularExpressionMatch& match : marks.globalMatch(without_literal_ampersands)) {
            found << match.captured();
        }
        // Sorting lets a translation reorder its placeholders and still match the id.
        found.sort();
        return found;
    };
    for (auto it = catalogue.entries().begin(); it != catalogue.entries().end(); ++it) {
        if (it.key() == QStringLiteral("welcome_message")) {
            continue;  // an id that is no English text
        }
        EXPECT_EQ(marks_of(it.value()), marks_of(it.key())) << it.key().toStdString();
    }
    // More than 600 entries are required, so that a truncated or empty catalogue cannot pass the
    // loop above vacuously.
    EXPECT_GT(catalogue.size(), 600);
}
