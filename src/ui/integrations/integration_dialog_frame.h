#pragma once
// The set-up the integration dialogs (connection, project integration,
// scenario list and scenario editor) share: their style sheet, the
// FormContainer frame with the close strip and the title header, the
// scrolled content, captioned fields and the catalog's wizard fields.
#include "models/integration_records.h"

#include <QString>
#include <QStringList>

#include <functional>

class BaseDialog;
class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

struct IntegrationDialogFrame {
    QFrame* frame = nullptr;
    // The frame's layout: the close strip and the header, then whatever the
    // dialog adds (scroll area, footer).
    QVBoxLayout* layout = nullptr;
    // The header's layout (margins 32 px at the sides), holding the title;
    // the dialog adds its subtitle and the space below.
    QVBoxLayout* header_layout = nullptr;
    QLabel* title = nullptr;
};

// Gives `dialog` the shared style sheet (the integration form style over
// `surfaces`, then `extra_style`) and builds its frame, its close strip
// (which closes the dialog) and a header with `title`; the frame is the
// dialog's drag handle.
IntegrationDialogFrame build_integration_dialog_frame(BaseDialog* dialog, const QString& title,
                                                      const QStringList& surfaces, const QString& extra_style = {});

// A resizable, frameless scroll area without a horizontal bar around
// `content`, added to the frame's layout with stretch 1. The area, its
// viewport and the content are named `name` + "ScrollArea", "Viewport" and
// "Content": the selectors the style sheet paints.
QScrollArea* add_integration_scroll_area(const IntegrationDialogFrame& frame, const QString& name,
                                         QWidget* content);

// A label of style class `css_class` that wraps its words.
QLabel* integration_text_label(const QString& text, const char* css_class, QWidget* parent = nullptr);

// A caption 6 px above `input`, in a container of its own; one-line inputs
// and drop-downs get the form's input height.
QWidget* integration_field(const QString& caption, QWidget* input, QLabel** label_out = nullptr);

// A catalog service's wizard field: its caption (translated) above a
// drop-down of its options or a one-line input with its placeholder, in a
// container at least 60 px high. The input shows `stored` when it is not
// null, else the field's default (a drop-down only when the text is one of
// its options); `changed` runs on every edit after that.
struct WizardFieldWidgets {
    QWidget* container = nullptr;
    QWidget* input = nullptr;
};
WizardFieldWidgets build_wizard_field(const integration_records::WizardField& field, const Json& stored,
                                      QWidget* parent, const std::function<void()>& changed);

// The trimmed text a wizard input holds.
QString wizard_input_text(const QWidget* input);
