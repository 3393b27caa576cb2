/*
 * Builds the project integration dialog's widgets inside the shared integration frame and leaves
 * them in public fields for the code that fills and connects them; apart from the fixed combo
 * choices, no values are set here. Four stacked sections (connection, access, defaults, scenarios)
 * sit in one content widget inside a scroll area. The validation line and Save button sit in a
 * footer added to the frame's layout after the scroll area, so they stay in view while the
 * sections scroll. The combos store stable data values next to their translated text, so code that
 * reads a choice should use itemData rather than the label.
 */
#include "ui/integrations/ui_form_project_integration.h"

#include "ui/components/default_button.h"
#include "ui/components/eliding_combo_box.h"
#include "ui/components/stable_paste_text_edit.h"
#include "ui/integrations/integration_dialog_frame.h"
#include "utils/translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// One fixed height shared by the connection combo, its button and the two access combos, so
// controls that sit side by side or stack up line up.
constexpr int kInputHeight = 34;

// Returns an empty block whose layout() is this QVBoxLayout, with no margins and 16 px between
// children; callers add rows through widget->layout().
QWidget* section(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return widget;
}

}  // namespace

// The initial size of 600x680 lies inside both the minimum bounds (560x560) and the maximum bounds
// (720x780).
UIFormProjectIntegration::UIFormProjectIntegration(QWidget* parent) : BaseDialog(parent)
{
    setWindowTitle(_("Project integration"));
    setMinimumSize(560, 560);
    setMaximumSize(720, 780);
    resize(600, 680);
    // The content and viewport object names share the "ProjectIntegration" prefix that is later
    // passed to add_integration_scroll_area.
    const IntegrationDialogFrame parts = build_integration_dialog_frame(
        this, _("Project integration"),
        {QStringLiteral("QFrame#FormContainer"), QStringLiteral("QWidget#ProjectIntegrationContent"),
         QStringLiteral("QWidget#ProjectIntegrationViewport")});
    QFrame* frame = parts.frame;
    title_label = parts.title;
    // The step label starts empty; this constructor gives it no text.
    step_label = integration_text_label({}, "subtext");
    parts.header_layout->addWidget(step_label);
    parts.header_layout->addSpacing(18);

    auto* content = new QWidget;
    auto* content_layout = new QVBoxLayout(content);
    // With SetMinimumSize the content is never made shorter than its sections need, so a short
    // dialog scrolls instead of squeezing them.
    content_layout->setSizeConstraint(QLayout::SetMinimumSize);
    content_layout->setContentsMargins(32, 0, 32, 12);
    content_layout->setSpacing(0);
    content_layout->addSpacing(4);

    // section() parents each block to content at once, but the on-screen order comes from the loop
    // further down that adds the blocks to content_layout.
    connection_step_widget = section(content);
    auto* picker_row = new QWidget;
    auto* picker_layout = new QHBoxLayout(picker_row);
    picker_layout->setContentsMargins(0, 0, 0, 0);
    picker_layout->setSpacing(8);
    connection_combo = new ElidingComboBox(picker_row);
    connection_combo->setFixedHeight(kInputHeight);
    create_connection_button = new DefaultButton(_("New connection"), ButtonType::Secondary, picker_row);
    create_connection_button->setFixedHeight(kInputHeight);
    create_connection_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Both the DefaultButton wrapper and its inner push button are fixed at kInputHeight; fixing
    // only the wrapper would leave the inner button free to take its own height.
    create_connection_button->button()->setFixedHeight(kInputHeight);
    // The application sheet's button padding and minimum height add up to
    // more than the row's height and would push the button's lower edge out
    // of the row.
    create_connection_button->button()->setStyleSheet(
        QStringLiteral("padding-top: 0; padding-bottom: 0; min-height: 0;"));
    create_connection_button->button()->setToolTip(_("Set up new connection"));
    // The combo takes stretch 1 and the button keeps a fixed size, so any extra row width goes to
    // the combo.
    picker_layout->addWidget(connection_combo, 1);
    picker_layout->addWidget(create_connection_button);
    // integration_field puts a caption above the row and hands that caption back through
    // connection_label.
    connection_step_widget->layout()->addWidget(integration_field(_("Connection"), picker_row, &connection_label));
    summary_label = integration_text_label(
        _("Choose which scenarios are available in this project and set project defaults for this connection."),
        "hintCard", connection_step_widget);
    connection_step_widget->layout()->addWidget(summary_label);

    access_step_widget = section(content);
    enabled_checkbox = new QCheckBox(_("Enabled in this project"));
    visibility_combo = new QComboBox;
    visibility_combo->setFixedHeight(kInputHeight);
    // Each entry stores a stable data value ("private", "shared") next to its translated text,
    // which changes with the language.
    visibility_combo->addItem(_("Only me"), QStringLiteral("private"));
    visibility_combo->addItem(_("Everyone in this project"), QStringLiteral("shared"));
    approval_combo = new QComboBox;
    approval_combo->setFixedHeight(kInputHeight);
    // This is the first entry, so a fresh combo shows "confirm_writes", the choice that the hint
    // below calls recommended.
    approval_combo->addItem(_("Ask before changes"), QStringLiteral("confirm_writes"));
    approval_combo->addItem(_("Ask before every action"), QStringLiteral("always_confirm"));
    approval_combo->addItem(_("Run allowed actions automatically"), QStringLiteral("auto"));
    approval_hint_label = integration_text_label(
        _("Recommended: reading runs immediately; changes ask once unless you trust this integration."), "subtext",
        access_step_widget);
    access_step_widget->layout()->addWidget(enabled_checkbox);
    access_step_widget->layout()->addWidget(integration_field(_("Visibility"), visibility_combo));
    access_step_widget->layout()->addWidget(integration_field(_("Before an action runs"), approval_combo));
    access_step_widget->layout()->addWidget(approval_hint_label);

    defaults_step_widget = section(content);
    defaults_step_widget->layout()->addWidget(new QLabel(_("Project defaults for this connection")));
    dynamic_defaults_widget = new QWidget;
    // Zero margins and 16 px spacing match the section() blocks, so rows added here line up with
    // the fixed rows around them.
    dynamic_defaults_layout = new QVBoxLayout(dynamic_defaults_widget);
    dynamic_defaults_layout->setContentsMargins(0, 0, 0, 0);
    dynamic_defaults_layout->setSpacing(16);
    advanced_defaults_checkbox = new QCheckBox(_("Show advanced JSON"));
    // A PlainTextField held through its QPlainTextEdit base and kept 100 px tall, so long JSON
    // scrolls inside the field rather than growing the section.
    defaults_input = new PlainTextField;
    defaults_input->setFixedHeight(100);
    defaults_step_widget->layout()->addWidget(dynamic_defaults_widget);
    defaults_step_widget->layout()->addWidget(advanced_defaults_checkbox);
    defaults_step_widget->layout()->addWidget(defaults_input);

    scenarios_step_widget = section(content);
    scenarios_step_widget->layout()->addWidget(new QLabel(_("Available scenarios in this project")));
    review_label = integration_text_label({}, "subtext", scenarios_step_widget);
    scenarios_list = new QListWidget;
    // A minimum of 180 px keeps several scenario rows in view even when there are only a few.
    scenarios_list->setMinimumHeight(180);
    scenarios_step_widget->layout()->addWidget(review_label);
    scenarios_step_widget->layout()->addWidget(scenarios_list);

    // Each block is followed by 16 px of space, the last one included. The stretch after the loop
    // keeps the blocks at the top when the content is shorter than the viewport.
    for (QWidget* block : {connection_step_widget, access_step_widget, defaults_step_widget, scenarios_step_widget}) {
        content_layout->addWidget(block);
        content_layout->addSpacing(16);
    }
    content_layout->addStretch(1);
    scroll_area = add_integration_scroll_area(parts, QStringLiteral("ProjectIntegration"), content);
    // An always-visible bar keeps the content width fixed, so wrapped labels do not reflow when
    // the bar would otherwise appear or disappear.
    scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_area->verticalScrollBar()->setSingleStep(32);

    // The footer is a child of the frame, not of the scrolling content, so the validation text and
    // Save never scroll out of view.
    auto* footer = new QWidget(frame);
    auto* footer_layout = new QVBoxLayout(footer);
    footer_layout->setContentsMargins(32, 8, 32, 16);
    footer_layout->setSpacing(8);
    validation_label = integration_text_label({}, "errorText", footer);
    // The validation line is hidden until there is an error to show; while hidden it takes no
    // space in the footer.
    validation_label->hide();
    footer_layout->addWidget(validation_label);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    save_button = new DefaultButton(_("Add to project"), ButtonType::Primary, footer);
    save_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Both the wrapper and the inner button get the 112 px minimum; the wrapper's fixed policy
    // alone would not stop the inner button from shrinking.
    save_button->setMinimumWidth(112);
    save_button->button()->setMinimumWidth(112);
    row->addWidget(save_button);
    footer_layout->addLayout(row);
    parts.layout->addWidget(footer);
}
