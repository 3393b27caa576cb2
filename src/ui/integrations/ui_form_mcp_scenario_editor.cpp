/*
 * Builds the scenario editor's view: one scrolling column of captioned inputs under the shared
 * integration frame header, and a footer holding the Save button. Every field goes through the
 * add_field lambda, which stacks a caption, a fixed-height input and a FieldGap. The gap follows
 * its input's visibility, so hiding an input also removes its gap. For the advanced and HTTP
 * fields, the caption labels are kept in members so they can be shown and hidden apart from the
 * input.
 */
#include "ui/integrations/ui_form_mcp_scenario_editor.h"

#include "ui/components/default_button.h"
#include "ui/components/stable_paste_text_edit.h"
#include "ui/integrations/integration_dialog_frame.h"
#include "utils/translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// kLineHeight is the height of single-line inputs and the fallback used when add_field gets a
// height of 0. kFieldGap is the space after every field.
constexpr int kLineHeight = 30;
constexpr int kFieldGap = 16;

// The gap after a field, shown and hidden with the field's input: the
// advanced and HTTP-only fields hide as a whole, without leaving their gaps
// behind as one large empty space.
class FieldGap : public QWidget {
public:
    // The gap starts visible only if the input is not explicitly hidden at this point. After that
    // it follows the input through the event filter.
    FieldGap(int height, QWidget* input, QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(height);
        setVisible(!input->isHidden());
        input->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // ShowToParent and HideToParent arrive when the input itself is shown or hidden, not when
        // an ancestor is, so the gap tracks the input's own visibility. The event is still passed
        // on unchanged.
        if (event->type() == QEvent::ShowToParent) {
            show();
        } else if (event->type() == QEvent::HideToParent) {
            hide();
        }
        return QWidget::eventFilter(watched, event);
    }
};

}  // namespace

UIFormMcpScenarioEditor::UIFormMcpScenarioEditor(QWidget* parent) : BaseDialog(parent)
{
    setWindowTitle(_("Scenario"));
    setMinimumSize(560, 700);
    setMaximumSize(720, 760);
    const IntegrationDialogFrame parts = build_integration_dialog_frame(
        this, _("Scenario"),
        {QStringLiteral("QFrame#FormContainer"), QStringLiteral("QWidget#McpScenarioContent"),
         QStringLiteral("QWidget#McpScenarioViewport")},
        QStringLiteral("QCheckBox { spacing: 8px; }"));
    title_label = parts.title;
    parts.header_layout->addSpacing(20);

    auto* content = new QWidget;
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(32, 0, 32, 0);
    form->setSpacing(0);
    // A height of 0 means kLineHeight, which is what the drop-downs pass. label_out, when given,
    // receives the caption label.
    const auto add_field = [&](const QString& caption, QWidget* input, int height, QLabel** label_out = nullptr) {
        auto* label = new QLabel(caption, content);
        form->addWidget(label);
        // Drop-downs too: left to the layout they were squeezed to a sliver.
        input->setFixedHeight(height > 0 ? height : kLineHeight);
        form->addWidget(input);
        form->addWidget(new FieldGap(kFieldGap, input, content));
        if (label_out) *label_out = label;
    };
    name_input = new QLineEdit(content);
    add_field(_("Scenario name"), name_input, kLineHeight);
    key_input = new QLineEdit(content);
    add_field(_("Scenario key"), key_input, kLineHeight);
    description_input = new PlainTextField(content);
    add_field(_("Description"), description_input, 70);
    action_input = new QComboBox(content);
    // The combo box is editable, so an action that is not in its list can still be typed in.
    action_input->setEditable(true);
    add_field(_("Action"), action_input, kLineHeight);
    runtime_inputs_input = new QLineEdit(content);
    add_field(_("Runtime inputs (comma separated)"), runtime_inputs_input, kLineHeight);
    advanced_checkbox = new QCheckBox(_("Show advanced fields"), content);
    // The checkbox and the two flags below are added directly, without add_field, so they get
    // explicit spacing instead of a FieldGap.
    form->addWidget(advanced_checkbox);
    form->addSpacing(16);
    fixed_values_input = new PlainTextField(content);
    add_field(_("Scenario defaults JSON"), fixed_values_input, 80, &fixed_values_label);
    context_bindings_input = new PlainTextField(content);
    add_field(_("Context bindings JSON"), context_bindings_input, 80, &context_bindings_label);
    http_method_combo = new QComboBox(content);
    http_method_combo->addItems({QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"),
                                 QStringLiteral("PATCH"), QStringLiteral("DELETE")});
    add_field(_("HTTP method"), http_method_combo, 0, &http_method_label);
    path_template_input = new QLineEdit(content);
    add_field(_("Path template"), path_template_input, kLineHeight, &path_template_label);
    query_template_input = new PlainTextField(content);
    add_field(_("Query params JSON"), query_template_input, 80, &query_template_label);
    body_template_input = new PlainTextField(content);
    add_field(_("Body JSON"), body_template_input, 100, &body_template_label);
    result_path_input = new QLineEdit(content);
    add_field(_("Result path"), result_path_input, kLineHeight, &result_path_label);
    confirmation_mode_combo = new QComboBox(content);
    // Each entry carries a data value (inherit, always_confirm, auto) beside its translated text,
    // so the chosen mode can be read independently of the display language.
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
    // The stretch takes any leftover height when the form is shorter than the viewport, so the
    // fields stay packed at the top.
    form->addStretch(1);
    scroll_area = add_integration_scroll_area(parts, QStringLiteral("McpScenario"), content);

    // The footer goes into the frame's layout rather than the scrolled content, so the Save button
    // does not scroll with the form.
    auto* footer = new QWidget(parts.frame);
    auto* footer_layout = new QHBoxLayout(footer);
    footer_layout->setContentsMargins(32, 12, 32, 24);
    footer_layout->addStretch(1);
    save_button = new DefaultButton(_("Save scenario"), ButtonType::Primary, footer);
    footer_layout->addWidget(save_button);
    parts.layout->addWidget(footer);
}
