/*
 * Builds the message-bubble widget for one Mermaid block. A stack holds the diagram canvas and a
 * read-only source page, and a floating toolbar of page switches and Copy/Save actions sits over
 * both. Event filters on the widget and its children show the toolbar when the pointer enters and
 * hand the hide to a deferred hover check when it leaves. Presses on the canvas open the preview,
 * and presses on the Save arrow open its menu. _sync_height pins the widget, stack, canvas and
 * source page to the canvas's height. Image export draws through the canvas's SVG renderer when
 * one exists, else renders the canvas widget with vector painting forced on.
 */
#include "ui/components/diagram/mermaid_diagram_widget.h"

#include "services/diagram/mermaid_export.h"
#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"
#include "ui/components/diagram/mermaid_diagram_canvas.h"
#include "ui/components/diagram/mermaid_preview_dialog.h"
#include "ui/components/diagram/mermaid_save_dialog.h"
#include "ui/components/stable_paste_text_edit.h"
#include "ui/components/transcript/hover_check.h"
#include "ui/components/transcript/transcript_layout.h"
#include "utils/translation.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The least room kept above the source text for the toolbar. SourceView starts with it, and
// show_toolbar raises it when the toolbar grows taller.
constexpr int kSourceTopMargin = 26;
// Bounds for source_height. The line count is clamped to 4..28, spaced by the font's line spacing,
// and given 44 px extra. The result is then clamped to 120..520 px.
constexpr int kMinSourceLines = 4;
constexpr int kMaxSourceLines = 28;
constexpr int kSourceExtraHeight = 44;
constexpr int kMinSourceHeight = 120;
constexpr int kMaxSourceHeight = 520;
// The toolbar sits 8 px in from each side and 5 px down. Its width is the widget's width less both
// side insets.
constexpr int kToolbarInsetX = 8;
constexpr int kToolbarInsetY = 5;
// Used between every pair of buttons and between the two groups; row_width counts these gaps.
constexpr int kToolbarSpacing = 6;
// How far below the Save button its menu opens.
constexpr int kSaveMenuOffset = 4;

// Where the words do not fit, the actions show these signs instead (their
// words stay in the tool tips), and their results a tick or a cross.
const QString kCopySign = QStringLiteral("\u29C9");
const QString kSaveSign = QStringLiteral("\u2913");
const QString kDoneSign = QStringLiteral("\u2713");
const QString kFailedSign = QStringLiteral("\u2715");
// Added after the Save word as two blanks and an arrow. on_save_arrow treats everything past the
// first blank as the arrow's hit area.
const QString kMenuArrow = QStringLiteral("  \u25BE");

// Built on use: the catalogue is chosen after static initialisation.
QString save_word()
{
    return _(QStringLiteral("Save"));
}

QString copy_text()
{
    return _(QStringLiteral("Copy"));
}

// %1 is filled with transcript_monospace_css() in the constructor. The selector matches the object
// name the constructor gives source_view_.
const QString kSourceViewStyle = QStringLiteral(
    "QPlainTextEdit#MermaidSourceView { background: transparent; color: #E4E8EF; border: none; border-radius: 0; "
    "padding: 5px 10px 8px 10px; font-family: %1; font-size: 11.5px; "
    "selection-background-color: #2b4c7e; }\n"
    "QPlainTextEdit#MermaidSourceView QScrollBar:vertical { width: 7px; background: transparent; "
    "margin: 7px 2px 7px 0; }\n"
    "QPlainTextEdit#MermaidSourceView QScrollBar:horizontal { height: 7px; background: transparent; "
    "margin: 0 7px 2px 7px; }\n"
    "QPlainTextEdit#MermaidSourceView QScrollBar::handle { background: rgba(255,255,255,0.16); border-radius: 3px; }\n"
    "QPlainTextEdit#MermaidSourceView QScrollBar::handle:hover { background: rgba(255,255,255,0.24); }\n"
    "QPlainTextEdit#MermaidSourceView QScrollBar::add-line, QPlainTextEdit#MermaidSourceView "
    "QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }\n"
    "QPlainTextEdit#MermaidSourceView QScrollBar::add-page, QPlainTextEdit#MermaidSourceView "
    "QScrollBar::sub-page { background: none; }");

