// The integration cards: status, metadata line and icon by record, the
// action menus of both modes, reselection by id and the list's height.
#include "ui/integrations/integration_cards_list.h"
#include "ui/integrations/integration_connection_card.h"
#include "ui/integrations/integration_icon.h"
#include "ui/integrations/kept_tail_label.h"
#include "services/ui/styles_service.h"
#include "support/fake_dialog_service.h"
#include "utils/i18n.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

// Checks status text, metadata line, usage line and icon for a range of records, including empty
// and malformed ones.
TEST(IntegrationConnectionCards, StatusMetadataAndIcons)
{
    struct Case {
        Json record;
        bool project_mode;
        const char* status;
        const char* line_start;
        const char* line_end;
    };
    // Fields per case: record, project mode, status, start of metadata line, usage line. Outside
    // project mode the usage line counts projects, with a missing count shown as zero. In project
    // mode it names the visibility, and a missing one reads as everyone in the project.
    const Case cases[] = {
        {{{"enabled", false}, {"connection_status", "connected"}}, false, "●  Paused", "Not checked yet", "0 projects"},
        {{{"execution_available", false}, {"project_count", 1}}, false, "●  Unavailable", "Not checked yet", "1 project"},
        {{{"connection_status", "connected"}, {"last_success_at", "2026-03-05T14:07:00+00:00"},
          {"last_validated_at", "2026-03-06T14:07:00+00:00"}},
         true, "●  Connected", "Last success ", "Everyone in project"},
        {{{"visibility", "private"}, {"last_validated_at", "garbage"}}, true, "●  Not tested", "Checked garbage",
         "Only me"},
    };
    for (const Case& c : cases) {
        IntegrationConnectionCard card(c.record, c.project_mode);
        EXPECT_EQ(card.status_label()->text(), QString::fromUtf8(c.status)) << c.record.dump();
        // Only the start is compared because the rest of the line holds a formatted time.
        EXPECT_TRUE(card.metadata_label()->text().startsWith(QString::fromUtf8(c.line_start))) << card.metadata_label()->text().toStdString();
        EXPECT_EQ(card.use_label()->text(), QString::fromUtf8(c.line_end));
    }
    // An empty record still gets a service name and a generic title, and has no tooltip because
    // there is nothing to list.
    IntegrationConnectionCard plain(Json::object());
    EXPECT_EQ(plain.service_label()->text(), QStringLiteral("Custom Mcp"));
    EXPECT_EQ(plain.title_label()->text(), QStringLiteral("Connection"));
    EXPECT_TRUE(plain.metadata_label()->toolTip().isEmpty());
    // Blank project names are dropped and the error is trimmed before both are shown in the
    // tooltip.
    IntegrationConnectionCard failing({{"project_names", {"A", " ", "B"}}, {"last_error", " boom "}});
    EXPECT_EQ(failing.metadata_label()->toolTip(), QStringLiteral("Used in: A, B\nLast error: boom"));
    // The key is expected to resolve despite surrounding spaces and upper case. An unknown key
    // falls back to the custom MCP icon.
    EXPECT_EQ(integration_icon_path(QStringLiteral(" DB_MSSQL ")), QStringLiteral("assets/icons/integrations/mssql.svg"));
    EXPECT_EQ(integration_icon_path(QStringLiteral("unknown")), QStringLiteral("assets/icons/integrations/custom_mcp.svg"));
    EXPECT_FALSE(integration_icon(QStringLiteral("github")).isNull());
}

