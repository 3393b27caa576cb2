// The Russian catalogue as checked in, read where the program reads it: the
// texts that the program composes from codes, catalog labels and table
// entries read Russian, and the brand has one spelling.
#include "api/api_server_profiles.h"
#include "core/focus/focus_status.h"
#include "models/integration_records.h"
#include "models/project_member_role.h"
#include "services/update/update_manifest.h"
#include "support/qt_printers.h"
#include "support/scoped_user_folders.h"
#include "ui/formChat/chat_title_bar.h"
#include "utils/glyph_format.h"
#include "utils/i18n.h"
#include "utils/mo_catalogue.h"
#include "utils/translation.h"
#include "utils/translation_plural.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace ir = integration_records;

namespace {

// Points at the real checked-in Russian catalogue through a build-time source-root macro; the
// fixtures copy it instead of pointing the program at the source tree.
const QString kSourceCatalogue = QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets/locales/ru_RU/app.mo");

// Gives each test a fresh temporary source root holding a copy of the Russian catalogue and
// switches the language to ru_RU. TearDown switches back to en_US, because the i18n object is
// process-wide and the language would otherwise leak into later tests.
class RussianCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy goes to the same relative place under the temporary root that the program
        // reads, assets/locales/ru_RU/app.mo.
        const QString target = folders_.source() + QStringLiteral("/assets/locales/ru_RU/app.mo");
        QDir().mkpath(QFileInfo(target).path());
        // The copy must exist before set_language, which loads the catalogue at switch time.
        // QFile::copy refuses to overwrite, so this relies on the target folder being new for each
        // test.
        ASSERT_TRUE(QFile::copy(kSourceCatalogue, target));
        i18n().set_language(QStringLiteral("ru_RU"));
    }
    void TearDown() override { i18n().set_language(QStringLiteral("en_US")); }

    ScopedUserFolders folders_;
};

// Latin words other than the names that stay as they are.
QStringList english_words(const QString& text)
{
    // These Latin words are allowed to stay in Russian text. For example, environment_label_text
    // with "dev" and an http URL may show DEV and http, but nothing else Latin.
    static const QStringList kKept{QStringLiteral("DEV"), QStringLiteral("HTTPS"), QStringLiteral("http")};
    // Only runs of two or more Latin letters count as words, so single letters and digits in URLs
    // are ignored.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList words;
    for (const QRegularExpressionMatch& match : word.globalMatch(text)) {
        if (!kKept.contains(match.captured())) {
            words << match.captured();
        }
    }
    return words;
}

// Builds a WizardField with only key and label filled; every other member keeps its default.
ir::WizardField field(const char* key, const char* label)
{
    ir::WizardField wizard;
    wizard.key = QString::fromLatin1(key);
    wizard.label = QString::fromLatin1(label);
    return wizard;
}

