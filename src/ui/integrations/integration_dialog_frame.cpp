/*
 * Shared builders for the integration dialogs. build_integration_dialog_frame comes first: it
 * styles the dialog, installs its outer layout and returns the frame's pieces.
 * add_integration_scroll_area then hangs scrolled content under the header, and the field helpers
 * build captioned inputs for that content. build_wizard_field fills an input from a stored or
 * default JSON value, and wizard_input_text reads the input back as trimmed text. The returned
 * struct only points at widgets, which their Qt parents own.
 */
#include "ui/integrations/integration_dialog_frame.h"

#include "services/ui/styles_service.h"
#include "ui/common/base_dialog.h"
#include "ui/components/close_button.h"
#include "ui/integrations/integration_form_style.h"
#include "ui/ka_draggable/drag_filter.h"
#include "utils/translation.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kSideMargin = 32;
constexpr int kInputHeight = 34;
constexpr int kCaptionSpacing = 6;
constexpr int kWizardFieldMinHeight = 60;

// Strings come back as they are, null as empty, other values as their JSON dump: true gives
// "true", 8080 gives "8080".
QString json_value_text(const Json& value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

}  // namespace

IntegrationDialogFrame build_integration_dialog_frame(BaseDialog* dialog, const QString& title,
                                                      const QStringList& surfaces, const QString& extra_style)
{
    // The style goes on before any child exists, so every widget built below is styled by it.
    StylesService::setThemedStyleSheet(dialog, integration_form_style(surfaces) + extra_style);

    IntegrationDialogFrame parts;
    // Constructing the layout on the dialog installs it as the dialog's layout, so this function
    // runs once per dialog, before any other layout is set on it.
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    parts.frame = new QFrame(dialog);
    parts.frame->setObjectName(QStringLiteral("FormContainer"));
    outer->addWidget(parts.frame);
    parts.layout = new QVBoxLayout(parts.frame);
    parts.layout->setContentsMargins(0, 0, 0, 0);
    parts.layout->setSpacing(0);
    // The strip sits inside the frame, so its own parent is the frame: it
    // must close the dialog, not hide the frame.
    parts.layout->addWidget(new CloseButton(parts.frame, [dialog] { dialog->reject(); }));

    auto* header = new QWidget(parts.frame);
    parts.header_layout = new QVBoxLayout(header);
    parts.header_layout->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    parts.header_layout->setSpacing(0);
    parts.title = new QLabel(title, header);
    parts.title->setObjectName(QStringLiteral("Title"));
    // Clears any bottom border the shared sheet gives titles, so the header has no rule under its
    // title.
    parts.title->setStyleSheet(QStringLiteral("border-bottom: none;"));
    parts.header_layout->addWidget(parts.title);
    parts.layout->addWidget(header);

    // The frame, not the dialog, is the drag handle, so drags start anywhere on the visible form.
    make_widget_draggable(parts.frame);
    return parts;
}

QScrollArea* add_integration_scroll_area(const IntegrationDialogFrame& frame, const QString& name, QWidget* content)
{
    auto* area = new QScrollArea(frame.frame);
    area->setObjectName(name + QStringLiteral("ScrollArea"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setObjectName(name + QStringLiteral("Viewport"));
    content->setObjectName(name + QStringLiteral("Content"));
    // The frame's colour shows through.
    area->setStyleSheet(QStringLiteral("QScrollArea#%1ScrollArea { background: transparent; border: none; }"
                                       "QWidget#%1Viewport, QWidget#%1Content { background: transparent; }")
                            .arg(name));
    area->setWidget(content);
    // Stretch 1 gives the content every pixel the close strip and header leave, and anything the
    // dialog adds afterwards (its footer) keeps its natural size.
    frame.layout->addWidget(area, 1);
    return area;
}

QLabel* integration_text_label(const QString& text, const char* css_class, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The style sheet can pick out this label by its class property.
    label->setProperty("class", QString::fromLatin1(css_class));
    label->setWordWrap(true);
    return label;
}

QWidget* integration_field(const QString& caption, QWidget* input, QLabel** label_out)
{
    // The container has no parent; the caller reparents it (build_wizard_field does) or adds it to
    // a layout.
    auto* field = new QWidget;
    auto* layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kCaptionSpacing);
    auto* label = new QLabel(caption, field);
    layout->addWidget(label);
    layout->addWidget(input);
    // Only one-line edits and drop-downs get the fixed height; a multi-line input keeps its own
    // size.
    if (qobject_cast<QLineEdit*>(input) || qobject_cast<QComboBox*>(input)) {
        input->setFixedHeight(kInputHeight);
    }
    if (label_out) {
        *label_out = label;
    }
    return field;
}

WizardFieldWidgets build_wizard_field(const integration_records::WizardField& field, const Json& stored,
                                      QWidget* parent, const std::function<void()>& changed)
{
    // A non-null stored value wins even when it is an empty string. Otherwise the field's default
    // is used, otherwise empty. With stored null and a default of 8080 the input shows "8080".
    const QString value = !stored.is_null()
        ? json_value_text(stored)
        : (field.default_value ? json_value_text(*field.default_value) : QString());
    QWidget* input = nullptr;
    if (field.is_select()) {
        auto* combo = new QComboBox;
        combo->addItems(field.options);
        // An empty value, or one that is not among the options, leaves the combo on the option it
        // selected when the items were added (the first, if there are any).
        const int index = value.isEmpty() ? -1 : combo->findText(value);
        if (index >= 0) {
            combo->setCurrentIndex(index);
        }
        // Connected only after the start value is set, so filling the field never runs changed.
        // The combo is the context, so the connection ends when the combo is destroyed.
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [changed] { changed(); });
        input = combo;
    } else {
        // Created with its value before the textChanged connection below, so the start text does
        // not count as an edit.
        auto* line = new QLineEdit(value);
        line->setPlaceholderText(field.placeholder);
        QObject::connect(line, &QLineEdit::textChanged, line, [changed] { changed(); });
        input = line;
    }
    QWidget* container = integration_field(integration_records::wizard_field_caption(field), input);
    container->setParent(parent);
    container->setMinimumHeight(kWizardFieldMinHeight);
    return {container, input};
}

QString wizard_input_text(const QWidget* input)
{
    // Any other widget type reads as empty text.
    if (const auto* combo = qobject_cast<const QComboBox*>(input)) return combo->currentText().trimmed();
    if (const auto* line = qobject_cast<const QLineEdit*>(input)) return line->text().trimmed();
    return {};
}
