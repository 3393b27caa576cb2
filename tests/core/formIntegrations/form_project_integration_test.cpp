// The project integration dialog against the stand-in: the scenario risk
// rule, presets of a new link and its payload, an unchanged edit that
// sends nothing, and a new connection made from inside the dialog.
#include "core/formIntegrations/form_project_integration.h"
#include "core/integrations/scenario_risk.h"
#include "support/signin_fixture.h"

#include "api/mcp_endpoints.h"
#include "services/ui/styles_service.h"
#include "ui/components/default_button.h"
#include "utils/async/blocking_wait.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QStyle>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

// Each case pairs an action name with the risk `_scenario_risk` must return from that name alone.
// The expectations cover several inputs: leading spaces and upper case still give "read", a blank
// name falls to "write", and "get_deleted_items" is destructive despite its read-looking prefix.
TEST(ScenarioRisk, FromTheActionNameAlone)
{
    struct Case {
        const char* action;
        const char* risk;
    };
    const Case cases[] = {
        {"list_issues", "read"},     {"  GET_page", "read"},        {"get_deleted_items", "destructive"},
        {"backdrop_update", "destructive"}, {"", "write"},          {"create_issue", "write"},
        {"Purge", "destructive"},    {"aggregate_rows", "read"},    {"update_read", "write"},
    };
    for (const Case& c : cases) {
        // The action is streamed into the failure message so a failing case names itself.
        EXPECT_EQ(_scenario_risk(QString::fromUtf8(c.action)), QString::fromUtf8(c.risk)) << c.action;
    }
}

namespace {

// Each test starts with a signed-in client, a fresh project "Demo", one connected GitHub
// connection using a bearer token, and five scenarios on it. The catalog is fetched last so it
// already knows that connection.
class FormProjectIntegrationTest : public SigninTest
{
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        // The session cookie from sign-in must be set before any endpoint call below, since all of
        // them run as this user.
        client->setCookie(QStringLiteral("session_id"), signInClient());
        project_id = QString::fromStdString(createProject("Demo"));
        connection = blockingWait(mcp_connection_save(
            {{"integration_key", "github"}, {"display_name", "Work GitHub"}, {"server_url", "https://github.com"},
             {"auth_type", "bearer"}, {"connection_status", "connected"}, {"enabled", true},
             {"connection_config", {{"bearer_token", "t"}}},
             {"connection_metadata", {{"connection_mode", "standard_http"}}}}));
        const Json id = connection["id"];
        // The scenarios are "issues", "comment", "wipe" (delete_branch), "old" (disabled) and a
        // second "issues" key with another action. The tests rely on that duplicate key and on the
        // disabled one.
        for (const auto& [key, action, enabled] :
             {std::tuple{"issues", "list_issues", true}, std::tuple{"comment", "comment", true},
              std::tuple{"wipe", "delete_branch", true}, std::tuple{"old", "read", false},
              std::tuple{"issues", "duplicate", true}}) {
            // Ids are kept in save order, so `scenario_ids[2]` is "wipe" and `scenario_ids[4]` is
            // the duplicate "issues".
            scenario_ids << blockingWait(mcp_scenario_save({{"connection_id", id}, {"scenario_key", key},
                                                           {"name", key}, {"action_name", action},
                                                           {"enabled", enabled}}))["id"];
        }
        catalog = blockingWait(mcp_catalog());
    }

    // Builds the dialog from the catalog, a freshly read connection list, an optional existing
    // link and the fixture connection as the preselected one. The last argument counts how often
    // the dialog asks to open a new-connection dialog. Waits up to five seconds for
    // `form_ready()`, because the form may still be loading when it shows.
    std::unique_ptr<FormProjectIntegration> open(std::optional<Json> link = std::nullopt)
    {
        auto dialog = std::make_unique<FormProjectIntegration>(
            nullptr, project_id, catalog, blockingWait(mcp_connection_list()), link,
            QString::fromStdString(connection["id"].get<std::string>()),
            [this](QWidget*) { ++connection_dialogs; });
        dialog->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->form_ready(); }, 5000));
        return dialog;
    }

    // Check states in row order, so a test can compare the whole list against one expected list.
    QList<Qt::CheckState> checks(const FormProjectIntegration& dialog) const
    {
        QList<Qt::CheckState> states;
        for (int row = 0; row < dialog.scenarios_list->count(); ++row) {
            states << dialog.scenarios_list->item(row)->checkState();
        }
        return states;
    }

    QString project_id;
    Json connection;
    Json catalog;
    QList<Json> scenario_ids;
    // Incremented by the callback passed in `open()`; the reload test waits for it to reach one.
    int connection_dialogs = 0;
};

}  // namespace

