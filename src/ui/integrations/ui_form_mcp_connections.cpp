/*
 * Builds the connection dialog's view: the shared integration frame with its header, a scrolling
 * content column, and a footer outside the scroll area. The content holds four stage blocks in
 * order, each a zero-margin column filled with captioned fields from integration_field, with 16 px
 * after each block. The footer stacks a hidden validation line, a status line that takes no height
 * while empty, a right-aligned row with the Test and Save buttons, and a hidden, selectable
 * message label. Only keyPressEvent adds behaviour: it turns Return and Enter into a click on
 * Save.
 */
#include "ui/integrations/ui_form_mcp_connections.h"

#include "ui/components/default_button.h"
#include "ui/components/stable_paste_text_edit.h"
#include "ui/integrations/integration_dialog_frame.h"
#include "ui/utils/return_action.h"
#include "utils/translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Each stage is a bare widget whose QVBoxLayout has no margins and 16 px between children. Callers
// reach that layout through layout().
QWidget* stage(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return widget;
}

// The test status: a line of its own above the buttons, taking no room at
// all while it is empty.
class StatusLine : public QLabel {
public:
    using QLabel::QLabel;
    // All three size queries return zero while the text is empty. The label is word-wrapped, so
    // the layout also asks heightForWidth, and that answer must be 0 too.
    QSize sizeHint() const override { return text().isEmpty() ? QSize(0, 0) : QLabel::sizeHint(); }
    QSize minimumSizeHint() const override { return text().isEmpty() ? QSize(0, 0) : QLabel::minimumSizeHint(); }
    int heightForWidth(int width) const override { return text().isEmpty() ? 0 : QLabel::heightForWidth(width); }
};

// Both the DefaultButton and its inner button get the 112 px minimum, and the Fixed policy keeps
// the row from stretching either button past its hint.
void fix_footer_button(DefaultButton* button)
{
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMinimumWidth(112);
    button->button()->setMinimumWidth(112);
}

}  // namespace

