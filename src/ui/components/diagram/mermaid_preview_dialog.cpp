/*
 * Builds a frameless modal dialog that covers its owner window. It has a header row, a stack that
 * switches between the zoom canvas and a read-only source view, and a hint line. The zoom buttons
 * call the canvas slots directly, and the canvas's zoom_changed signal comes back through
 * update_zoom to refresh the percentage label and the button enablement. set_mode switches the
 * page and shows or hides the controls that belong to each page. The Save menu asks for a path
 * through ask_diagram_save_path, writes a PNG or SVG, and flashes the result on the Save button.
 */
#include "ui/components/diagram/mermaid_preview_dialog.h"

#include "services/diagram/mermaid_export.h"
#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"
#include "ui/components/button_factory.h"
#include "ui/components/diagram/mermaid_preview_canvas.h"
#include "ui/components/diagram/mermaid_save_dialog.h"
#include "ui/components/stable_paste_text_edit.h"
#include "ui/components/theme_icon_button.h"
#include "ui/components/transcript/transcript_layout.h"
#include "utils/translation.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kHeaderHeight = 58;
// Gap in pixels between the Save button's bottom edge and the menu it opens.
constexpr int kMenuOffset = 4;
// Built on use: the catalogue is chosen after static initialisation.
QString save_text()
{
    // flash_save_result restores the button to this same string after showing a result.
    return _(QStringLiteral("Save")) + QStringLiteral("  \u25BE");
}

QString copy_text()
{
    return _(QStringLiteral("Copy"));
}

// %1 is filled with the monospace font CSS in the constructor. The object-name selectors only take
// effect because the constructor sets matching object names. The menu-button and menu-indicator
// rules hide Qt's own arrow, because the Save label carries its own.
const QString kStyleSheet = QStringLiteral(
    "QDialog, QWidget#MermaidPreviewPanel { background: #171717; border: none; }\n"
    "QWidget#MermaidPreviewHeader { background: #191919; border: none; border-bottom: 1px solid #303030; }\n"
    "QWidget#MermaidPreviewHeader QToolButton { background: transparent; color: #A4A9B2; "
    "border: 1px solid transparent; border-radius: 6px; padding: 5px 9px; font-size: 11px; font-weight: 600; }\n"
    "QWidget#MermaidPreviewHeader QToolButton:hover { background: #252525; color: #F5F7FA; }\n"
    "QWidget#MermaidPreviewHeader QToolButton:checked { background: #252525; color: #FFFFFF; "
    "border: 1px solid #343434; }\n"
    "QWidget#MermaidPreviewHeader QToolButton:disabled { color: #555A63; }\n"
    "QWidget#MermaidPreviewHeader QToolButton::menu-button { width: 0px; border: none; }\n"
    "QWidget#MermaidPreviewHeader QToolButton::menu-indicator { image: none; }\n"
    "QLabel#MermaidPreviewZoom { color: #A4A9B2; font-size: 11px; }\n"
    "QLabel#MermaidPreviewHint { color: #777D87; background: #171717; border-top: 1px solid #282828; "
    "padding: 5px; font-size: 10px; }\n"
    "QPlainTextEdit#MermaidPreviewSource { background: #171717; color: #E4E8EF; border: none; padding: 16px; "
    "font-family: %1; font-size: 12px; "
    "selection-background-color: #2b4c7e; }\n"
    "QMenu { background: #202020; color: #E8EBF0; border: 1px solid #343434; padding: 4px; }\n"
    "QMenu::item { padding: 7px 24px 7px 10px; border-radius: 4px; }\n"
    "QMenu::item:selected { background: #303030; }\n"
    "QMenu::item:disabled { color: #5F646D; }");

} // namespace