// A new link opens as private. It presets checks by risk: read and write scenarios on, destructive
// and disabled ones off. The saved payload must carry exactly the checked scenarios.
TEST_F(FormProjectIntegrationTest, NewLinkPresetsAndPayload)
{
    auto dialog = open();
    EXPECT_EQ(dialog->title_label->text(), QStringLiteral("Add connection to project"));
    EXPECT_EQ(dialog->visibility_combo->currentData().toString(), QStringLiteral("private"));
    // Five scenarios were saved but only four rows show: "issues", "comment", "wipe", "old".
    EXPECT_EQ(dialog->scenarios_list->count(), 4) << "the second 'issues' shows once";
    // "wipe" is destructive and starts unchecked, and "old" is disabled, so only the first two
    // rows are checked.
    EXPECT_EQ(checks(*dialog), (QList<Qt::CheckState>{Qt::Checked, Qt::Checked, Qt::Unchecked, Qt::Unchecked}));
    EXPECT_EQ(dialog->scenarios_list->item(2)->text(), QStringLiteral("wipe - destructive, disabled by default"));
    // The disabled scenario is listed but cannot be toggled.
    EXPECT_FALSE(dialog->scenarios_list->item(3)->flags() & Qt::ItemIsEnabled);
    // The review line counts checked scenarios, two here, and only its start is compared.
    EXPECT_TRUE(dialog->review_label->text().startsWith(QLatin1String("GitHub - Work GitHub; Only me; Ask before changes; 2 scenarios")));
    // One checked scenario is counted in the singular.
    dialog->scenarios_list->item(1)->setCheckState(Qt::Unchecked);
    // The full review text is printed on failure to show what was counted instead.
    EXPECT_TRUE(dialog->review_label->text().contains(QLatin1String("; 1 scenario;"))) << dialog->review_label->text().toStdString();
    dialog->scenarios_list->item(1)->setCheckState(Qt::Checked);

    // Switching approval to "always_confirm" must update the hint under the combo at once.
    dialog->approval_combo->setCurrentIndex(dialog->approval_combo->findData(QStringLiteral("always_confirm")));
    EXPECT_EQ(dialog->approval_hint_label->text(),
              QStringLiteral("Every integration action shows a preview and waits for confirmation."));
    // "[]" is valid JSON but an array, so saving must be refused with the object message.
    dialog->defaults_input->setPlainText(QStringLiteral("[]"));
    dialog->save_button->button()->click();
    QTRY_COMPARE(dialog->validation_label->text(), QStringLiteral("Project defaults must be a JSON object"));
    dialog->defaults_input->setPlainText(QStringLiteral("{\"branch\": \"main\"}"));
    // Editing the defaults again must hide the earlier validation message.
    EXPECT_TRUE(dialog->validation_label->isHidden());
    bool saved = false;
    QObject::connect(dialog.get(), &FormProjectIntegration::saved, [&saved] { saved = true; });
    dialog->save_button->button()->click();
    // Waits for the asynchronous save to finish before reading the links back from the server.
    QTRY_VERIFY(saved);

    const Json links = blockingWait(mcp_project_integration_list(project_id));
    ASSERT_EQ(links.size(), 1u);
    // Only the two checked scenarios become allowed actions; "wipe" and the unchecked rows are
    // left out.
    EXPECT_EQ(links[0]["allowed_actions"], (Json{"comment", "list_issues"}));
    EXPECT_EQ(links[0]["allowed_scenario_ids"], (Json{scenario_ids[0], scenario_ids[1]}));
    EXPECT_EQ(links[0]["approval_mode"], "always_confirm");
    // Preview is expected to be required with "always_confirm" even though the test never set it
    // directly.
    EXPECT_EQ(links[0]["require_preview"], true);
    EXPECT_EQ(links[0]["visibility"], "private");
    EXPECT_EQ(links[0]["default_values"], (Json{{"branch", "main"}}));
    // `available_in_chat` is expected true although the form exposes no control for it here.
    EXPECT_EQ(links[0]["available_in_chat"], true);
}

