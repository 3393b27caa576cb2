// The scenario list and the scenario editor against the stand-in: the
// payload the editor writes (defaults, runtime inputs, the HTTP request
// template), its validation, and the list's fill, edit and delete.
#include "core/formIntegrations/form_mcp_scenario_editor.h"
#include "core/formIntegrations/form_mcp_scenarios.h"
#include "support/fake_dialog_service.h"
#include "support/signin_fixture.h"

#include "api/mcp_endpoints.h"
#include "models/integration_records.h"
#include "utils/i18n.h"
#include "ui/components/default_button.h"
#include "utils/async/blocking_wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Every test starts signed in, with one HTTP connection and one database connection saved.
class ScenarioDialogsTest : public SigninTest
{
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        signInClient();
        // The HTTP connection has two capabilities; these fill the editor's action list, which
        // holds two items.
        http = blockingWait(mcp_connection_save({{"integration_key", "custom_http"},
                                                 {"display_name", "Shop API"},
                                                 {"kind", "custom_http"},
                                                 {"server_url", "https://api.example.com"},
                                                 {"capabilities", {"list_orders", "create_order"}},
                                                 {"connection_metadata", {{"connection_mode", "custom_http"}}}}));
        // The database connection has no display name; scenarios on it carry no request template.
        database = blockingWait(mcp_connection_save({{"integration_key", "postgresql"},
                                                     {"kind", "database"},
                                                     {"server_url", "postgresql://db/sales"},
                                                     {"connection_metadata", {{"connection_mode", "database"}}}}));
    }

    // Lists the scenarios stored under a connection's id.
    Json scenarios_of(const Json& connection) { return blockingWait(mcp_scenario_list(connection["id"])); }

    // Clicks save and waits up to 5 s for Accepted. It returns false when validation kept the
    // editor open.
    static bool save(FormMcpScenarioEditor& editor)
    {
        editor.save_button->button()->click();
        return QTest::qWaitFor([&] { return editor.result() == QDialog::Accepted; }, 5000);
    }

    // The dialog service records every message box in message_boxes and answers questions from
    // message_box_answers.
    FakeDialogService dialogs;
    Json http;
    Json database;
};

}  // namespace

