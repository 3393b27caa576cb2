#include "ui/integrations/ui_form_project_integration.h"

#include "services/ui/styles_service.h"
#include "ui/components/close_button.h"
#include "ui/components/default_button.h"
#include "ui/integrations/integration_form_style.h"
#include "ui/ka_draggable/drag_filter.h"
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

constexpr int kInputHeight = 34;

QLabel* text_label(const QString& text, const char* css_class, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("class", QString::fromLatin1(css_class));
    label->setWordWrap(true);
    return label;
}

QWidget* section(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return widget;
}

QWidget* field(const QString& caption, QWidget* input, QLabel** label_out = nullptr)
{
    auto* wrapper = new QWidget;
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = new QLabel(caption, wrapper);
    layout->addWidget(label);
    layout->addWidget(input);
    if (label_out) *label_out = label;
    return wrapper;
}

}  // namespace

UIFormProjectIntegration::UIFormProjectIntegration(QWidget* parent) : BaseDialog(parent)
{
    setWindowTitle(_("Project integration"));
    setMinimumSize(560, 560);
    setMaximumSize(720, 780);
    resize(600, 680);
    StylesService::setThemedStyleSheet(
        this, integration_form_style({QStringLiteral("QFrame#FormContainer"), QStringLiteral("QWidget#ProjectIntegrationContent"),
                                      QStringLiteral("QWidget#ProjectIntegrationViewport")}) +
                  QStringLiteral("QScrollArea#ProjectIntegrationScrollArea { background: transparent; border: none; }"));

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
    header_layout->setSpacing(0);
    title_label = new QLabel(_("Project integration"), header);
    title_label->setObjectName(QStringLiteral("Title"));
    title_label->setStyleSheet(QStringLiteral("border-bottom: none;"));
    step_label = text_label({}, "subtext", header);
    header_layout->addWidget(title_label);
    header_layout->addWidget(step_label);
    header_layout->addSpacing(18);
    layout->addWidget(header);

    scroll_area = new QScrollArea(frame);
    scroll_area->setObjectName(QStringLiteral("ProjectIntegrationScrollArea"));
    scroll_area->setWidgetResizable(true);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_area->verticalScrollBar()->setSingleStep(32);
    scroll_area->viewport()->setObjectName(QStringLiteral("ProjectIntegrationViewport"));
    layout->addWidget(scroll_area, 1);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ProjectIntegrationContent"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setSizeConstraint(QLayout::SetMinimumSize);
    content_layout->setContentsMargins(32, 0, 32, 12);
    content_layout->setSpacing(0);
    content_layout->addSpacing(4);

    connection_step_widget = section(content);
    auto* picker_row = new QWidget;
    auto* picker_layout = new QHBoxLayout(picker_row);
    picker_layout->setContentsMargins(0, 0, 0, 0);
    picker_layout->setSpacing(8);
    connection_combo = new QComboBox(picker_row);
    connection_combo->setFixedHeight(kInputHeight);
    create_connection_button = new DefaultButton(_("New connection"), ButtonType::Secondary, picker_row);
    create_connection_button->setFixedHeight(kInputHeight);
    create_connection_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    create_connection_button->button()->setFixedHeight(kInputHeight);
    create_connection_button->button()->setToolTip(_("Set up new connection"));
    picker_layout->addWidget(connection_combo, 1);
    picker_layout->addWidget(create_connection_button);
    connection_step_widget->layout()->addWidget(field(_("Connection"), picker_row, &connection_label));
    summary_label = text_label(
        _("Choose which scenarios are available in this project and set project defaults for this connection."),
        "hintCard", connection_step_widget);
    connection_step_widget->layout()->addWidget(summary_label);

    access_step_widget = section(content);
    enabled_checkbox = new QCheckBox(_("Enabled in this project"));
    visibility_combo = new QComboBox;
    visibility_combo->setFixedHeight(kInputHeight);
    visibility_combo->addItem(_("Only me"), QStringLiteral("private"));
    visibility_combo->addItem(_("Everyone in this project"), QStringLiteral("shared"));
    approval_combo = new QComboBox;
    approval_combo->setFixedHeight(kInputHeight);
    approval_combo->addItem(_("Ask before changes"), QStringLiteral("confirm_writes"));
    approval_combo->addItem(_("Ask before every action"), QStringLiteral("always_confirm"));
    approval_combo->addItem(_("Run allowed actions automatically"), QStringLiteral("auto"));
    approval_hint_label = text_label(
        _("Recommended: reading runs immediately; changes ask once unless you trust this integration."), "subtext",
        access_step_widget);
    access_step_widget->layout()->addWidget(enabled_checkbox);
    access_step_widget->layout()->addWidget(field(_("Visibility"), visibility_combo));
    access_step_widget->layout()->addWidget(field(_("Before an action runs"), approval_combo));
    access_step_widget->layout()->addWidget(approval_hint_label);

    defaults_step_widget = section(content);
    defaults_step_widget->layout()->addWidget(new QLabel(_("Project defaults for this connection")));
    dynamic_defaults_widget = new QWidget;
    dynamic_defaults_layout = new QVBoxLayout(dynamic_defaults_widget);
    dynamic_defaults_layout->setContentsMargins(0, 0, 0, 0);
    dynamic_defaults_layout->setSpacing(16);
    advanced_defaults_checkbox = new QCheckBox(_("Show advanced JSON"));
    defaults_input = new QPlainTextEdit;
    defaults_input->setFixedHeight(100);
    defaults_step_widget->layout()->addWidget(dynamic_defaults_widget);
    defaults_step_widget->layout()->addWidget(advanced_defaults_checkbox);
    defaults_step_widget->layout()->addWidget(defaults_input);

    scenarios_step_widget = section(content);
    scenarios_step_widget->layout()->addWidget(new QLabel(_("Available scenarios in this project")));
    review_label = text_label({}, "subtext", scenarios_step_widget);
    scenarios_list = new QListWidget;
    scenarios_list->setMinimumHeight(180);
    scenarios_step_widget->layout()->addWidget(review_label);
    scenarios_step_widget->layout()->addWidget(scenarios_list);

    for (QWidget* block : {connection_step_widget, access_step_widget, defaults_step_widget, scenarios_step_widget}) {
        content_layout->addWidget(block);
        content_layout->addSpacing(16);
    }
    content_layout->addStretch(1);
    scroll_area->setWidget(content);

    auto* footer = new QWidget(frame);
    auto* footer_layout = new QVBoxLayout(footer);
    footer_layout->setContentsMargins(32, 8, 32, 16);
    footer_layout->setSpacing(8);
    validation_label = text_label({}, "errorText", footer);
    validation_label->hide();
    footer_layout->addWidget(validation_label);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    save_button = new DefaultButton(_("Add to project"), ButtonType::Primary, footer);
    save_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    save_button->setMinimumWidth(112);
    save_button->button()->setMinimumWidth(112);
    row->addWidget(save_button);
    footer_layout->addLayout(row);
    layout->addWidget(footer);

    make_widget_draggable(frame);
}