// The menu-button part gets no width and no arrow image. So the Save button's arrow lives in its
// text, and eventFilter opens the menu for presses on it.
const QString kToolButtonStyle = QStringLiteral(
    "QToolButton { background: transparent; color: #8F98A6; border: none; border-radius: 6px; padding: 2px 6px; "
    "font-size: 10.5px; font-weight: 600; }\n"
    "QToolButton:hover { background: rgba(255,255,255,0.06); color: #E7EAF0; }\n"
    "QToolButton:checked { background: rgba(255,255,255,0.055); color: #FFFFFF; }\n"
    "QToolButton::menu-button { width: 0px; border: none; }\n"
    "QToolButton::menu-arrow { image: none; }");

const QString kToolbarStyle =
    QStringLiteral("QWidget#MermaidToolbar { background: transparent; border: none; }");

// The source page keeps its first line below the floating toolbar.
class SourceView : public PlainTextField {
public:
    // Starts with the least margin; show_toolbar sets the real one once the toolbar's height is
    // known.
    explicit SourceView(QWidget* parent) : PlainTextField(parent) { setViewportMargins(0, kSourceTopMargin, 0, 0); }

    void set_top_margin(int margin)
    {
        // Margins are only set when they differ, so the repeated calls from show_toolbar on every
        // hover and resize leave an unchanged viewport alone.
        if (viewportMargins().top() != margin) {
            setViewportMargins(0, margin, 0, 0);
        }
    }
};

} // namespace