// A card as narrow as the project dialog's narrowest page shows the whole
// time of the last check and who may use the connection, in both languages.
TEST(IntegrationConnectionCards, NarrowCardsKeepTheTimeAndWhoMayUseTheConnection)
{
    for (const char* locale : {"en_US", "ru_RU"}) {
        SCOPED_TRACE(locale);
        // Sets the language before the card is built so its texts are made in that language.
        i18n().set_language(QString::fromLatin1(locale));
        IntegrationConnectionCard card({{"visibility", "private"}, {"connection_status", "connected"},
                                        {"last_success_at", "2026-12-15T19:42:00+00:00"}},
                                       true);
        card.show();
        // The card is pinned to the narrowest width it must support before its layout is checked.
        card.setFixedWidth(IntegrationConnectionCard::kNarrowestWidth);
        // Runs pending events so the layout applies the new width before labels are measured.
        QCoreApplication::processEvents();
        for (const QLabel* label : {card.metadata_label(), card.use_label(), card.status_label()}) {
            // Each label's text must fit unelided and must end before the menu button starts.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                << label->text().toStdString();
            EXPECT_LE(label->geometry().right(), card.menu_button()->geometry().left());
        }
        const auto* line = dynamic_cast<const KeptTailLabel*>(card.metadata_label());
        ASSERT_NE(line, nullptr);
        // The kept-tail label shows its whole text at this width, so the minutes of the time stay
        // visible.
        EXPECT_EQ(line->shown_text(), line->text());
        EXPECT_TRUE(line->text().endsWith(QStringLiteral(":42"))) << line->text().toStdString();
    }
    // Restores English so later tests in this binary see the usual texts.
    i18n().set_language(QStringLiteral("en_US"));
}

// GitHub's mark follows the theme: a card shown before a switch draws it
// as a card made after the switch does.
TEST(IntegrationConnectionCards, IconFollowsAThemeSwitch)
{
    StylesService::setTheme(ThemeMode::DARK);
    IntegrationConnectionCard card(Json{{"integration_key", "github"}});
    // The dark icon is kept to prove the light one really differs.
    const QImage dark = card.icon_label()->pixmap().toImage();
    StylesService::setTheme(ThemeMode::LIGHT);
    const IntegrationConnectionCard fresh(Json{{"integration_key", "github"}});
    EXPECT_NE(fresh.icon_label()->pixmap().toImage(), dark);
    // The card built before the switch must have redrawn its icon to match the one built after it.
    EXPECT_EQ(card.icon_label()->pixmap().toImage(), fresh.icon_label()->pixmap().toImage());
    // Returns to the dark theme so later tests start where this one began.
    StylesService::setTheme(ThemeMode::DARK);
}

TEST(IntegrationConnectionCards, MenusSelectionAndHeight)
{
    // The fake supplies the menu answer and records each menu's entries; an empty entry is a
    // separator.
    FakeDialogService dialogs;
    IntegrationCardsList list(nullptr, false, true);
    list.resize(400, 300);
    list.show();
    QSignalSpy selected(&list, &IntegrationCardsList::selectionRecordChanged);
    QSignalSpy actions(&list, &IntegrationCardsList::actionRequested);
    QSignalSpy edits(&list, &IntegrationCardsList::editRequested);
    list.set_records(Json::array());
    // An empty list still keeps a fixed height.
    EXPECT_EQ(list.height(), 12);
    // Ids mix strings and a number, and the selection is given as the number 7. It must still find
    // the record whose id is the string "7".
    list.set_records(Json{{{"id", "6"}}, {{"id", "7"}, {"display_name", "Seven"}}, {{"id", 8}}}, Json(7));
    EXPECT_EQ(list.height(), 222);
    // Reselection emits exactly one selection change.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(list.selected_record()->value("display_name", ""), "Seven");

    dialogs.menu_answers = {QStringLiteral("Allowed actions")};
    list.card_at(0)->menu_button()->click();
    ASSERT_EQ(actions.size(), 1);
    // Choosing "Allowed actions" from the first card's menu requests the "scenarios" action.
    EXPECT_EQ(actions[0][0].toString(), QStringLiteral("scenarios"));
    EXPECT_EQ(dialogs.menus_shown.value(0),
              (QStringList{"Edit connection", "Allowed actions", "", "Remove connection"}));

    // A double click both asks to edit and selects the clicked card.
    QTest::mouseDClick(list.card_at(2), Qt::LeftButton);
    EXPECT_EQ(edits.size(), 1);
    EXPECT_EQ(list.currentRow(), 2);

    IntegrationCardsList project(nullptr, true);
    // In project mode a record with `can_delete` false disables the remove entry.
    project.set_records(Json{{{"id", "1"}, {"can_delete", false}}});
    dialogs.menu_answers = {QStringLiteral("Remove from project")};
    QSignalSpy project_actions(&project, &IntegrationCardsList::actionRequested);
    project.card_at(0)->menu_button()->click();
    // The fake answers with the disabled entry, and nothing must be emitted.
    EXPECT_EQ(project_actions.size(), 0) << "a disabled entry does nothing";
}