TEST_F(ScenarioDialogsTest, EditorWritesTheRecordAndTheRequestTemplate)
{
    FormMcpScenarioEditor editor(nullptr, http);
    EXPECT_EQ(editor.title_label->text(), QStringLiteral("Add scenario for Shop API"));
    EXPECT_EQ(editor.action_input->count(), 2);
    EXPECT_EQ(editor.action_input->currentText(), QString()) << "a new scenario starts without an action";
    EXPECT_FALSE(editor.path_template_input->isHidden());
    EXPECT_TRUE(editor.fixed_values_input->isHidden());

    editor.name_input->setText(QStringLiteral(" Open orders "));
    editor.key_input->setText(QStringLiteral("open_orders"));
    // Runtime inputs are split on commas, trimmed, and empty pieces dropped: "a , ,b,, c" becomes
    // ["a","b","c"].
    editor.runtime_inputs_input->setText(QStringLiteral("a , ,b,, c"));
    editor.body_template_input->setPlainText(QStringLiteral("[1]"));
    editor.save_button->button()->click();
    // Errors arrive as message boxes. QList::value returns an empty string when fewer boxes were
    // shown.
    EXPECT_EQ(dialogs.message_boxes.value(0), QStringLiteral("Body: must be a JSON object"));
    editor.body_template_input->clear();
    // The checks run in the order body, context bindings, path; the context bindings field is
    // checked even while it is hidden.
    editor.context_bindings_input->setPlainText(QStringLiteral("{"));
    editor.save_button->button()->click();
    EXPECT_EQ(dialogs.message_boxes.value(1), QStringLiteral("Context bindings: invalid JSON"))
        << "the hidden advanced fields are checked too";
    // A non-ASCII value must survive the JSON round trip.
    editor.context_bindings_input->setPlainText(QStringLiteral("{\"user\": \"ä\"}"));
    editor.save_button->button()->click();
    EXPECT_EQ(dialogs.message_boxes.value(2), QStringLiteral("Path template is required"));
    // Surrounding spaces are trimmed, so the path is stored as "/orders".
    editor.path_template_input->setText(QStringLiteral(" /orders "));
    editor.http_method_combo->setCurrentText(QStringLiteral("POST"));
    ASSERT_TRUE(save(editor));

    const Json stored = scenarios_of(http);
    ASSERT_EQ(stored.size(), 1u);
    const Json& record = stored[0];
    // The name is trimmed. The description is stored as null, sort_order as 0, and
    // confirmation_mode as "inherit".
    EXPECT_EQ(record["name"], "Open orders");
    EXPECT_EQ(record["action_name"], "open_orders") << "an empty action takes the key";
    EXPECT_EQ(record["runtime_inputs"], (Json{"a", "b", "c"}));
    EXPECT_TRUE(record["description"].is_null());
    EXPECT_EQ(record["context_bindings"], (Json{{"user", "ä"}}));
    EXPECT_EQ(record["sort_order"], 0);
    EXPECT_EQ(record["confirmation_mode"], "inherit");
    // The query and body templates, left empty, are stored as empty objects, and result_path as an
    // empty string.
    EXPECT_EQ(record["scenario_metadata"]["http_request"],
              (Json{{"method", "POST"}, {"path_template", "/orders"}, {"query_template", Json::object()},
                    {"body_template", Json::object()}, {"result_path", ""}}));

    // Editing: a stored method outside the five shows GET; a database
    // connection has no request template and drops a stored one.
    Json odd = record;
    // A stored method outside the five the combo offers is shown as GET.
    odd["scenario_metadata"]["http_request"]["method"] = "trace";
    FormMcpScenarioEditor again(nullptr, http, odd);
    EXPECT_EQ(again.title_label->text(), QStringLiteral("Edit scenario for Shop API"));
    EXPECT_EQ(again.http_method_combo->currentText(), QStringLiteral("GET"));
    // The same record on the database connection hides the path field, and build_payload drops the
    // template but keeps the id.
    FormMcpScenarioEditor on_database(nullptr, database, odd);
    EXPECT_TRUE(on_database.path_template_input->isHidden());
    const auto payload = on_database.build_payload();
    // build_payload yields a variant; a valid form gives the Json alternative.
    ASSERT_TRUE(std::holds_alternative<Json>(payload));
    EXPECT_EQ(std::get<Json>(payload)["scenario_metadata"], Json::object());
    EXPECT_EQ(std::get<Json>(payload)["id"], record["id"]);
}

TEST_F(ScenarioDialogsTest, TheActionListNamesActionsAsTheTableDoesAndSavesTheirOwnNames)
{
    const Json mcp = blockingWait(mcp_connection_save({{"integration_key", "custom_mcp"},
                                                       {"display_name", "Tools"},
                                                       {"kind", "custom_mcp"},
                                                       {"server_url", "https://mcp.example.com"},
                                                       {"capabilities", {"call_tool", "list_tools", "my_own"}},
                                                       {"connection_metadata", {{"connection_mode", "custom_mcp"}}}}));
    // In each language, the item labels come from action_label, while chosen_action() returns the
    // raw capability name.
    for (const char* language : {"en_US", "ru_RU"}) {
        SCOPED_TRACE(language);
        i18n().set_language(QString::fromLatin1(language));
        FormMcpScenarioEditor editor(nullptr, mcp);
        ASSERT_EQ(editor.action_input->count(), 3);
        EXPECT_EQ(editor.action_input->itemText(0), integration_records::action_label(QStringLiteral("call_tool")));
        EXPECT_NE(editor.action_input->itemText(0), QStringLiteral("call_tool"));
        // A capability with no label is shown under its own name.
        EXPECT_EQ(editor.action_input->itemText(2), QStringLiteral("my_own")) << "a name of the user's own";
        editor.action_input->setCurrentIndex(0);
        EXPECT_EQ(editor.chosen_action(), QStringLiteral("call_tool"));
        // Typed text is trimmed and used as the action.
        editor.action_input->setEditText(QStringLiteral(" typed_action "));
        EXPECT_EQ(editor.chosen_action(), QStringLiteral("typed_action"));
    }
    i18n().set_language(QStringLiteral("en_US"));
    FormMcpScenarioEditor editor(nullptr, mcp);
    EXPECT_EQ(editor.action_input->itemText(0), QStringLiteral("Call a tool"));
    editor.name_input->setText(QStringLiteral("Run"));
    editor.key_input->setText(QStringLiteral("run"));
    // Item 1 is list_tools, which is saved under its raw name.
    editor.action_input->setCurrentIndex(1);
    ASSERT_TRUE(save(editor));
    const Json stored = scenarios_of(mcp);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["action_name"], "list_tools");

    // Editing shows the stored action by its label.
    FormMcpScenarioEditor again(nullptr, mcp, stored[0]);
    // When editing, the stored name is mapped back to its label.
    EXPECT_EQ(again.action_input->currentText(), QStringLiteral("List tools"));
    EXPECT_EQ(again.chosen_action(), QStringLiteral("list_tools"));
}

