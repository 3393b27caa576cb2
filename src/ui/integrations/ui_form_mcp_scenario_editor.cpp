#include "ui/integrations/ui_form_mcp_scenario_editor.h"

#include "services/ui/styles_service.h"
#include "ui/components/close_button.h"
#include "ui/components/default_button.h"
#include "ui/integrations/integration_form_style.h"
#include "ui/ka_draggable/drag_filter.h"
#include "utils/translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kLineHeight = 30;

}  // namespace

UIFormMcpScenarioEditor::UIFormMcpScenarioEditor(QWidget* parent) : BaseDialog(parent)
{
    setWindowTitle(_("Scenario"));
    setMinimumSize(560, 700);
    setMaximumSize(720, 760);
    StylesService::setThemedStyleSheet(
        this, integration_form_style({QStringLiteral("QFrame#FormContainer"), QStringLiteral("QWidget#McpScenarioContent"),
                                      QStringLiteral("QWidget#McpScenarioViewport")}) +
                  QStringLiteral("QScrollArea#McpScenarioScrollArea { background: transparent; border: none; }\n"
                                 "QCheckBox { spacing: 8px; }"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("FormContainer"));
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new CloseButton(this));

    auto* header = new QWidget(frame);
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(32, 0, 32, 0);
    title_label = new QLabel(_("Scenario"), header);
    title_label->setObjectName(QStringLiteral("Title"));
    title_label->setStyleSheet(QStringLiteral("border-bottom: none;"));
    header_layout->addWidget(title_label);
    header_layout->addSpacing(20);
    layout->addWidget(header);

    scroll_area = new QScrollArea(frame);
    scroll_area->setObjectName(QStringLiteral("McpScenarioScrollArea"));
    scroll_area->setWidgetResizable(true);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_area->viewport()->setObjectName(QStringLiteral("McpScenarioViewport"));
    layout->addWidget(scroll_area, 1);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("McpScenarioContent"));
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(32, 0, 32, 0);
    form->setSpacing(0);
    const auto add_field = [&](const QString& caption, QWidget* input, int height, QLabel** label_out = nullptr) {
        auto* label = new QLabel(caption, content);
        form->addWidget(label);
        if (height > 0) input->setFixedHeight(height);
        form->addWidget(input);
        form->addSpacing(16);
        if (label_out) *label_out = label;
    };
    name_input = new QLineEdit(content);
    add_field(_("Scenario name"), name_input, kLineHeight);
    key_input = new QLineEdit(content);
    add_field(_("Scenario key"), key_input, kLineHeight);
    description_input = new QPlainTextEdit(content);
    add_field(_("Description"), description_input, 70);
    action_input = new QComboBox(content);
    action_input->setEditable(true);
    add_field(_("Action"), action_input, kLineHeight);
    runtime_inputs_input = new QLineEdit(content);
    add_field(_("Runtime inputs (comma separated)"), runtime_inputs_input, kLineHeight);
    advanced_checkbox = new QCheckBox(_("Show advanced fields"), content);
    form->addWidget(advanced_checkbox);
    form->addSpacing(16);
    fixed_values_input = new QPlainTextEdit(content);
    add_field(_("Scenario defaults JSON"), fixed_values_input, 80, &fixed_values_label);
    context_bindings_input = new QPlainTextEdit(content);
    add_field(_("Context bindings JSON"), context_bindings_input, 80, &context_bindings_label);
    http_method_combo = new QComboBox(content);
    http_method_combo->addItems({QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"),
                                 QStringLiteral("PATCH"), QStringLiteral("DELETE")});
    add_field(_("HTTP method"), http_method_combo, 0, &http_method_label);
    path_template_input = new QLineEdit(content);
    add_field(_("Path template"), path_template_input, kLineHeight, &path_template_label);
    query_template_input = new QPlainTextEdit(content);
    add_field(_("Query params JSON"), query_template_input, 80, &query_template_label);
    body_template_input = new QPlainTextEdit(content);
    add_field(_("Body JSON"), body_template_input, 100, &body_template_label);
    result_path_input = new QLineEdit(content);
    add_field(_("Result path"), result_path_input, kLineHeight, &result_path_label);
    confirmation_mode_combo = new QComboBox(content);
    confirmation_mode_combo->addItem(_("Use project policy"), QStringLiteral("inherit"));
    confirmation_mode_combo->addItem(_("Always ask"), QStringLiteral("always_confirm"));
    confirmation_mode_combo->addItem(_("Run automatically"), QStringLiteral("auto"));
    add_field(_("Confirmation mode"), confirmation_mode_combo, 0);
    enabled_checkbox = new QCheckBox(_("Scenario enabled"), content);
    form->addWidget(enabled_checkbox);
    form->addSpacing(8);
    require_preview_checkbox = new QCheckBox(_("Require preview"), content);
    form->addWidget(require_preview_checkbox);
    form->addSpacing(12);
    form->addStretch(1);
    scroll_area->setWidget(content);

    auto* footer = new QWidget(frame);
    auto* footer_layout = new QHBoxLayout(footer);
    footer_layout->setContentsMargins(32, 12, 32, 24);
    footer_layout->addStretch(1);
    save_button = new DefaultButton(_("Save scenario"), ButtonType::Primary, footer);
    footer_layout->addWidget(save_button);
    layout->addWidget(footer);

    make_widget_draggable(frame);
}
