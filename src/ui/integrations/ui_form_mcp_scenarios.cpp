/*
 * Builds the scenarios dialog's view: the shared integration frame with a content panel holding a
 * summary line, a row of Add, Edit and Delete buttons, a four-column table and an empty-state
 * text. This dialog has no scroll area of its own; the table scrolls itself, and the panel is
 * added with stretch 1 so it takes the frame's spare height.
 */
#include "ui/integrations/ui_form_mcp_scenarios.h"

#include "ui/components/default_button.h"
#include "ui/integrations/integration_dialog_frame.h"
#include "utils/translation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// These table rules are passed to the frame builder as the dialog's extra style. Selected rows use
// the form's purple at 35% opacity, while transparent gridlines and alternate rows keep the table
// flat.
const char* const kTableStyle = R"(
QTableWidget { background: #1A1A1A; color: #FFFFFF; border: 1px solid #3D3D3D; border-radius: 6px;
  gridline-color: transparent; alternate-background-color: transparent;
  selection-background-color: rgba(97, 39, 214, 0.35); selection-color: #FFFFFF; }
QTableWidget::item:selected { background: rgba(97, 39, 214, 0.35); color: white; }
QHeaderView::section { background: #202020; color: rgba(255, 255, 255, 0.72); border: none;
  border-bottom: 1px solid #3D3D3D; padding: 6px; }
)";

}  // namespace

UIFormMcpScenarios::UIFormMcpScenarios(QWidget* parent) : BaseDialog(parent)
{
    setWindowTitle(_("Connection scenarios"));
    setMinimumSize(620, 520);
    setMaximumSize(760, 720);
    const IntegrationDialogFrame parts = build_integration_dialog_frame(
        this, _("Scenarios"), {QStringLiteral("QFrame#FormContainer"), QStringLiteral("QWidget#McpScenariosContent")},
        QString::fromLatin1(kTableStyle));
    title_label = parts.title;

    auto* content = new QWidget(parts.frame);
    content->setObjectName(QStringLiteral("McpScenariosContent"));
    // McpScenariosContent is one of the surfaces listed above, and this attribute makes the plain
    // QWidget actually paint that background.
    content->setAttribute(Qt::WA_StyledBackground, true);
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(32, 14, 32, 24);
    content_layout->setSpacing(14);
    parts.layout->addWidget(content, 1);

    summary_label = integration_text_label(_("Saved actions for this connection."), "subtext", content);
    content_layout->addWidget(summary_label);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    add_button = new DefaultButton(_("Add scenario"), ButtonType::Secondary, content);
    edit_button = new DefaultButton(_("Edit"), ButtonType::Secondary, content);
    delete_button = new DefaultButton(_("Delete"), ButtonType::Secondary, content);
    buttons->addWidget(add_button);
    buttons->addWidget(edit_button);
    buttons->addWidget(delete_button);
    buttons->addStretch(1);
    content_layout->addLayout(buttons);

    // The table starts with zero rows and four columns, one per header label. Cells cannot be
    // edited, exactly one whole row is selected at a time, and all columns share the width
    // equally.
    table = new QTableWidget(0, 4, content);
    table->setHorizontalHeaderLabels({_("Name"), _("Key"), _("Action"), _("Status")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(false);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The table gets the panel's spare height through stretch 1, leaving the summary, buttons and
    // empty text at their natural size.
    content_layout->addWidget(table, 1);

    empty_label = integration_text_label(
        _("No scenarios yet. Choose “Add scenario” above to save an action of this connection under a name; each "
          "project then chooses which of them it may use."),
        "subtext", content);
    content_layout->addWidget(empty_label);
}