TEST_F(FormProjectIntegrationTest, McpScenariosAreLabelledByWhatTheServerSaysOfTheirTools)
{
    // Only the server's tool list vouches for a read: a tool it lists without
    // readOnlyHint true, or does not list, is a change whatever its name; a
    // tool it marks destructive starts unselected.
    const Json tools = Json::array({
        {{"name", "list_pages"}, {"annotations", {{"readOnlyHint", true}}}},
        {{"name", "get_items"}},
        {{"name", "get_stats"}, {"annotations", {{"title", "Stats"}}}},
        {{"name", "read_and_archive"}, {"annotations", {{"readOnlyHint", true}, {"destructiveHint", true}}}},
    });
    // A custom MCP connection whose metadata carries the server's tool list with annotations. Each
    // label below is checked against that list.
    connection = blockingWait(mcp_connection_save(
        {{"integration_key", "custom_mcp"}, {"display_name", "Notes MCP"}, {"server_url", "https://mcp.example/mcp"},
         {"connection_status", "connected"}, {"enabled", true},
         {"connection_config", {{"service_metadata", {{"provider", "mcp"}, {"tools", tools}}}}},
         {"connection_metadata", {{"connection_mode", "custom_mcp"}}}}));
    // "find_unlisted" has no entry in the tool list; it must be treated as a change, not a read.
    for (const char* action : {"list_pages", "get_items", "get_stats", "read_and_archive", "find_unlisted"}) {
        blockingWait(mcp_scenario_save({{"connection_id", connection["id"]}, {"scenario_key", action},
                                        {"name", action}, {"action_name", action}, {"enabled", true}}));
    }
    auto dialog = open();
    QStringList rows;
    for (int row = 0; row < dialog->scenarios_list->count(); ++row) rows << dialog->scenarios_list->item(row)->text();
    // "get_items" and "get_stats" look like reads by name but lack `readOnlyHint`, so they ask
    // before changes. "read_and_archive" is destructive even though it is also marked read-only.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("list_pages - read-only"),
                                 QStringLiteral("get_items - asks before changes"),
                                 QStringLiteral("get_stats - asks before changes"),
                                 QStringLiteral("read_and_archive - destructive, disabled by default"),
                                 QStringLiteral("find_unlisted - asks before changes")}));
    // Only the destructive row starts unchecked; rows that ask before changes are still
    // preselected.
    EXPECT_EQ(checks(*dialog),
              (QList<Qt::CheckState>{Qt::Checked, Qt::Checked, Qt::Checked, Qt::Unchecked, Qt::Checked}));
}

TEST_F(FormProjectIntegrationTest, UnchangedEditSendsNothingAndNewConnectionReloads)
{
    // A saved link that differs from every new-link preset: shared, auto approval, only "wipe"
    // allowed, and a default branch.
    Json link = blockingWait(mcp_project_integration_save(
        {{"project_id", project_id.toStdString()}, {"connection_id", connection["id"]}, {"enabled", true},
         {"visibility", "shared"}, {"approval_mode", "auto"}, {"allowed_scenario_ids", Json{scenario_ids[2]}},
         {"default_values", {{"branch", "main"}}}}));
    // The link is re-read from the list so the dialog gets the record as the server stores it, not
    // the save reply.
    link = blockingWait(mcp_project_integration_list(project_id))[0];
    auto dialog = open(link);
    EXPECT_EQ(dialog->title_label->text(), QStringLiteral("Edit project connection"));
    // When editing, the connection cannot be changed and no new connection can be made from the
    // dialog.
    EXPECT_FALSE(dialog->connection_combo->isEnabled());
    EXPECT_FALSE(dialog->create_connection_button->isVisible());
    // Checks follow the saved allowed ids, so the destructive "wipe" is on and the usually
    // preselected rows are off.
    EXPECT_EQ(checks(*dialog), (QList<Qt::CheckState>{Qt::Unchecked, Qt::Unchecked, Qt::Checked, Qt::Unchecked}));
    bool saved = false;
    QObject::connect(dialog.get(), &FormProjectIntegration::saved, [&saved] { saved = true; });
    // Saving an untouched edit closes the dialog as accepted but must not emit `saved`, since no
    // request is sent.
    dialog->save_button->button()->click();
    QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
    EXPECT_FALSE(saved);

    auto adding = open();
    // Visibility is moved off its preset so the reload after the new connection can be seen
    // resetting it.
    adding->visibility_combo->setCurrentIndex(1);
    adding->create_connection_button->button()->click();
    // The callback passed to `open()` runs once when the create button is clicked.
    QTRY_COMPARE(connection_dialogs, 1);
    // The reload returns to the presets of a new link.
    QTRY_COMPARE(adding->visibility_combo->currentData().toString(), QStringLiteral("private"));
    // After the reload the form must become ready again for the new connection list.
    QTRY_VERIFY(adding->form_ready());
}

