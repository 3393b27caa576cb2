/*
 * Shows one code block as a framed, read-only plain-text view whose height follows its laid-out
 * text, plus a floating copy button. The constructor connects the document layout's size changes
 * to _sync_height, so each reflow (a new width from set_content_width, new wrapping) resets the
 * inner view's fixed height and the frame's size. Enter and Leave events from the frame, the text
 * view, its viewport and the button all pass through one event filter. Enter shows the button;
 * Leave starts a delayed hover check that hides it only when the pointer is over none of them.
 */
#include "ui/components/transcript/code_block_widget.h"

#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"
#include "ui/components/transcript/hover_check.h"
#include "utils/translation.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kButtonInset = 7;
constexpr int kButtonMinX = 6;
// Added to the document's measured height before that height becomes the text view's fixed height.
constexpr int kDocumentExtra = 2;

// %1 is filled in the constructor with the transcript's monospace font family.
const QString kStyleSheet = QStringLiteral(
    "QFrame#CodeBlockWidget { background: #0D1014; border: 1px solid #24282F; border-radius: 8px; }\n"
    "QFrame#CodeBlockWidget QTextBrowser { background: transparent; color: #DCE3EC; border: none; padding: 0; "
    "margin: 0; font-family: %1; font-size: 13px; "
    "selection-background-color: #2b4c7e; }\n"
    "QToolButton#CodeBlockCopyButton { background: rgba(36, 39, 45, 0.92); color: #DCE3EC; "
    "border: 1px solid #343A43; border-radius: 6px; padding: 0; font-size: 13px; }\n"
    "QToolButton#CodeBlockCopyButton:hover { background: #2F3540; color: #FFFFFF; }");

const QString kCopyText = QStringLiteral("⧉");
const QString kCopiedText = QStringLiteral("✓");

} // namespace

CodeBlockWidget::CodeBlockWidget(const QString& code, QWidget* parent)
    : QFrame(parent), code_(code), code_view_(new QTextBrowser(this)), copy_button_(new QToolButton(this))
{
    setObjectName(QStringLiteral("CodeBlockWidget"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    StylesService::setThemedStyleSheet(this, kStyleSheet.arg(transcript_monospace_css()));

    auto* layout = new QVBoxLayout(this);
    // The 42 px right margin is wider than the button's 26 px plus its 7 px inset, so wrapped text
    // stays clear of the button.
    layout->setContentsMargins(12, 9, 42, 9);
    layout->setSpacing(0);

    code_view_->setFrameShape(QFrame::NoFrame);
    code_view_->setOpenLinks(false);
    code_view_->setOpenExternalLinks(false);
    // With both scroll bars off and wrapping at the widget width, the view never scrolls: long
    // lines wrap, and the full text is shown by growing the height.
    code_view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    code_view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    code_view_->setLineWrapMode(QTextEdit::WidgetWidth);
    code_view_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    code_view_->setFont(transcript_monospace_font(13));
    code_view_->setPlainText(code_);
    code_view_->setMouseTracking(true);
    code_view_->viewport()->setMouseTracking(true);
    // Enter and Leave on the text and its viewport also reach eventFilter, so pointing at the code
    // counts as hovering the block.
    code_view_->installEventFilter(this);
    code_view_->viewport()->installEventFilter(this);
    // Any relayout of the document, for example after a width change, recomputes the fixed height.
    connect(code_view_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF&) { _sync_height(); });
    layout->addWidget(code_view_);

    copy_button_->setObjectName(QStringLiteral("CodeBlockCopyButton"));
    copy_button_->setText(kCopyText);
    copy_button_->setToolTip(_(QStringLiteral("Copy code")));
    copy_button_->setCursor(Qt::PointingHandCursor);
    copy_button_->setFixedSize(26, 24);
    copy_button_->hide();
    // The button's own Leave also starts a recheck, so moving from the button to outside the block
    // hides it.
    copy_button_->installEventFilter(this);
    connect(copy_button_, &QToolButton::clicked, this, [this] { copy_code(); });

    installEventFilter(this);
    // Gives an initial height before any width has been set.
    _sync_height();
}

void CodeBlockWidget::set_content_width(int width)
{
    setFixedWidth(width);
    // 54 equals the layout's 12 px left and 42 px right margins. For example, width 600 gives a
    // 546 px view. The view is never narrower than 1 px.
    code_view_->setFixedWidth(std::max(1, width - kInnerWidthReduction));
    _sync_height();
}

void CodeBlockWidget::_sync_height()
{
    QTextDocument* document = code_view_->document();
    // Wrapping at the viewport's real width makes the measured height match what is drawn. For
    // example, a 40.3 px document becomes 42 px, and anything shorter than 18 px is raised to 18.
    document->setTextWidth(std::max(0, code_view_->viewport()->width()));
    const int height = std::max(kMinInnerHeight, static_cast<int>(document->size().height() + kDocumentExtra));
    code_view_->setFixedHeight(height);
    // The frame follows the new view height plus its 9 px top and bottom margins.
    adjustSize();
}

void CodeBlockWidget::copy_code()
{
    // The tick only when the clipboard really holds the code.
    if (!DialogService::instance().copyText(code_)) {
        return;
    }
    copy_button_->setText(kCopiedText);
    show_copy_button();
    QPointer<QToolButton> button = copy_button_;
    // The timer is tied to the button, and the QPointer check skips a button that is already gone.
    // A second click within 900 ms starts another timer, so clicks at 0 and 500 ms both revert at
    // 900 ms.
    QTimer::singleShot(kCopyRestoreMs, copy_button_, [button] {
        if (button) {
            button->setText(kCopyText);
        }
    });
}

void CodeBlockWidget::show_copy_button()
{
    place_copy_button();
    copy_button_->show();
    // Keeps the button drawn above the text view it overlaps.
    copy_button_->raise();
}

void CodeBlockWidget::place_copy_button()
{
    // The button sits at the top right, 7 px from both edges. For example, width 300 gives x = 300
    // − 26 − 7 = 267. A frame 30 px wide would give −3, which is clamped to 6.
    copy_button_->move(std::max(kButtonMinX, width() - copy_button_->width() - kButtonInset), kButtonInset);
}

bool CodeBlockWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        show_copy_button();
    } else if (event->type() == QEvent::Leave) {
        // Guarded pointers let the later check skip any widget destroyed in the meantime.
        const QList<QPointer<QWidget>> watched_widgets = {this, code_view_, code_view_->viewport(), copy_button_};
        // Moving between the text and the button fires Leave then Enter; the delayed check still
        // finds the pointer over a watched widget and keeps the button. The check is dropped if
        // the block is destroyed first.
        schedule_hover_check(this, [this, watched_widgets] {
            if (!pointer_over_any(watched_widgets)) {
                copy_button_->hide();
            }
        });
    }
    // Events are only observed here, never consumed.
    return QFrame::eventFilter(watched, event);
}

void CodeBlockWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Keeps the button at the top right after a resize.
    place_copy_button();
}
