#include "ui/integrations/ui_form_mcp_connections.h"

#include "services/ui/styles_service.h"
#include "ui/components/close_button.h"
#include "ui/components/default_button.h"
#include "ui/integrations/integration_form_style.h"
#include "ui/ka_draggable/drag_filter.h"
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

constexpr int kInputHeight = 34;

QLabel* text_label(const QString& text, const char* css_class, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("class", QString::fromLatin1(css_class));
    label->setWordWrap(true);
    return label;
}

QWidget* stage(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return widget;
}

void fix_footer_button(DefaultButton* button)
{
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMinimumWidth(112);
    button->button()->setMinimumWidth(112);
}

}  // namespace

QWidget* UIFormMcpConnections::labelled_field(const QString& caption, QWidget* input, QLabel** label_out)
{
    auto* field = new QWidget;
    auto* layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = new QLabel(caption, field);
    layout->addWidget(label);
    layout->addWidget(input);
    if (qobject_cast<QLineEdit*>(input) || qobject_cast<QComboBox*>(input)) {
        input->setFixedHeight(kInputHeight);
    }
    if (label_out) {
        *label_out = label;
    }
    return field;
}

UIFormMcpConnections::UIFormMcpConnections(QWidget* parent) : BaseDialog(parent)
{
    setWindowTitle(_("Connection"));
    setMinimumSize(560, 520);
    setMaximumSize(720, 760);
    resize(600, 620);
    StylesService::setThemedStyleSheet(
        this, integration_form_style({QStringLiteral("QFrame#FormContainer"), QStringLiteral("QWidget#McpConnectionsContent"),
                                      QStringLiteral("QWidget#McpConnectionsViewport")}) +
                  QStringLiteral("QWidget#McpConnectionsFooter { background: #242424; border-top: 1px solid #343434; }"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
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
    header_layout->setSpacing(0);
    title_label = new QLabel(_("Connection"), header);
    title_label->setObjectName(QStringLiteral("Title"));
    title_label->setStyleSheet(QStringLiteral("border-bottom: none;"));
    step_label = text_label({}, "subtext", header);
    header_layout->addWidget(title_label);
    header_layout->addWidget(step_label);
    header_layout->addSpacing(18);
    layout->addWidget(header);

    scroll_area = new QScrollArea(frame);
    scroll_area->setObjectName(QStringLiteral("McpConnectionsScrollArea"));
    scroll_area->setWidgetResizable(true);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_area->verticalScrollBar()->setSingleStep(32);
    scroll_area->viewport()->setObjectName(QStringLiteral("McpConnectionsViewport"));
    scroll_area->setStyleSheet(QStringLiteral(
        "QScrollArea#McpConnectionsScrollArea { background: transparent; border: none; }"
        "QWidget#McpConnectionsViewport, QWidget#McpConnectionsContent { background: transparent; }"));
    layout->addWidget(scroll_area, 1);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("McpConnectionsContent"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setSizeConstraint(QLayout::SetMinimumSize);
    content_layout->setContentsMargins(32, 0, 32, 12);
    content_layout->setSpacing(0);
    content_layout->addSpacing(4);

    // Service
    service_step_widget = stage(content);
    privacy_hint_label = text_label(
        _("Tests and actions run from this desktop app straight to the service. The credentials you enter are saved "
          "with the connection in your Ostrel account, so that your desktops can use them."), "hintCard",
        service_step_widget);
    service_summary_label = text_label({}, "subtext", service_step_widget);
    integration_combo = new QComboBox;
    service_field = labelled_field(_("Service"), integration_combo, &service_label);
    connection_name_input = new QLineEdit;
    connection_name_field = labelled_field(_("Name"), connection_name_input);
    for (QWidget* widget : {static_cast<QWidget*>(privacy_hint_label), static_cast<QWidget*>(service_summary_label),
                            service_field, connection_name_field}) {
        service_step_widget->layout()->addWidget(widget);
    }

    // Endpoint
    endpoint_step_widget = stage(content);
    server_url_input = new QLineEdit;
    server_url_field = labelled_field(_("Service URL"), server_url_input, &server_url_label);
    auth_type_combo = new QComboBox;
    auth_type_field = labelled_field(_("Authorization"), auth_type_combo);
    bearer_token_input = new QLineEdit;
    bearer_token_input->setEchoMode(QLineEdit::Password);
    bearer_token_field = labelled_field(_("Access token"), bearer_token_input, &bearer_token_label);
    basic_username_input = new QLineEdit;
    basic_username_field = labelled_field(_("Username"), basic_username_input, &basic_username_label);
    basic_password_input = new QLineEdit;
    basic_password_input->setEchoMode(QLineEdit::Password);
    basic_password_field = labelled_field(_("Password"), basic_password_input, &basic_password_label);
    show_secrets_checkbox = new QCheckBox(_("Show credentials"));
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
    connection_defaults_input = new QPlainTextEdit;
    connection_defaults_input->setFixedHeight(90);
    connection_defaults_field =
        labelled_field(_("Connection defaults JSON"), connection_defaults_input, &connection_defaults_label);
    headers_input = new QPlainTextEdit;
    headers_input->setFixedHeight(80);
    headers_field = labelled_field(_("Extra headers (optional)"), headers_input, &headers_label);
    enabled_checkbox = new QCheckBox(_("Connection enabled"));
    for (QWidget* widget : {static_cast<QWidget*>(advanced_options_checkbox), connection_defaults_field, headers_field,
                            static_cast<QWidget*>(enabled_checkbox)}) {
        advanced_step_widget->layout()->addWidget(widget);
    }

    // Review
    review_step_widget = stage(content);
    review_hint_label =
        text_label(_("You can save now and test the connection at any time."), "subtext", review_step_widget);
    review_step_widget->layout()->addWidget(review_hint_label);

    for (QWidget* block : {service_step_widget, endpoint_step_widget, advanced_step_widget, review_step_widget}) {
        content_layout->addWidget(block);
        content_layout->addSpacing(16);
    }
    content_layout->addSpacing(4);
    scroll_area->setWidget(content);

    footer = new QWidget(frame);
    footer->setObjectName(QStringLiteral("McpConnectionsFooter"));
    footer->setAttribute(Qt::WA_StyledBackground);
    auto* footer_layout = new QVBoxLayout(footer);
    footer_layout->setContentsMargins(32, 8, 32, 16);
    footer_layout->setSpacing(8);
    validation_label = text_label({}, "errorText", footer);
    validation_label->hide();
    footer_layout->addWidget(validation_label);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    test_status_label = text_label({}, "subtext", footer);
    test_button = new DefaultButton(_("Test connection"), ButtonType::Secondary, footer);
    save_button = new DefaultButton(_("Save connection"), ButtonType::Primary, footer);
    fix_footer_button(test_button);
    fix_footer_button(save_button);
    row->addWidget(test_status_label, 1);
    row->addWidget(test_button);
    row->addWidget(save_button);
    footer_layout->addLayout(row);
    layout->addWidget(footer);

    make_widget_draggable(frame);
}

void UIFormMcpConnections::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget* focused = focusWidget();
        if (qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QTextEdit*>(focused)) {
            BaseDialog::keyPressEvent(event);
            return;
        }
        if (!save_button->isLoading()) {
            save_button->click();
        }
        event->accept();
        return;
    }
    BaseDialog::keyPressEvent(event);
}