TEST_F(FormProjectIntegrationTest, TheCloseButtonClosesTheDialog)
{
    auto dialog = open();
    // CloseButton has no meta-object of its own: its button is found by name.
    auto* close = dialog->findChild<QPushButton*>(QStringLiteral("CloseButton"));
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
    // The button must still be visible within the dialog. That shows the whole dialog was hidden,
    // not just the frame around the close button.
    EXPECT_TRUE(close->isVisibleTo(dialog.get())) << "the dialog closed, not its frame";
}

namespace {

// Lists the connection ids the picker offers. Row 0 is skipped: the stale-picker test expects the
// combo to rest on it when the passed connection is already linked, so it holds no offerable id.
QStringList offered_ids(const FormProjectIntegration& dialog)
{
    QStringList ids;
    for (int row = 1; row < dialog.connection_combo->count(); ++row) {
        ids << dialog.connection_combo->itemData(row).toString();
    }
    return ids;
}

}  // namespace

TEST_F(FormProjectIntegrationTest, OneLinkPerConnectionAndProject)
{
    const QString added = QString::fromStdString(connection["id"].get<std::string>());
    // A second connection, not linked to the project, which the adding dialog should offer.
    const QString other = QString::fromStdString(blockingWait(mcp_connection_save(
        {{"integration_key", "custom_http"}, {"display_name", "Status page"}, {"server_url", "https://status.example"},
         {"connection_metadata", {{"connection_mode", "custom_http"}}}}))["id"].get<std::string>());
    // Links the fixture connection with "auto" approval, so a later refused save can be detected
    // by this value staying put.
    blockingWait(mcp_project_integration_save(
        {{"project_id", project_id.toStdString()}, {"connection_id", added.toStdString()}, {"approval_mode", "auto"}}));
    const Json links = blockingWait(mcp_project_integration_list(project_id));

    // Adding offers only what the project does not have yet.
    auto adding = open();
    // Once the dialog knows the project's links, the linked connection drops out of the picker.
    adding->set_project_links(links);
    EXPECT_EQ(offered_ids(*adding), QStringList{other});
    EXPECT_EQ(adding->connection_combo->currentIndex(), 0) << "the connection passed in is already added";

    // Editing the link keeps its own connection.
    auto editing = open(links[0]);
    // The same links must not remove the connection the edited link already uses.
    editing->set_project_links(links);
    EXPECT_EQ(editing->connection_combo->currentData().toString(), added);

    // A picker that did not know of the link: the server's refusal is shown
    // as what it is, and no second link is made.
    auto stale = open();
    // Without `set_project_links` the dialog still preselects the linked connection, so saving
    // reaches the server and is refused there.
    ASSERT_EQ(stale->selected_connection_id(), added);
    stale->approval_combo->setCurrentIndex(stale->approval_combo->findData(QStringLiteral("always_confirm")));
    stale->save_button->button()->click();
    QTRY_COMPARE(stale->validation_label->text(), QStringLiteral("This connection is already added to this project."));
    // On refusal the dialog stays open with the message rather than closing.
    EXPECT_TRUE(stale->isVisible());
    const Json after = blockingWait(mcp_project_integration_list(project_id));
    ASSERT_EQ(after.size(), 1u);
    // The existing link keeps "auto", so the refused save changed nothing.
    EXPECT_EQ(after[0]["approval_mode"], "auto");
}

