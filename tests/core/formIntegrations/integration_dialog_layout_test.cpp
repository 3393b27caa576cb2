// The integration dialogs under the application's style sheets: every
// drop-down opens with all its rows in view, not one or two rows and a
// scroll arrow, its chosen row marked in grey; the connection picker fits a
// long connection name.
#include "core/formIntegrations/form_mcp_connections.h"
#include "core/formIntegrations/form_project_integration.h"
#include "support/signin_fixture.h"

#include "api/mcp_endpoints.h"
#include "services/ui/styles_service.h"
#include "ui/common/base_dialog.h"
#include "ui/components/default_button.h"
#include "ui/components/eliding_combo_box.h"
#include "utils/async/blocking_wait.h"
#include "ui/integrations/integration_dialog_frame.h"
#include "ui/integrations/ui_form_mcp_connections.h"
#include "ui/integrations/ui_form_mcp_scenario_editor.h"
#include "ui/integrations/ui_form_project_integration.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace {

class IntegrationDialogLayoutTest : public SigninTest
{
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        signInClient();
        // The program's own sheets, in the throwaway source root.
        ASSERT_TRUE(QFile::link(QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets"),
                                folders.source() + QStringLiteral("/assets")));
        StylesService::setTheme(ThemeMode::DARK, nullptr, false);
        StylesService::setAppStyles(qApp);
        ASSERT_FALSE(qApp->styleSheet().isEmpty());
    }

    void TearDown() override
    {
        qApp->setStyleSheet({});
        SigninTest::TearDown();
    }
};

// Opens every shown drop-down of `dialog` that has rows; each pop-up must
// have room for its rows up to the combo's limit. Returns how many opened.
int expect_every_row_in_view(QWidget* dialog)
{
    // A user clicks only once the dialog is on screen and its events ran.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QCoreApplication::processEvents();
    int opened = 0;
    for (QComboBox* combo : dialog->findChildren<QComboBox*>()) {
        if (combo->count() == 0 || combo->isEditable() || !combo->isVisible()) {
            continue;
        }
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        EXPECT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 2000));
        const int rows = std::min(combo->count(), combo->maxVisibleItems());
        int needed = 0;
        for (int row = 0; row < rows; ++row) {
            needed += list->visualRect(combo->model()->index(row, combo->modelColumn())).height();
        }
        EXPECT_GE(list->viewport()->height(), needed)
            << rows << " rows of the drop-down showing \"" << combo->itemText(0).toStdString() << "\"";
        // The chosen row is marked in the dialogs' quiet grey, not in the
        // accent that the fields use for selected text.
        const QImage shot = list->viewport()->grab().toImage();
        const QRect chosen = list->visualRect(combo->model()->index(combo->currentIndex(), combo->modelColumn()));
        EXPECT_EQ(shot.pixelColor(chosen.left() + 2, chosen.center().y()), QColor(0x33, 0x33, 0x33))
            << "the chosen row of the drop-down showing \"" << combo->itemText(0).toStdString() << "\"";
        combo->hidePopup();
        ++opened;
    }
    return opened;
}

}  // namespace

TEST_F(IntegrationDialogLayoutTest, ProjectIntegrationAndScenarioEditorShowEveryRow)
{
    struct Case {
        const char* dialog;
        std::function<std::unique_ptr<QWidget>()> make;
        int drop_downs;
    };
    const Case cases[] = {
        // visibility (2 rows) and approval (3 rows); the connection picker
        // is empty without a controller
        {"project integration", [] { return std::make_unique<UIFormProjectIntegration>(); }, 2},
        // HTTP method (5 rows) and confirmation (3 rows)
        {"scenario editor", [] { return std::make_unique<UIFormMcpScenarioEditor>(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        const auto dialog = c.make();
        dialog->show();
        EXPECT_EQ(expect_every_row_in_view(dialog.get()), c.drop_downs);
    }
}

TEST_F(IntegrationDialogLayoutTest, ConnectionDialogShowsEveryServiceAndAuthorization)
{
    FormMcpConnections dialog(nullptr, std::nullopt, std::nullopt);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.integration_combo->count() > 0; }, 5000));
    // The generic HTTP service offers three ways to sign in.
    dialog.integration_combo->setCurrentIndex(dialog.integration_combo->findText(QStringLiteral("HTTP service")));
    ASSERT_EQ(dialog.auth_type_combo->count(), 3);
    EXPECT_EQ(expect_every_row_in_view(&dialog), 2);
}

