#include "ui/integrations/ui_form_mcp_scenarios.h"

#include "services/ui/styles_service.h"
#include "ui/components/close_button.h"
#include "ui/components/default_button.h"
#include "ui/ka_draggable/drag_filter.h"
#include "utils/translation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const char* const kStyle = R"(
QFrame#FormContainer, QWidget#McpScenariosContent { background: #242424; color: #FFFFFF; }
QLabel { color: rgba(255, 255, 255, 0.72); }
QLabel#Title { color: #FFFFFF; font-size: 20px; font-weight: 600; }
QLabel[class="subtext"] { color: rgba(255, 255, 255, 0.52); font-size: 13px; }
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
    StylesService::setThemedStyleSheet(this, QString::fromLatin1(kStyle));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("FormContainer"));
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new CloseButton(this));

    auto* content = new QWidget(frame);
    content->setObjectName(QStringLiteral("McpScenariosContent"));
    content->setAttribute(Qt::WA_StyledBackground, true);
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(32, 0, 32, 24);
    content_layout->setSpacing(14);
    layout->addWidget(content, 1);

    title_label = new QLabel(_("Scenarios"), content);
    title_label->setObjectName(QStringLiteral("Title"));
    title_label->setStyleSheet(QStringLiteral("border-bottom: none;"));
    summary_label = new QLabel(_("Saved actions for this connection."), content);
    summary_label->setProperty("class", QStringLiteral("subtext"));
    summary_label->setWordWrap(true);
    content_layout->addWidget(title_label);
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
    content_layout->addWidget(table, 1);

    empty_label = new QLabel(_("No scenarios yet."), content);
    empty_label->setProperty("class", QStringLiteral("subtext"));
    content_layout->addWidget(empty_label);

    make_widget_draggable(frame);
}