TEST_F(RussianCatalogueTest, TextsComposedFromCodesAndLabelsReadRussian)
{
    // A connection_status of "error" must read the same on the card and in the picker.
    const Json failed{{"connection_status", "error"}};
    const ir::WizardField host = field("host", "Host");
    struct Case {
        const char* where;
        QString shown;
        // An empty expectation makes the loop below check only that english_words finds nothing.
        QString expected;  // empty: any text without an English word
    };
    const Case cases[] = {
        {"card status", ir::card_status(failed).text, QStringLiteral("Ошибка")},
        {"picker status", ir::picker_status(failed), QStringLiteral("Ошибка")},
        {"wizard Host", ir::wizard_field_caption(host), QStringLiteral("Хост")},
        {"wizard Port", ir::wizard_field_caption(field("port", "Port")), QStringLiteral("Порт")},
        {"wizard Database", ir::wizard_field_caption(field("database", "Database")), QStringLiteral("База данных")},
        {"required field", format_named(_("{field} is required"), {{"field", ir::wizard_field_caption(host)}}),
         QStringLiteral("Заполните поле «Хост»")},
        {"role Owner", project_member_role_name(ProjectMemberRole::Owner), QStringLiteral("Владелец")},
        {"role Editor", project_member_role_name(ProjectMemberRole::Editor), QStringLiteral("Редактор")},
        {"environment label", environment_label_text("dev", "http://127.0.0.1:8765", std::nullopt), {}},
        {"update failure",
         DesktopUpdateError(QStringLiteral("Updates are only accepted from a release service reached over HTTPS"))
             .shown(),
         {}},
        {"update failure with a reason",
         DesktopUpdateError(QStringLiteral("Unable to write the update: {error}"), {{"error", "диск заполнен"}})
             .shown(),
         QStringLiteral("Не удалось записать обновление: диск заполнен")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(english_words(c.shown).isEmpty()) << c.shown.toStdString();
        } else {
            EXPECT_EQ(c.shown, c.expected);
        }
    }
    // The auth picker names the modes in Russian (the protocol's word may
    // stay beside it); an unknown mode shows as the catalog sends it.
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-я]"));
    // Each known auth mode only has to contain one Cyrillic letter, because its label may keep the
    // protocol's word beside the Russian.
    for (const char* mode : {"none", "basic", "bearer"}) {
        EXPECT_TRUE(ir::auth_mode_label(QString::fromLatin1(mode)).contains(cyrillic)) << mode;
    }
    // An unknown mode comes back unchanged, and a role's value stays the lowercase code even while
    // its name is translated.
    EXPECT_EQ(ir::auth_mode_label(QStringLiteral("oauth")), QStringLiteral("oauth"));
    EXPECT_EQ(project_member_role_value(ProjectMemberRole::Owner), QStringLiteral("owner"));
    // The log keeps the English text.
    EXPECT_EQ(DesktopUpdateError(QStringLiteral("Unable to write the update: {error}"), {{"error", "x"}}).message(),
              QStringLiteral("Unable to write the update: x"));
}

TEST_F(RussianCatalogueTest, CodesAndCountsReadRussian)
{
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-я]"));
    // Every listed action code must have a label with at least one Cyrillic letter, so an
    // untranslated code falls through to English and fails.
    for (const char* action : {"call_tool", "request", "read_query", "list_tables", "create_issue"}) {
        EXPECT_TRUE(ir::action_label(QString::fromLatin1(action)).contains(cyrillic)) << action;
    }
    for (const QString& status : FOCUS_STATUSES) {
        EXPECT_TRUE(focus_status_label(status).contains(cyrillic)) << status.toStdString();
    }
    // VERIFY is an upper-case code id, yet it must still be translated rather than shown as is.
    EXPECT_TRUE(_(QStringLiteral("VERIFY")).contains(cyrillic));
    const auto projects = [](qint64 count) {
        return format_named(_n("{count} project", "{count} projects", count), {{"count", QString::number(count)}});
    };
    // The catalogue's three-form rule decides these: 1 and 21 end in 1 but not in 11, so they take
    // form 0; 3 takes form 1; 5 takes form 2.
    EXPECT_EQ(projects(1), QStringLiteral("1 проект"));
    EXPECT_EQ(projects(3), QStringLiteral("3 проекта"));
    EXPECT_EQ(projects(5), QStringLiteral("5 проектов"));
    EXPECT_EQ(projects(21), QStringLiteral("21 проект"));
    EXPECT_EQ(format_glyph_count(1), QStringLiteral("1 глиф"));
    // A thousand is written with a no-break space (U+00A0) as the group separator and takes the
    // form for 5 and above.
    EXPECT_EQ(format_glyph_count(1000), QStringLiteral("1\u00a0000 глифов"));
}

// "Connection verified - checked <time>" must not say "checked" twice.
TEST_F(RussianCatalogueTest, CheckedStatusSaysItsWordOnce)
{
    // The Russian status text may already contain the stem of "checked", so the composed line must
    // not contain it twice.
    for (const char* status : {"connected", "auth_failed", "unreachable", "invalid_response", "unverified"}) {
        const QString text = format_named(_("{status} - checked {value}"),
                                          {{"status", ir::dialog_status(QString::fromLatin1(status)).text},
                                           {"value", QStringLiteral("2026-03-05 14:07")}});
        SCOPED_TRACE(text.toStdString());
        EXPECT_LE(text.count(QStringLiteral("провер")), 1);
        // The filled-in time value must stay at the very end of the composed text.
        EXPECT_TRUE(text.endsWith(QStringLiteral("2026-03-05 14:07")));
    }
}