MermaidDiagramWidget::MermaidDiagramWidget(const QString& source, QWidget* parent, const QVariant& sent_at,
                                           const QString& project_name)
    : QWidget(parent)
    , source_(source)
    , sent_at_(sent_at)
    , project_name_(project_name)
    , canvas_(new MermaidDiagramCanvas(source, this))
    , source_view_(new SourceView(this))
    , toolbar_(new QWidget(this))
    , stack_(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("MermaidDiagramWidget"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    canvas_->setMouseTracking(true);
    canvas_->setCursor(Qt::PointingHandCursor);
    canvas_->setToolTip(_(QStringLiteral("Open diagram preview")));
    // The canvas renders off the GUI thread. Each result can change its display and height and may
    // add or drop SVG text, so both the SVG action and the heights are brought up to date here.
    connect(canvas_, &MermaidDiagramCanvas::displayChanged, this, [this] {
        update_svg_action();
        _sync_height();
    });

    source_view_->setObjectName(QStringLiteral("MermaidSourceView"));
    source_view_->setReadOnly(true);
    source_view_->setPlainText(source_);
    // Long lines are not wrapped; they scroll sideways inside the fixed-height page.
    source_view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    source_view_->setFrameShape(QFrame::NoFrame);
    source_view_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    source_view_->setMouseTracking(true);
    source_view_->viewport()->setMouseTracking(true);
    StylesService::setThemedStyleSheet(source_view_, kSourceViewStyle.arg(transcript_monospace_css()));

    diagram_button_ = make_tool_button(_(QStringLiteral("Diagram")));
    source_button_ = make_tool_button(_(QStringLiteral("Source")));
    copy_button_ = make_tool_button(copy_text());
    // The Save label carries its arrow in its text; set_compact_actions swaps the whole label for
    // a sign.
    download_button_ = make_tool_button(save_word() + kMenuArrow);
    diagram_button_->setCheckable(true);
    source_button_->setCheckable(true);
    connect(diagram_button_, &QToolButton::clicked, this, [this] { _set_mode(QStringLiteral("diagram")); });
    connect(source_button_, &QToolButton::clicked, this, [this] { _set_mode(QStringLiteral("source")); });
    connect(copy_button_, &QToolButton::clicked, this, [this] { copy_source(); });
    // A plain click on Save writes a PNG. Only a press on the arrow part, caught in eventFilter,
    // opens the PNG/SVG menu.
    connect(download_button_, &QToolButton::clicked, this, [this] { save_image(); });

    auto* menu = new QMenu(download_button_);
    png_action_ = menu->addAction(_(QStringLiteral("Download PNG")), this, [this] { save_image(); });
    svg_action_ = menu->addAction(_(QStringLiteral("Download SVG")), this, [this] { save_svg(); });
    download_button_->setMenu(menu);
    download_button_->setPopupMode(QToolButton::MenuButtonPopup);
    // Starts disabled while the canvas has no SVG text yet; the first result arrives later through
    // displayChanged.
    update_svg_action();

    toolbar_->setObjectName(QStringLiteral("MermaidToolbar"));
    toolbar_->setAttribute(Qt::WA_StyledBackground, true);
    toolbar_->setMouseTracking(true);
    StylesService::setThemedStyleSheet(toolbar_, kToolbarStyle);
    // The page switches and the actions are two groups, side by side; only
    // where even the actions' signs leave no room do they take a second row.
    toolbar_rows_ = new QBoxLayout(QBoxLayout::LeftToRight, toolbar_);
    toolbar_rows_->setContentsMargins(0, 0, 0, 0);
    toolbar_rows_->setSpacing(kToolbarSpacing);
    auto* pages = new QHBoxLayout();
    pages->setSpacing(kToolbarSpacing);
    pages->addWidget(diagram_button_);
    pages->addWidget(source_button_);
    pages->addStretch(1);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(kToolbarSpacing);
    actions->addStretch(1);
    actions->addWidget(copy_button_);
    actions->addWidget(download_button_);
    // The pages group takes stretch 1, so in a single row it takes the spare width and pushes the
    // actions to the right edge.
    toolbar_rows_->addLayout(pages, 1);
    toolbar_rows_->addLayout(actions);

    stack_->setFrameShape(QFrame::NoFrame);
    stack_->setStyleSheet(QStringLiteral("QStackedWidget { background: transparent; border: none; }"));
    stack_->setMouseTracking(true);
    // The canvas is added first and the source page second; in_source_mode compares against the
    // current widget, not an index.
    stack_->addWidget(canvas_);
    stack_->addWidget(source_view_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(stack_);

    // Each of these objects reports Enter, Leave and presses to eventFilter. That filter drives
    // the toolbar's visibility, the preview and the Save menu, wherever the pointer is inside the
    // bubble.
    for (QObject* watched : std::initializer_list<QObject*>{this, canvas_, source_view_, source_view_->viewport(),
                                                            stack_, toolbar_, diagram_button_, source_button_,
                                                            copy_button_, download_button_}) {
        watched->installEventFilter(this);
    }

    // The widget starts on the diagram page with the toolbar hidden. show_toolbar(false) still
    // lays the toolbar out, so the top inset and labels are set before the first paint.
    _set_mode(QStringLiteral("diagram"));
    show_toolbar(false);
}

QToolButton* MermaidDiagramWidget::make_tool_button(const QString& text)
{
    // The buttons are parented to the toolbar. A fixed size policy keeps each one at its size
    // hint, so a label is never squeezed.
    auto* button = new QToolButton(toolbar_);
    button->setText(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setMouseTracking(true);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    StylesService::setThemedStyleSheet(button, kToolButtonStyle);
    return button;
}

bool MermaidDiagramWidget::in_source_mode() const
{
    return stack_->currentWidget() == source_view_;
}

void MermaidDiagramWidget::_set_mode(const QString& mode)
{
    // Any mode other than "source" selects the diagram page.
    const bool source = mode == QLatin1String("source");
    stack_->setCurrentWidget(source ? static_cast<QWidget*>(source_view_) : canvas_);
    diagram_button_->setChecked(!source);
    source_button_->setChecked(source);
    // Copy belongs to the source page only. The toolbar stays shown there even without the
    // pointer, and on the diagram page it follows the pointer.
    copy_button_->setVisible(source);
    show_toolbar(source || underMouse());
    _sync_height();
}

QString MermaidDiagramWidget::copy_label() const
{
    // Gives the resting label, both for setting the button and as the text a flash restores.
    return compact_actions_ ? kCopySign : copy_text();
}

QString MermaidDiagramWidget::save_label() const
{
    // The sign alone opens the menu; its arrow would only take room.
    return compact_actions_ ? kSaveSign : save_word() + kMenuArrow;
}

void MermaidDiagramWidget::set_compact_actions(bool compact)
{
    compact_actions_ = compact;
    copy_button_->setText(copy_label());
    // Tool tips carry the words only while signs replace them; in word mode they would repeat the
    // label.
    copy_button_->setToolTip(compact ? copy_text() : QString());
    download_button_->setText(save_label());
    download_button_->setToolTip(compact ? save_word() : QString());
}

void MermaidDiagramWidget::show_toolbar(bool visible)
{
    toolbar_->setVisible(visible);
    // The toolbar is laid out on every call, shown or not, because the source margin and canvas
    // inset follow its height. For example, a 300 px wide widget leaves 284 px for the row.
    const int available = std::max(1, width() - 2 * kToolbarInsetX);
    // The width a button takes with `label` (it may show another one now,
    // such as a copy's result).
    const auto width_with = [](const QToolButton* button, const QString& label) {
        const int shown = button->sizeHint().width(); // polishes: the sheet's font
        const QFontMetrics metrics = button->fontMetrics();
        // Keeps the hint's padding and swaps the shown text's advance for the label's. So a button
        // now flashing a tick is measured as if it showed `label`.
        return shown - metrics.horizontalAdvance(button->text()) + metrics.horizontalAdvance(label);
    };
    const bool copy_shown = in_source_mode();
    const auto row_width = [&](bool compact) {
        int total = diagram_button_->sizeHint().width() + source_button_->sizeHint().width()
                    + width_with(download_button_, compact ? kSaveSign : save_word() + kMenuArrow);
        if (copy_shown) {
            total += width_with(copy_button_, compact ? kCopySign : copy_text());
        }
        // The gaps are one between the page buttons and one between the groups, plus one between
        // Copy and Save when Copy shows.
        return total + (copy_shown ? 3 : 2) * kToolbarSpacing;
    };
    // Every button stays, each with its whole label: in a narrow bubble the
    // actions give up their words for signs before the row would wrap.
    const bool compact = row_width(false) > available;
    if (compact != compact_actions_) {
        set_compact_actions(compact);
    }
    const bool one_row = row_width(compact) <= available;
    toolbar_rows_->setDirection(one_row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The nested rows keep their buttons' old hints until invalidated
    // themselves; a switch to signs would otherwise be laid out at the
    // words' widths and squeeze the page buttons.
    for (QLayout* row : {toolbar_rows_->itemAt(0)->layout(), toolbar_rows_->itemAt(1)->layout()}) {
        row->invalidate();
    }
    toolbar_rows_->invalidate();
    // The height comes from the freshly invalidated hint, so it is one row's height or two rows'
    // height.
    toolbar_->setGeometry(kToolbarInsetX, kToolbarInsetY, available, toolbar_rows_->sizeHint().height());
    toolbar_rows_->activate();
    // Whether the toolbar shows or not, the room below it stays: the text
    // must not jump when the pointer comes near.
    const int below_toolbar = std::max(kSourceTopMargin, kToolbarInsetY + toolbar_->height() + 2);
    static_cast<SourceView*>(source_view_)->set_top_margin(below_toolbar);
    // set_top_inset reports a change only when the canvas's height changed too, so only then is
    // the height resynced.
    if (canvas_->set_top_inset(below_toolbar)) {
        _sync_height();
    }
    // The stack is created after the toolbar and would otherwise paint over it.
    toolbar_->raise();
}

void MermaidDiagramWidget::check_toolbar_hover()
{
    // This runs deferred after a Leave. The toolbar stays while the pointer is over the widget or
    // the toolbar, and always on the source page.
    const bool over = pointer_over_any({QPointer<QWidget>(this), QPointer<QWidget>(toolbar_)});
    show_toolbar(in_source_mode() || over);
}

int MermaidDiagramWidget::source_height() const
{
    // Polishing first applies the style sheet's font size, so the line spacing below matches what
    // the page draws.
    source_view_->ensurePolished();
    // Example: 9 newlines give 10 lines. At 15 px spacing that is 150 + 44 = 194 px, inside
    // 120..520.
    const int lines = std::clamp(static_cast<int>(source_.count(u'\n')) + 1, kMinSourceLines, kMaxSourceLines);
    const int height = lines * source_view_->fontMetrics().lineSpacing() + kSourceExtraHeight;
    return std::clamp(height, kMinSourceHeight, kMaxSourceHeight);
}

void MermaidDiagramWidget::_sync_height()
{
    // The canvas settles its own height first, from its display, width and top inset; every other
    // part copies it.
    canvas_->_sync_height();
    // The bubble is as tall as the drawing; the source page takes the same
    // height and scrolls, so a switch of page never moves the transcript.
    const int stable = canvas_->height();
    canvas_->setFixedHeight(stable);
    source_view_->setFixedHeight(stable);
    stack_->setFixedHeight(stable);
    // Activating the layout applies the stack's new fixed height at once, not on the next event
    // turn.
    if (layout() != nullptr) {
        layout()->activate();
    }
    // The height is fixed again only when it differs or the widget is not yet fixed, so repeated
    // equal calls change nothing.
    if (height() != stable || minimumHeight() != maximumHeight()) {
        setFixedHeight(stable);
    }
}

void MermaidDiagramWidget::apply_width_cap(int available_width)
{
    // The widget takes exactly the width it is given: the SVG scales down to
    // fit, and a floor wider than a narrow bubble would cut the diagram off.
    const int target = std::max(1, available_width);
    if (width() != target || minimumWidth() != maximumWidth()) {
        setFixedWidth(target);
    }
    // The canvas refits its drawing to the same width, and the source page matches it.
    canvas_->apply_width_cap(target);
    source_view_->setFixedWidth(target);
    _sync_height();
}

void MermaidDiagramWidget::onApplicationThemeChanged()
{
    // refresh_theme is asynchronous. The SVG action and height here reflect the canvas as it
    // stands, and the new render updates them again through displayChanged.
    canvas_->refresh_theme();
    update_svg_action();
    _sync_height();
    update();
}

void MermaidDiagramWidget::update_svg_action()
{
    // SVG download is offered only while the canvas holds SVG text; save_svg refuses otherwise.
    svg_action_->setEnabled(!canvas_->svg_text().isEmpty());
}

void MermaidDiagramWidget::copy_source()
{
    // The word path goes through copy_with_feedback. The sign path copies through DialogService
    // and flashes a tick or a cross, then returns to copy_label after kCopyRestoreMs.
    copy_button_->setText(copy_label());
    if (!compact_actions_) {
        copy_with_feedback(source_, copy_button_, kCopyRestoreMs);
        return;
    }
    const bool copied = DialogService::instance().copyText(source_);
    flash_button_text(copy_button_, copied ? kDoneSign : kFailedSign, copy_label(), kCopyRestoreMs);
}

void MermaidDiagramWidget::flash_save_result(bool saved)
{
    QString result = saved ? _(QStringLiteral("Saved")) : _(QStringLiteral("Failed"));
    // In sign mode the words would not fit the button, so the result shows as a tick or a cross
    // instead.
    if (compact_actions_) {
        result = saved ? kDoneSign : kFailedSign;
    }
    flash_button_text(download_button_, result, save_label(), kSaveRestoreMs);
}

QImage MermaidDiagramWidget::render_image()
{
    // The height is synced first, so the image matches the canvas's current size; the one-pixel
    // floor keeps a zero-sized canvas from giving a null image.
    _sync_height();
    QImage image(canvas_->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(StylesService::themeColor(QStringLiteral("#0D1014"))));
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Vector painting is on only for this render, so the on-screen canvas goes back to painting
    // its cached raster.
    canvas_->set_paint_vector(true);
    canvas_->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    canvas_->set_paint_vector(false);
    return image;
}

QImage MermaidDiagramWidget::render_preview_image()
{
    QSvgRenderer* renderer = canvas_->svg_renderer();
    if (renderer == nullptr) {
        return render_image();
    }
    // The preview uses the SVG's own size, else 480 x 260, not the bubble's fitted scale. Without
    // a renderer it falls back to the on-screen drawing above.
    const QSize size = canvas_->_svg_default_size().toSize().expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(StylesService::themeColor(QStringLiteral("#171717"))));
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

QImage MermaidDiagramWidget::render_export_image()
{
    if (QSvgRenderer* renderer = canvas_->svg_renderer()) {
        const QSizeF natural = canvas_->_svg_default_size();
        // _mermaid_export_size turns the SVG's natural size into the export size, and the renderer
        // fills that whole image.
        const QSize size = _mermaid_export_size(qRound(natural.width()), qRound(natural.height()));
        QImage image = _mermaid_export_image(size.width(), size.height(),
                                             QColor(StylesService::themeColor(QStringLiteral("#171717"))));
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        return image;
    }
    _sync_height();
    const QSize natural = canvas_->size().expandedTo(QSize(1, 1));
    const QSize size = _mermaid_export_size(natural.width(), natural.height());
    QImage image = _mermaid_export_image(size.width(), size.height(),
                                         QColor(StylesService::themeColor(QStringLiteral("#0D1014"))));
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The drawing is scaled from canvas size to export size on each axis. For example, a 600 x 300
    // canvas exported at 1200 x 600 scales by 2 both ways.
    painter.scale(static_cast<double>(size.width()) / natural.width(),
                  static_cast<double>(size.height()) / natural.height());
    canvas_->set_paint_vector(true);
    canvas_->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    canvas_->set_paint_vector(false);
    return image;
}

MermaidDiagramPreviewDialog* MermaidDiagramWidget::open_preview()
{
    // With SVG the preview gets the natural-size image; without it, the scaled export of the
    // canvas's own drawing.
    const QImage image = canvas_->svg_text().isEmpty() ? render_export_image() : render_preview_image();
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.isNull()) {
        return nullptr;
    }
    // The dialog can outlive the widget; through this pointer its save callback then returns false
    // instead of calling into a deleted widget.
    QPointer<MermaidDiagramWidget> self = this;
    auto* dialog = new MermaidDiagramPreviewDialog(pixmap, this, canvas_->svg_text(), source_,
                                                   default_save_path(QStringLiteral("png")),
                                                   [self](const QString& path) { return self && self->save_image(path); });
    // open() shows the dialog modally without blocking, and WA_DeleteOnClose frees it when it
    // closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QString MermaidDiagramWidget::default_save_path(const QString& extension) const
{
    return mermaid_default_save_path(project_name_, sent_at_, extension);
}

bool MermaidDiagramWidget::save_image(const QString& path)
{
    QString target = path;
    // Without a path the save dialog asks, and a cancel returns false with no flash. A given path
    // gets its .png suffix from mermaid_path_with_suffix.
    if (target.isEmpty()) {
        const auto chosen = ask_diagram_save_path(this, default_save_path(QStringLiteral("png")), QStringLiteral("png"),
                                                  _(QStringLiteral("PNG image (*.png)")));
        if (!chosen) {
            return false;
        }
        target = *chosen;
    } else {
        target = mermaid_path_with_suffix(target, QStringLiteral("png"));
    }
    // The export is drawn fresh for each save. The flash follows the write's result.
    const bool saved = render_export_image().save(target, "PNG");
    flash_save_result(saved);
    return saved;
}

bool MermaidDiagramWidget::save_svg(const QString& path)
{
    const QString svg = canvas_->svg_text();
    // Without SVG text nothing is asked or written, and the button does not flash.
    if (svg.isEmpty()) {
        return false;
    }
    QString target = path;
    if (target.isEmpty()) {
        const auto chosen = ask_diagram_save_path(this, default_save_path(QStringLiteral("svg")), QStringLiteral("svg"),
                                                  _(QStringLiteral("SVG image (*.svg)")));
        if (!chosen) {
            return false;
        }
        target = *chosen;
    } else {
        target = mermaid_path_with_suffix(target, QStringLiteral("svg"));
    }
    const bool saved = write_diagram_svg(target, svg);
    flash_save_result(saved);
    return saved;
}

bool MermaidDiagramWidget::on_save_arrow(const QPoint& position) const
{
    // Everything after the word and the first of the two blanks, wherever
    // the style centres the text: a target as wide as the arrow and its
    // surroundings, not the triangle's few pixels alone.
    if (compact_actions_) {
        // In sign mode the whole button is the target, because the sign alone opens the menu.
        return true;
    }
    const QFontMetrics metrics = download_button_->fontMetrics();
    // This assumes centred text. Example: a 60 px button with a 40 px label starts its text at 10,
    // and the arrow zone begins at 10 plus the advance of the word and one blank.
    const int text_left = (download_button_->width() - metrics.horizontalAdvance(save_label())) / 2;
    return position.x() >= text_left + metrics.horizontalAdvance(save_word() + QLatin1Char(' '));
}

void MermaidDiagramWidget::open_save_menu()
{
    // A render may have finished since the last check, so SVG's availability is refreshed before
    // the menu shows.
    update_svg_action();
    const QPoint below = download_button_->mapToGlobal(QPoint(0, download_button_->height() + kSaveMenuOffset));
    DialogService::instance().execMenu(*download_button_->menu(), below);
}

void MermaidDiagramWidget::enterEvent(QEnterEvent* event)
{
    show_toolbar(true);
    QWidget::enterEvent(event);
}

void MermaidDiagramWidget::leaveEvent(QEvent* event)
{
    // Hiding waits for a hover check, because the pointer may only be crossing onto the toolbar or
    // a child.
    schedule_hover_check(this, [this] { check_toolbar_hover(); });
    QWidget::leaveEvent(event);
}

bool MermaidDiagramWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        show_toolbar(true);
        break;
    case QEvent::Leave:
        schedule_hover_check(this, [this] { check_toolbar_hover(); });
        break;
    case QEvent::MouseButtonPress:
        // The style leaves the button's own menu part no width (the arrow is
        // part of its text), so a press on the arrow opens the menu here, on
        // the next turn: the menu's event loop must not run inside the
        // delivery of the press to a button it may outlive.
        if (watched == download_button_ && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            on_save_arrow(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            QTimer::singleShot(0, this, [this] { open_save_menu(); });
            // Consuming the press also keeps the button from clicking, which would save a PNG.
            return true;
        }
        // On the source page, presses on the canvas are not consumed; a left press on the diagram
        // opens the preview.
        if (watched == canvas_ && !in_source_mode() &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            open_preview();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MermaidDiagramWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can change the compact labels, the row count and the insets, so the toolbar is
    // laid out again with its visibility kept.
    show_toolbar(toolbar_->isVisible());
}