TEST_F(FormProjectIntegrationTest, OpenedForASavedConnectionItIsChosenOnceTheListsArrive)
{
    // As the settings page opens it after a new connection was saved: the
    // lists load inside the dialog, after it showed.
    const QString wanted = QString::fromStdString(connection["id"].get<std::string>());
    // Empty catalog and connection list, so the wanted connection cannot be chosen until
    // `_load_sources()` fills them in.
    FormProjectIntegration dialog(nullptr, project_id, Json::array(), Json::array(), std::nullopt, wanted);
    dialog.show();
    // Runs the load to completion before checking that the wanted id was selected from the loaded
    // list.
    blockingWait(dialog._load_sources());
    EXPECT_EQ(dialog.connection_combo->currentData().toString(), wanted);
    EXPECT_EQ(dialog.selected_connection_id(), wanted);
    QTRY_VERIFY(dialog.form_ready());
    // Save is enabled once the form is ready with the chosen connection.
    EXPECT_TRUE(dialog.save_button->button()->isEnabled());
}

// A scenario row's check box stands before its name: no letter under it and
// no second box beside it.
TEST_F(FormProjectIntegrationTest, AScenarioRowsCheckBoxLeavesItsNameWhole)
{
    // White names on a dark list.
    StylesService::setTheme(QStringLiteral("dark"), nullptr, false);
    // The dark theme is set before the dialog opens so the list draws white names that can be told
    // apart from the background.
    auto dialog = open();
    QListWidget* list = dialog->scenarios_list;
    // Row 2 ("wipe") is enabled and unchecked: a dark box with a grey border
    // and white letters after it.
    const QRect row = list->visualItemRect(list->item(2));
    // The list viewport is rendered off screen so its pixels can be scanned column by column.
    QImage image(list->viewport()->size(), QImage::Format_RGB32);
    list->viewport()->render(&image);
    // The background is sampled two pixels in from the row's right end, where nothing is expected
    // to be drawn.
    const QRgb background = image.pixel(row.right() - 2, row.center().y());
    // A pixel counts as drawn when its summed red, green and blue difference from the background
    // exceeds 24. For example, a difference of 10 in each channel gives 30 and counts as drawn.
    const auto differs = [background](QRgb pixel) {
        return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background))
                   + std::abs(qBlue(pixel) - qBlue(background))
               > 24;
    };
    // True if any pixel in column `x` within the row's height differs from the background.
    const auto drawn_column = [&](int x) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (differs(image.pixel(x, y))) {
                return true;
            }
        }
        return false;
    };
    // Left to right: background, the box, a gap, the name.
    int x = row.left();
    while (x <= row.right() && !drawn_column(x)) ++x;
    // The first drawn column is taken as the box's left edge, and the next undrawn run as the gap.
    const int box_left = x;
    while (x <= row.right() && drawn_column(x)) ++x;
    const int box_right = x - 1;
    const int gap_left = x;
    while (x <= row.right() && !drawn_column(x)) ++x;
    const int text_left = x;
    // Looks for near-white pixels, with red and green above 200, in up to 13 columns from where
    // the text starts.
    bool letters = false;
    for (int column = text_left; column <= std::min(row.right(), text_left + 12); ++column) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            letters = letters || (qRed(image.pixel(column, y)) > 200 && qGreen(image.pixel(column, y)) > 200);
        }
    }
    // The style's indicator width is the box size; two pixels of slack are allowed for its border.
    const int box = list->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list);
    if (box_right - box_left + 1 > box + 2 || text_left - gap_left < 2 || !letters) {
        // On any failure below, the rendered row is saved to the temp folder for inspection.
        image.save(QDir::temp().filePath(QStringLiteral("scenario-row.png")));
    }
    // One box, no wider than its style says, then a gap before the name:
    // a box over the first letter would run on into it.
    EXPECT_LE(box_right - box_left + 1, box + 2) << "the box runs into the name, or a second box stands beside it";
    // At least two empty columns must separate the box from the name.
    EXPECT_GE(text_left - gap_left, 2) << "no gap between the box and the name";
    EXPECT_TRUE(letters) << "no name after the box";
}