TEST_F(IntegrationDialogLayoutTest, WizardDropDownAddedToAnOpenDialogShowsEveryRow)
{
    BaseDialog dialog;
    const IntegrationDialogFrame frame =
        build_integration_dialog_frame(&dialog, QStringLiteral("Wizard"), {QStringLiteral("QFrame#FormContainer")});
    dialog.resize(600, 500);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    integration_records::WizardField field;
    field.key = QStringLiteral("region");
    field.type = QStringLiteral("select");
    field.options = {QStringLiteral("eu-west"), QStringLiteral("eu-north"), QStringLiteral("us-east"),
                     QStringLiteral("ap-south")};
    const WizardFieldWidgets widgets = build_wizard_field(field, nullptr, frame.frame, [] {});
    frame.layout->addWidget(widgets.container);
    widgets.container->show();
    EXPECT_EQ(expect_every_row_in_view(&dialog), 1);
}

TEST_F(IntegrationDialogLayoutTest, ConnectionPickerEndsALongNameWithAnEllipsisAndItsButtonFitsTheRow)
{
    client->setCookie(QStringLiteral("session_id"), signInClient());
    const QString project_id = QString::fromStdString(createProject("Demo"));
    const Json saved = blockingWait(mcp_connection_save(
        {{"integration_key", "github"}, {"display_name", "Work GitHub for the mobile client team in Lisbon"},
         {"server_url", "https://github.com"}, {"auth_type", "none"}, {"connection_status", "connected"},
         {"enabled", true}, {"connection_metadata", {{"connection_mode", "standard_http"}}}}));
    FormProjectIntegration dialog(nullptr, project_id, blockingWait(mcp_catalog()), blockingWait(mcp_connection_list()),
                                  std::nullopt, QString::fromStdString(saved["id"].get<std::string>()),
                                  [](QWidget*) {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.form_ready(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    const QString entry = dialog.connection_combo->currentText();
    ASSERT_TRUE(entry.contains(QStringLiteral("Work GitHub for the mobile client team in Lisbon"))) << entry.toStdString();
    const auto* picker = dynamic_cast<const ElidingComboBox*>(dialog.connection_combo);
    ASSERT_NE(picker, nullptr) << "the picker draws its text as it comes, cut off at its edge";
    EXPECT_TRUE(picker->shown_text().endsWith(QChar(0x2026))) << picker->shown_text().toStdString();
    // The whole entry, in lines as wide as a tooltip should be.
    EXPECT_EQ(picker->toolTip().replace(u'\n', u' '), entry);

    // The button is as high as the picker beside it, and no part of it is
    // cut off by its row.
    const QPushButton* button = dialog.create_connection_button->button();
    EXPECT_EQ(button->height(), dialog.connection_combo->height());
    EXPECT_TRUE(dialog.create_connection_button->rect().contains(button->geometry()));
}

TEST_F(IntegrationDialogLayoutTest, ConnectionFooterKeepsLongButtonsWholeAndTheStatusOnItsOwnLine)
{
    UIFormMcpConnections dialog;
    // Russian texts, the longest the footer holds.
    dialog.test_button->setText(QStringLiteral("Проверить подключение"));
    dialog.save_button->setText(QStringLiteral("Сохранить подключение"));
    const QString status = QStringLiteral("Сервис недоступен — проверено 2026-12-15 13:29");
    dialog.test_status_label->setText(status);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.resize(dialog.minimumWidth(), dialog.height());
    QCoreApplication::processEvents();

    for (const DefaultButton* button : {dialog.test_button, dialog.save_button}) {
        EXPECT_GE(button->button()->width(), button->button()->sizeHint().width()) << button->text().toStdString();
        EXPECT_LE(button->mapTo(&dialog, QPoint(button->width(), 0)).x(), dialog.width());
    }
    const int status_width = dialog.test_status_label->fontMetrics().horizontalAdvance(status);
    EXPECT_GE(dialog.test_status_label->contentsRect().width(), status_width)
        << "the status is wrapped into a column of " << dialog.test_status_label->width() << " px";

    // Without a status the line takes no room above the buttons.
    dialog.test_status_label->setText({});
    QTRY_COMPARE(dialog.test_status_label->height(), 0);
}

TEST_F(IntegrationDialogLayoutTest, ScenarioEditorHidesFieldsWithTheirGapsAndKeepsDropDownsWhole)
{
    UIFormMcpScenarioEditor dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // As the editor starts: advanced fields folded away.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             dialog.fixed_values_label, static_cast<QWidget*>(dialog.fixed_values_input), dialog.context_bindings_label,
             static_cast<QWidget*>(dialog.context_bindings_input)}) {
        widget->hide();
    }
    QCoreApplication::processEvents();
    const int checkbox_bottom = dialog.advanced_checkbox->geometry().bottom();
    EXPECT_EQ(dialog.http_method_label->geometry().top() - checkbox_bottom - 1, 16)
        << "the hidden fields left their gaps behind";

    for (const QComboBox* combo : {dialog.http_method_combo, dialog.confirmation_mode_combo}) {
        const int text_height = combo->fontMetrics().height();
        EXPECT_GE(combo->height(), text_height + 8) << combo->currentText().toStdString();
    }
}