// The brand reads "Ostrel" in every Russian text, those of the built-in
// table included.
TEST_F(RussianCatalogueTest, TheBrandHasOneSpelling)
{
    // Reads the catalogue file directly with MoCatalogue instead of going through i18n, so every
    // entry can be inspected and not just the ids that are looked up.
    QFile file(kSourceCatalogue);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const MoCatalogue catalogue = MoCatalogue::parse(file.readAll());
    const QRegularExpression cyrillic_brand(QStringLiteral("Острел"));
    int branded = 0;
    const QHash<QString, QString>& entries = catalogue.entries();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // An id containing the Latin brand must keep that brand in its translation, and no
        // translation may use the Cyrillic spelling held in cyrillic_brand.
        if (it.key().contains(QStringLiteral("Ostrel"))) {
            ++branded;
            EXPECT_TRUE(it.value().contains(QStringLiteral("Ostrel"))) << it.value().toStdString();
        }
        EXPECT_FALSE(it.value().contains(cyrillic_brand)) << it.value().toStdString();
    }
    // More than ten branded ids must be found, so that an empty or wrong catalogue cannot pass the
    // loop above without checking anything.
    EXPECT_GT(branded, 10);
    // The built-in table's texts are looked up through _() because the table answers in place of
    // the catalogue. Their shown text must not carry the Cyrillic spelling either.
    for (auto it = ru_hotfix_translations().begin(); it != ru_hotfix_translations().end(); ++it) {
        EXPECT_FALSE(_(it.key()).contains(cyrillic_brand)) << it.key().toStdString();
    }
}

}  // namespace

namespace {

// The English catalogue as checked in: the ids that are codes read as words.
class EnglishCatalogueTest : public ::testing::Test {
protected:
    // Same setup as the Russian fixture, with the English catalogue copied into the temporary
    // source root.
    void SetUp() override
    {
        const QString target = folders_.source() + QStringLiteral("/assets/locales/en_US/app.mo");
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets/locales/en_US/app.mo"), target));
        i18n().set_language(QStringLiteral("en_US"));
    }
    void TearDown() override { i18n().set_language(QStringLiteral("en_US")); }

    ScopedUserFolders folders_;
};

TEST_F(EnglishCatalogueTest, CodesAreShownAsWords)
{
    // action_label trims and lowercases, so " Read_Query " finds its entry, and an unknown action
    // is shown as given. focus_status_label treats upper case, underscores and spaces alike.
    const std::pair<QString, const char*> cases[] = {
        {_(QStringLiteral("ok")), "OK"},
        {_(QStringLiteral("yes")), "Yes"},
        {_(QStringLiteral("no")), "No"},
        {ir::auth_mode_label(QStringLiteral("none")), "No authorization"},
        {ir::auth_mode_label(QStringLiteral("basic")), "Username and password (basic)"},
        {ir::auth_mode_label(QStringLiteral("bearer")), "Token (bearer)"},
        {ir::action_label(QStringLiteral("call_tool")), "Call a tool"},
        {ir::action_label(QStringLiteral(" Read_Query ")), "Read-only query"},
        {ir::action_label(QStringLiteral("my_own_action")), "my_own_action"},
        {focus_status_label(QStringLiteral("IN_PROGRESS")), "In progress"},
        {focus_status_label(QStringLiteral("in progress")), "In progress"},
        {focus_status_label(QStringLiteral("CANCELED")), "Cancelled"},
    };
    for (const auto& [shown, expected] : cases) {
        EXPECT_EQ(shown, QString::fromLatin1(expected));
    }
}

} // namespace