MermaidDiagramPreviewDialog::MermaidDiagramPreviewDialog(const QPixmap& pixmap, QWidget* parent,
                                                         const QString& svg_markup, const QString& source,
                                                         const QString& default_save_path, PngSaver save_png)
    : QDialog(parent)
    , pixmap_(pixmap)
    , svg_markup_(svg_markup)
    , source_(source)
    , default_save_path_(default_save_path)
    , save_png_(std::move(save_png))
{
    setModal(true);
    // Frameless, so the dialog supplies its own close button and relies on fit_to_owner for its
    // geometry.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground, true);
    StylesService::setThemedStyleSheet(this, kStyleSheet.arg(transcript_monospace_css()));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("MermaidPreviewPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(panel);
    header->setObjectName(QStringLiteral("MermaidPreviewHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 8, 12, 8);
    row->setSpacing(6);

    // Diagram and Source act as a tab pair; their checked states are set only by set_mode.
    diagram_button_ = make_button(_(QStringLiteral("Diagram")), true);
    source_button_ = make_button(_(QStringLiteral("Source")), true);
    zoom_out_button_ = make_button(QStringLiteral("\u2212"));
    // Placeholder text; update_zoom(1.0) at the end of the constructor sets the real text.
    zoom_label_ = new QLabel(QStringLiteral("100%"), header);
    zoom_label_->setObjectName(QStringLiteral("MermaidPreviewZoom"));
    zoom_label_->setAlignment(Qt::AlignCenter);
    zoom_label_->setFixedWidth(46);
    zoom_in_button_ = make_button(QStringLiteral("+"));
    reset_button_ = make_button(_(QStringLiteral("Reset")));
    copy_button_ = make_button(copy_text());
    save_button_ = make_button(save_text());
    // Closing through this button gives the Accepted result, the same as Esc.
    close_button_ = create_close_button(header, [this] { accept(); });

    for (QWidget* widget : std::initializer_list<QWidget*>{diagram_button_, source_button_}) {
        row->addWidget(widget);
    }
    // The stretch keeps the mode toggles on the left and pushes the zoom, copy, save and close
    // controls to the right.
    row->addStretch(1);
    for (QWidget* widget : std::initializer_list<QWidget*>{zoom_out_button_, zoom_label_, zoom_in_button_,
                                                           reset_button_, copy_button_, save_button_, close_button_}) {
        row->addWidget(widget);
    }
    column->addWidget(header);

    // The canvas gets the same pixmap and markup, and creates its own SVG renderer from the
    // markup.
    canvas_ = new MermaidPreviewCanvas(pixmap_, svg_markup_, panel);
    source_view_ = new PlainTextField(panel);
    source_view_->setObjectName(QStringLiteral("MermaidPreviewSource"));
    source_view_->setReadOnly(true);
    source_view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    source_view_->setPlainText(source_);
    stack_ = new QStackedWidget(panel);
    // The canvas is added first, but pages are always chosen by widget, and in_source_mode
    // compares widgets rather than indexes.
    stack_->addWidget(canvas_);
    stack_->addWidget(source_view_);
    column->addWidget(stack_, 1);

    hint_label_ =
        new QLabel(_(QStringLiteral("Wheel to zoom \u00B7 Drag to move \u00B7 Double-click to reset")), panel);
    hint_label_->setObjectName(QStringLiteral("MermaidPreviewHint"));
    hint_label_->setAlignment(Qt::AlignCenter);
    column->addWidget(hint_label_);

    // With no source the Source toggle is disabled; set_mode also refuses source mode in that
    // case.
    source_button_->setEnabled(!source_.isEmpty());
    connect(diagram_button_, &QToolButton::clicked, this, [this] { set_mode(false); });
    connect(source_button_, &QToolButton::clicked, this, [this] { set_mode(true); });
    // These go straight to the canvas; the label and the enabled states follow through the
    // zoom_changed connection made below.
    connect(zoom_out_button_, &QToolButton::clicked, canvas_, &MermaidPreviewCanvas::zoom_out);
    connect(zoom_in_button_, &QToolButton::clicked, canvas_, &MermaidPreviewCanvas::zoom_in);
    connect(reset_button_, &QToolButton::clicked, canvas_, &MermaidPreviewCanvas::reset_view);
    connect(copy_button_, &QToolButton::clicked, this, [this] { copy_source(); });

    save_menu_ = new QMenu(this);
    save_menu_->addAction(_(QStringLiteral("Download PNG")), this, [this] { download_png(); });
    svg_action_ = save_menu_->addAction(_(QStringLiteral("Download SVG")), this, [this] { download_svg(); });
    // Without markup the SVG entry is greyed out; download_svg checks the markup again when called
    // directly.
    svg_action_->setEnabled(!svg_markup_.isEmpty());
    connect(save_button_, &QToolButton::clicked, this, [this] {
        // Opens the menu just below the button's left edge, in global coordinates.
        DialogService::instance().execMenu(*save_menu_,
                                           save_button_->mapToGlobal(QPoint(0, save_button_->height() + kMenuOffset)));
    });

    connect(canvas_, &MermaidPreviewCanvas::zoom_changed, this, [this](double zoom) { update_zoom(zoom); });
    // Starts on the diagram page with the label at 100 % and the zoom-out button disabled,
    // matching the canvas's starting zoom.
    set_mode(false);
    update_zoom(1.0);
    fit_to_owner();
}

QToolButton* MermaidDiagramPreviewDialog::make_button(const QString& text, bool checkable)
{
    auto* button = new QToolButton(this);
    button->setText(text);
    button->setCheckable(checkable);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void MermaidDiagramPreviewDialog::set_mode(bool source)
{
    // A request for source mode falls back to the diagram when there is no source text.
    const bool show_source = source && !source_.isEmpty();
    stack_->setCurrentWidget(show_source ? static_cast<QWidget*>(source_view_) : canvas_);
    diagram_button_->setChecked(!show_source);
    source_button_->setChecked(show_source);
    // The zoom controls and the hint are hidden on the source page, and Copy shows only there.
    for (QWidget* widget : std::initializer_list<QWidget*>{zoom_out_button_, zoom_label_, zoom_in_button_,
                                                           reset_button_, hint_label_}) {
        widget->setVisible(!show_source);
    }
    copy_button_->setVisible(show_source);
}

bool MermaidDiagramPreviewDialog::in_source_mode() const
{
    return stack_->currentWidget() == source_view_;
}

void MermaidDiagramPreviewDialog::update_zoom(double zoom)
{
    // Rounds to a whole percent, so a zoom of 1.25 shows "125%".
    zoom_label_->setText(QStringLiteral("%1%").arg(static_cast<int>(std::lround(zoom * 100))));
    // The canvas clamps every zoom to its limits, so reaching a limit disables the matching
    // button.
    zoom_out_button_->setEnabled(zoom > MermaidPreviewCanvas::kMinZoom);
    zoom_in_button_->setEnabled(zoom < MermaidPreviewCanvas::kMaxZoom);
}

void MermaidDiagramPreviewDialog::copy_source()
{
    // Resets the label first, because copy_with_feedback restores whatever text it finds; a click
    // during an earlier "Copied" flash would otherwise make that text permanent.
    copy_button_->setText(copy_text());
    copy_with_feedback(source_, copy_button_, kCopyRestoreMs);
}

void MermaidDiagramPreviewDialog::flash_save_result(bool saved)
{
    flash_button_text(save_button_, saved ? _(QStringLiteral("Saved")) : _(QStringLiteral("Failed")), save_text(),
                      kSaveRestoreMs);
}

QString MermaidDiagramPreviewDialog::suggested_save_path(const QString& extension) const
{
    return mermaid_suggested_save_path(default_save_path_, extension);
}

bool MermaidDiagramPreviewDialog::download_png()
{
    // A cancelled or declined path returns false with no flash on the button.
    const auto path = ask_diagram_save_path(this, suggested_save_path(QStringLiteral("png")), QStringLiteral("png"),
                                            _(QStringLiteral("PNG image (*.png)")));
    if (!path) {
        return false;
    }
    // The injected saver takes priority; without one the pixmap held by the dialog is written as
    // PNG.
    const bool saved = save_png_ ? save_png_(*path) : pixmap_.save(*path, "PNG");
    flash_save_result(saved);
    return saved;
}

bool MermaidDiagramPreviewDialog::download_svg()
{
    // Also guards direct calls, since the disabled menu entry only stops clicks.
    if (svg_markup_.isEmpty()) {
        return false;
    }
    const auto path = ask_diagram_save_path(this, suggested_save_path(QStringLiteral("svg")), QStringLiteral("svg"),
                                            _(QStringLiteral("SVG image (*.svg)")));
    if (!path) {
        return false;
    }
    const bool saved = write_diagram_svg(*path, svg_markup_);
    flash_save_result(saved);
    return saved;
}

void MermaidDiagramPreviewDialog::fit_to_owner()
{
    // The owner is the top-level window of the parent, not the parent widget itself.
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (owner != nullptr && owner->isVisible()) {
        // Covers the owner's whole area in global coordinates, so the preview lies exactly over
        // the chat window.
        setGeometry(QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()));
        return;
    }
    // Without a visible owner, the dialog fills the usable area of its own screen, or of the
    // primary screen.
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        setGeometry(screen->availableGeometry());
        return;
    }
    // With no screen at all, the pixmap size is used, but never less than 640x480.
    resize(std::max(640, pixmap_.width()), std::max(480, pixmap_.height()));
}

void MermaidDiagramPreviewDialog::showEvent(QShowEvent* event)
{
    // Fitted again on show, because the owner may have moved or become visible since construction.
    fit_to_owner();
    QDialog::showEvent(event);
}

void MermaidDiagramPreviewDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog's default handling makes Esc reject; here Esc gives Accepted, the same result as the
    // close button.
    if (event->key() == Qt::Key_Escape) {
        accept();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