UIFormMcpConnections::UIFormMcpConnections(QWidget* parent) : BaseDialog(parent)
{
    setWindowTitle(_("Connection"));
    // The width may range from 560 to 720 and the height from 520 to 760; the initial 600 x 620
    // lies inside both ranges.
    setMinimumSize(560, 520);
    setMaximumSize(720, 760);
    resize(600, 620);
    // The three selectors are the surfaces painted with the dialog background. The extra rule
    // styles the footer through its object name, which the footer is given further down together
    // with WA_StyledBackground.
    const IntegrationDialogFrame parts = build_integration_dialog_frame(
        this, _("Connection"),
        {QStringLiteral("QFrame#FormContainer"), QStringLiteral("QWidget#McpConnectionsContent"),
         QStringLiteral("QWidget#McpConnectionsViewport")},
        QStringLiteral("QWidget#McpConnectionsFooter { background: #242424; border-top: 1px solid #343434; }"));
    QFrame* frame = parts.frame;
    QVBoxLayout* layout = parts.layout;
    title_label = parts.title;
    // The step label starts empty and is added to the header layout, followed by an 18 px gap
    // before the content.
    step_label = integration_text_label({}, "subtext");
    parts.header_layout->addWidget(step_label);
    parts.header_layout->addSpacing(18);

    auto* content = new QWidget;
    auto* content_layout = new QVBoxLayout(content);
    // With SetMinimumSize the content never shrinks below its minimum size hint, so a short window
    // scrolls instead of squeezing the fields.
    content_layout->setSizeConstraint(QLayout::SetMinimumSize);
    content_layout->setContentsMargins(32, 0, 32, 12);
    content_layout->setSpacing(0);
    content_layout->addSpacing(4);

    // Service
    service_step_widget = stage(content);
    privacy_hint_label = integration_text_label(
        _("Tests and actions run from this desktop app straight to the service. The credentials you enter are saved "
          "with the connection in your Ostrel account, so that your desktops can use them."), "hintCard",
        service_step_widget);
    service_summary_label = integration_text_label({}, "subtext", service_step_widget);
    integration_combo = new QComboBox;
    service_field = integration_field(_("Service"), integration_combo, &service_label);
    connection_name_input = new QLineEdit;
    connection_name_field = integration_field(_("Name"), connection_name_input);
    // The casts give the initializer list a single element type, QWidget*, because the labels are
    // QLabel* and the fields are QWidget*.
    for (QWidget* widget : {static_cast<QWidget*>(privacy_hint_label), static_cast<QWidget*>(service_summary_label),
                            service_field, connection_name_field}) {
        service_step_widget->layout()->addWidget(widget);
    }

    // Endpoint
    endpoint_step_widget = stage(content);
    server_url_input = new QLineEdit;
    server_url_field = integration_field(_("Service URL"), server_url_input, &server_url_label);
    auth_type_combo = new QComboBox;
    auth_type_field = integration_field(_("Authorization"), auth_type_combo);
    bearer_token_input = new QLineEdit;
    bearer_token_input->setEchoMode(QLineEdit::Password);
    bearer_token_field = integration_field(_("Access token"), bearer_token_input, &bearer_token_label);
    basic_username_input = new QLineEdit;
    basic_username_field = integration_field(_("Username"), basic_username_input, &basic_username_label);
    basic_password_input = new QLineEdit;
    basic_password_input->setEchoMode(QLineEdit::Password);
    basic_password_field = integration_field(_("Password"), basic_password_input, &basic_password_label);
    show_secrets_checkbox = new QCheckBox(_("Show credentials"));
    // dynamic_fields_widget starts with no children. Its layout, kept in dynamic_fields_layout,
    // uses the same zero margins and 16 px spacing as a stage, so rows added to it line up with
    // the fixed fields.
    dynamic_fields_widget = new QWidget;
    dynamic_fields_layout = new QVBoxLayout(dynamic_fields_widget);
    dynamic_fields_layout->setContentsMargins(0, 0, 0, 0);
    dynamic_fields_layout->setSpacing(16);
    for (QWidget* widget : {server_url_field, auth_type_field, bearer_token_field, basic_username_field,
                            basic_password_field, static_cast<QWidget*>(show_secrets_checkbox), dynamic_fields_widget}) {
        endpoint_step_widget->layout()->addWidget(widget);
    }

    // Advanced
    advanced_step_widget = stage(content);
    advanced_options_checkbox = new QCheckBox(_("Show advanced options"));
    connection_defaults_input = new PlainTextField;
    connection_defaults_input->setFixedHeight(90);
    connection_defaults_field =
        integration_field(_("Connection defaults JSON"), connection_defaults_input, &connection_defaults_label);
    headers_input = new PlainTextField;
    headers_input->setFixedHeight(80);
    headers_field = integration_field(_("Extra headers (optional)"), headers_input, &headers_label);
    enabled_checkbox = new QCheckBox(_("Connection enabled"));
    for (QWidget* widget : {static_cast<QWidget*>(advanced_options_checkbox), connection_defaults_field, headers_field,
                            static_cast<QWidget*>(enabled_checkbox)}) {
        advanced_step_widget->layout()->addWidget(widget);
    }

    // Review
    review_step_widget = stage(content);
    review_hint_label =
        integration_text_label(_("You can save now and test the connection at any time."), "subtext", review_step_widget);
    review_step_widget->layout()->addWidget(review_hint_label);

    // Each block is followed by 16 px. Together with the leading and trailing 4 px, this gives the
    // column its top and bottom padding.
    for (QWidget* block : {service_step_widget, endpoint_step_widget, advanced_step_widget, review_step_widget}) {
        content_layout->addWidget(block);
        content_layout->addSpacing(16);
    }
    content_layout->addSpacing(4);
    // The prefix passed here is the one used in the McpConnectionsContent and
    // McpConnectionsViewport selectors given to the frame above.
    scroll_area = add_integration_scroll_area(parts, QStringLiteral("McpConnections"), content);
    // With the bar always on, the content width stays the same whether or not the stages overflow.
    // Each wheel or arrow step moves 32 px.
    scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_area->verticalScrollBar()->setSingleStep(32);

    footer = new QWidget(frame);
    footer->setObjectName(QStringLiteral("McpConnectionsFooter"));
    // A plain QWidget does not paint its style-sheet background unless this attribute is set, so
    // the footer's background and top border depend on it.
    footer->setAttribute(Qt::WA_StyledBackground);
    auto* footer_layout = new QVBoxLayout(footer);
    footer_layout->setContentsMargins(32, 8, 32, 16);
    footer_layout->setSpacing(8);
    validation_label = integration_text_label({}, "errorText", footer);
    validation_label->hide();
    footer_layout->addWidget(validation_label);
    // The status has the footer's whole width: beside the two buttons (long
    // in some languages) it was squeezed into a column of single words.
    auto* status_and_buttons = new QVBoxLayout;
    status_and_buttons->setContentsMargins(0, 0, 0, 0);
    status_and_buttons->setSpacing(0);
    // The Fixed vertical policy holds the status line to its size hint, which StatusLine reduces
    // to 0 while the text is empty. The 8 px bottom contents margin separates a shown status from
    // the buttons.
    test_status_label = new StatusLine(footer);
    test_status_label->setProperty("class", QStringLiteral("subtext"));
    test_status_label->setWordWrap(true);
    test_status_label->setContentsMargins(0, 0, 0, 8);
    QSizePolicy status_policy = test_status_label->sizePolicy();
    status_policy.setVerticalPolicy(QSizePolicy::Fixed);
    test_status_label->setSizePolicy(status_policy);
    status_and_buttons->addWidget(test_status_label);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    test_button = new DefaultButton(_("Test connection"), ButtonType::Secondary, footer);
    save_button = new DefaultButton(_("Save connection"), ButtonType::Primary, footer);
    fix_footer_button(test_button);
    fix_footer_button(save_button);
    // The stretch pushes both buttons to the right edge of the row.
    row->addStretch(1);
    row->addWidget(test_button);
    row->addWidget(save_button);
    status_and_buttons->addLayout(row);
    footer_layout->addLayout(status_and_buttons);
    // This label is added after the status-and-buttons block, so a long test message appears below
    // the buttons; it starts hidden.
    test_message_label = integration_text_label({}, "subtext", footer);
    // Test results quote the service and its errors.
    test_message_label->setTextFormat(Qt::PlainText);
    test_message_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    test_message_label->hide();
    footer_layout->addWidget(test_message_label);
    layout->addWidget(footer);
}

void UIFormMcpConnections::keyPressEvent(QKeyEvent* event)
{
    // Return or Enter in a plain-text editor, a rich-text editor or a widget with a return action
    // is left to BaseDialog's handling. Anywhere else it clicks Save, and the event is accepted
    // even when Save is loading and nothing happens.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget* focused = focusWidget();
        if (qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QTextEdit*>(focused) || has_return_action(focused)) {
            BaseDialog::keyPressEvent(event);
            return;
        }
        // While Save shows loading, the key does nothing, so holding or repeating Return does not
        // start a second save.
        if (!save_button->isLoading()) {
            save_button->click();
        }
        event->accept();
        return;
    }
    BaseDialog::keyPressEvent(event);
}