TEST_F(ScenarioDialogsTest, ListFillsEditsAndDeletes)
{
    // Two scenarios are saved; only list_orders is enabled.
    for (const char* key : {"list_orders", "delete_order"}) {
        blockingWait(mcp_scenario_save({{"connection_id", http["id"]}, {"scenario_key", key}, {"name", key},
                                        {"action_name", key}, {"enabled", std::string(key) == "list_orders"}}));
    }
    QList<Json> edited;
    // The edit callback only records the scenario it receives; an absent scenario would be
    // recorded as null.
    FormMcpScenarios list(nullptr, {{"id", http["id"]}},
                          [&edited](QWidget*, const Json&, std::optional<Json> scenario) {
                              edited << scenario.value_or(Json());
                          });
    // The connection passed here has only an id.
    EXPECT_EQ(list.title_label->text(), QStringLiteral("Scenarios for Connection"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.table->rowCount() == 2; }, 5000));
    EXPECT_TRUE(list.empty_label->isHidden());
    // Edit stays disabled until a row is selected.
    EXPECT_FALSE(list.edit_button->isEnabled());
    // Only delete_order is disabled, so row 1 is delete_order and rows follow save order before
    // sorting.
    EXPECT_EQ(list.table->item(1, 3)->text(), QStringLiteral("Disabled"));

    // Sorted by name, the highlighted row's own record is edited.
    list.table->sortByColumn(0, Qt::AscendingOrder);
    // After sorting by name, row 0 is delete_order. Editing it proves the row maps to its own
    // record, not to its original position.
    list.table->selectRow(0);
    EXPECT_TRUE(list.edit_button->isEnabled());
    list.edit_button->button()->click();
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited[0]["scenario_key"], "delete_order");

    // Answers are queued: No for the first delete, Yes for the second.
    dialogs.message_box_answers = {QMessageBox::No, QMessageBox::Yes};
    list.delete_button->button()->click();
    EXPECT_EQ(scenarios_of(http).size(), 2u) << "No sends nothing";
    list.table->selectRow(0);
    list.delete_button->button()->click();
    // Yes deletes delete_order. The table reloads to one row, whose key column holds list_orders.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.table->rowCount() == 1; }, 5000));
    EXPECT_EQ(scenarios_of(http).size(), 1u);
    EXPECT_EQ(list.table->item(0, 1)->text(), QStringLiteral("list_orders"));
}

TEST_F(ScenarioDialogsTest, AnEmptyListSaysHowToAddOne)
{
    FormMcpScenarios list(nullptr, {{"id", http["id"]}}, [](QWidget*, const Json&, std::optional<Json>) {});
    list.show();
    // After loading no scenarios, the empty label appears, names the "Add scenario" button, and
    // wraps.
    QTRY_VERIFY(list.empty_label->isVisible());
    EXPECT_TRUE(list.empty_label->text().contains(QStringLiteral("“Add scenario”"))) << list.empty_label->text().toStdString();
    EXPECT_TRUE(list.empty_label->wordWrap());
    // The × closes the list, not its frame.
    auto* close = list.findChild<QPushButton*>(QStringLiteral("CloseButton"));
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(list.isVisible());
    // The list is hidden, while the close button is still visible relative to it.
    EXPECT_TRUE(close->isVisibleTo(&list));
}
