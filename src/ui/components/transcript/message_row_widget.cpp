/*
 * Builds the row of one chat message: an avatar slot and a bubble in a horizontal layout whose
 * order is mirrored for the user, plus a floating action strip with a copy button, a mode label
 * and a time label. Whenever the row is built, resized or shown, or a content view is attached,
 * _update_bubble_width derives the bubble's width from the row's width and the view's preferred
 * width. place_action_strip then sets the strip beside the bubble, or in a lane under it when
 * there is no room. One event filter watches hover on the bubble, the strip's parts and the
 * content view. Entering shows the strip; leaving schedules a later check that hides it only when
 * the pointer is over neither the row nor the strip.
 */
#include "ui/components/transcript/message_row_widget.h"

#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"
#include "ui/components/transcript/avatar_slot.h"
#include "ui/components/transcript/bubble_widget.h"
#include "ui/components/transcript/hover_check.h"
#include "ui/components/transcript/message_time.h"
#include "utils/translation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kAvatarAllowance = 32;
constexpr int kBubbleContentPadding = 26;
constexpr int kMinContentWidth = 40;
constexpr int kStripGap = 6;
constexpr int kStripTop = 3;

const QString kCopyText = QStringLiteral("⧉");
const QString kCopiedText = QStringLiteral("✓");

// Trims and lower-cases, so " FULL " gives "full"; anything else gives an empty string, which
// keeps the mode label hidden.
QString normalize_mode(const QString& mode)
{
    const QString value = mode.trimmed().toLower();
    if (value == QStringLiteral("free") || value == QStringLiteral("cheap") || value == QStringLiteral("full")) {
        return value;
    }
    return {};
}

} // namespace

// Compares exactly, with no trimming or case folding, so it expects an already normalized mode.
QString llm_mode_label(const QString& mode)
{
    if (mode == QStringLiteral("free")) {
        return _(QStringLiteral("Lite"));
    }
    if (mode == QStringLiteral("cheap")) {
        return _(QStringLiteral("Balance"));
    }
    if (mode == QStringLiteral("full")) {
        return _(QStringLiteral("Pro"));
    }
    return {};
}

MessageRowWidget::MessageRowWidget(const QString& role, bool show_avatar, QWidget* parent, double max_ratio,
                                   const QString& sent_at, const QString& llm_mode)
    : QWidget(parent),
      role_(role),
      max_ratio_(std::clamp(max_ratio, 0.1, 0.95)),
      time_text_(_format_message_time(sent_at)),
      llm_mode_(normalize_mode(llm_mode)),
      show_avatar_(show_avatar),
      avatar_slot_(new AvatarSlot(role, show_avatar, this)),
      bubble_(new BubbleWidget(role, this))
{
    setMouseTracking(true);
    // eventFilter skips events of the row itself; the row's own enter and leave arrive through
    // enterEvent and leaveEvent.
    installEventFilter(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ROW_SPACING);
    bubble_->setMouseTracking(true);
    bubble_->installEventFilter(this);
    build_action_strip();
    // For the user a leading stretch pushes the bubble and the avatar to the right, with the
    // avatar last; other roles get the mirror image.
    if (role_ == QStringLiteral("user")) {
        layout->addStretch(1);
        layout->addWidget(bubble_, 0, Qt::AlignRight);
        layout->addWidget(avatar_slot_, 0, Qt::AlignTop);
    } else {
        layout->addWidget(avatar_slot_, 0, Qt::AlignTop);
        layout->addWidget(bubble_, 0, Qt::AlignLeft);
        layout->addStretch(1);
    }
    // No content view is attached yet, so this only caps the bubble and places the strip.
    _update_bubble_width();
}

void MessageRowWidget::build_action_strip()
{
    // The strip is a child of the row but not in its layout, so it floats over the row and is
    // positioned only by move in place_action_strip.
    action_strip_ = new QWidget(this);
    action_strip_->setObjectName(QStringLiteral("MessageActionStrip"));
    StylesService::setThemedStyleSheet(
        action_strip_,
        QStringLiteral("QWidget#MessageActionStrip { background: transparent; border: none; }\n"
                       "QToolButton { background: transparent; color: #8F98A6; border: none; border-radius: 6px; "
                       "font-size: 12px; padding: 3px 6px; }\n"
                       "QToolButton:hover { background: rgba(255,255,255,0.07); color: #F3F4F6; }\n"
                       "QLabel#MessageModeLabel { color: #9B86D9; font-size: 10.5px; }\n"
                       "QLabel#MessageTimeLabel { color: #777F8C; font-size: 10.5px; }"));
    auto* layout = new QHBoxLayout(action_strip_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    copy_button_ = new QToolButton(action_strip_);
    copy_button_->setText(kCopyText);
    copy_button_->setToolTip(_(QStringLiteral("Copy message")));
    copy_button_->setCursor(Qt::PointingHandCursor);
    connect(copy_button_, &QToolButton::clicked, this, [this] { copy_message(); });

    mode_label_ = new QLabel(action_strip_);
    mode_label_->setObjectName(QStringLiteral("MessageModeLabel"));
    mode_label_->setText(llm_mode_label(llm_mode_));
    const bool assistant = role_ == QStringLiteral("bot") || role_ == QStringLiteral("assistant");
    // Shown only for "bot" and "assistant" rows with a recognised mode.
    mode_label_->setVisible(assistant && !llm_mode_.isEmpty());

    time_label_ = new QLabel(action_strip_);
    time_label_->setObjectName(QStringLiteral("MessageTimeLabel"));
    time_label_->setTextFormat(Qt::PlainText);
    time_label_->setText(time_text_);

    layout->addWidget(copy_button_);
    layout->addWidget(mode_label_);
    layout->addWidget(time_label_);
    // Each part is watched, so moving the pointer onto the strip counts as hovering and its own
    // leave schedules the hide check.
    for (QWidget* part : {action_strip_, static_cast<QWidget*>(copy_button_), static_cast<QWidget*>(mode_label_),
                          static_cast<QWidget*>(time_label_)}) {
        watch_hover(part);
    }
    action_strip_->hide();
}

void MessageRowWidget::watch_hover(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

void MessageRowWidget::attach_content_view(QWidget* view)
{
    content_widget_ = view;
    // A view that is not a ContentView leaves content_ null: the row then only caps the bubble
    // width, and copying finds no text.
    content_ = dynamic_cast<ContentView*>(view);
    watch_hover(view);
    if (content_ != nullptr) {
        // The view's hover viewport is watched as well, so pointer movement inside a scrolling
        // view still shows and hides the strip.
        watch_hover(content_->hover_viewport());
    }
    _update_bubble_width();
}

QString MessageRowWidget::message_plain_text() const
{
    return content_ != nullptr ? content_->content_plain_text().trimmed() : QString();
}

void MessageRowWidget::copy_message()
{
    const QString text = message_plain_text();
    // An empty message gives no copy and no check mark.
    if (text.isEmpty()) {
        return;
    }
    if (!DialogService::instance().copyText(text)) {
        return;
    }
    copy_button_->setText(kCopiedText);
    // The button is guarded, and the timer is tied to it, so a row destroyed within the 900 ms
    // leaves nothing to restore.
    QPointer<QToolButton> button = copy_button_;
    QTimer::singleShot(kCopyRestoreMs, copy_button_, [button] {
        if (button) {
            button->setText(kCopyText);
        }
    });
}

int MessageRowWidget::max_bubble_width() const
{
    // The available width has a floor of 320: with the default ratio 0.8 a narrow row still offers
    // 256 pixels, before the row limit below caps that.
    const int available = std::max(kMinAvailableWidth, width() - AVATAR_SLOT_WIDTH - kAvatarAllowance);
    const int by_ratio = static_cast<int>(available * max_ratio_);
    // The floor of the available width keeps bubbles readable in a narrow
    // pane, but never beyond the row itself: a wider bubble would run under
    // the avatar column and lose the end of every line.
    const int room = width() - AVATAR_SLOT_WIDTH - ROW_SPACING;
    // The bubble is never narrower than 66 pixels, the 40-pixel content minimum plus the 26 pixels
    // of bubble padding, even in a tiny row.
    return std::max(kMinContentWidth + kBubbleContentPadding, std::min(by_ratio, room));
}

void MessageRowWidget::_update_bubble_width()
{
    const int maximum = max_bubble_width();
    bubble_->setMaximumWidth(maximum);
    if (content_ == nullptr) {
        place_action_strip();
        return;
    }
    const int preferred = content_->preferred_content_width();
    // With maximum 600 a view wanting 200 gets a 226-pixel bubble and 200 of content; one wanting
    // 100 is raised to the 180 minimum, leaving 154 of content; one wanting 900 is cut to 600,
    // leaving 574.
    const int bubble_width = std::min(maximum, preferred + kBubbleContentPadding);
    const int target = std::min(maximum, std::max(kMinBubbleWidth, bubble_width));
    const int content_width = std::max(kMinContentWidth, target - kBubbleContentPadding);
    bool changed = false;
    // Sizes are set only when they differ, since each set triggers a relayout that can resize the
    // row and call back in here.
    if (bubble_->width() != target || bubble_->minimumWidth() != target || bubble_->maximumWidth() != target) {
        bubble_->setFixedWidth(target);
        changed = true;
    }
    if (content_widget_->width() != content_width || content_widget_->minimumWidth() != content_width) {
        content_->set_content_width(content_width);
        changed = true;
    }
    // Heights are synced after a width change, or while the view has not received a height yet.
    if (changed || content_widget_->height() <= 0) {
        content_->_sync_height();
        bubble_->adjustSize();
    }
    place_action_strip();
}

void MessageRowWidget::place_action_strip()
{
    // Fixed to its size hint so the width used below matches the current labels.
    action_strip_->setFixedSize(action_strip_->sizeHint());
    const QRect bubble = bubble_->geometry();
    const int strip_width = action_strip_->width();
    const bool user = role_ == QStringLiteral("user");
    // The strip goes on the side away from the avatar: left of a user bubble, right of any other;
    // QRect::right() is the last pixel column, hence the +1.
    const int beside_x = user ? bubble.left() - kStripGap - strip_width : bubble.right() + 1 + kStripGap;
    const bool fits_beside = user ? beside_x >= 0 : beside_x + strip_width <= width();
    // A bubble too wide for the strip beside it gets a lane under it: laid
    // over the bubble, the strip would hide the start of the message.
    const int lane = fits_beside ? 0 : action_strip_->height() + kStripTop;
    // The bottom margin reserves the lane so the next row does not cover the strip; it is set only
    // on change to avoid extra relayouts.
    if (layout()->contentsMargins().bottom() != lane) {
        layout()->setContentsMargins(0, 0, 0, lane);
    }
    if (fits_beside) {
        action_strip_->move(beside_x, std::max(0, bubble.top() + kStripTop));
    } else {
        // In the lane the strip lines up with the bubble's left edge for the user and with its
        // right edge otherwise, clamped to the row.
        const int x = user ? bubble.left() : bubble.right() + 1 - strip_width;
        action_strip_->move(std::max(0, x), bubble.bottom() + 1 + kStripTop);
    }
    // Raised above the bubble, which would otherwise paint over it where they overlap.
    action_strip_->raise();
}

void MessageRowWidget::show_action_strip()
{
    place_action_strip();
    action_strip_->show();
    action_strip_->raise();
}

void MessageRowWidget::schedule_strip_check()
{
    QPointer<QWidget> strip = action_strip_;
    // Hides only if the pointer is over neither the row nor the strip, so sliding from the bubble
    // onto the strip keeps it visible.
    schedule_hover_check(this, [this, strip] {
        if (strip && !pointer_over_any({QPointer<QWidget>(this), strip})) {
            strip->hide();
        }
    });
}

void MessageRowWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    show_action_strip();
}

void MessageRowWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    schedule_strip_check();
}

bool MessageRowWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Watched children are the bubble, the strip's parts, the content view and its viewport; the
    // base result is returned, so no event is consumed.
    if (watched != this) {
        if (event->type() == QEvent::Enter) {
            show_action_strip();
        } else if (event->type() == QEvent::Leave) {
            schedule_strip_check();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MessageRowWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _update_bubble_width();
}

void MessageRowWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _update_bubble_width();
}

TerminalRowWidget::TerminalRowWidget(const QString& role, QWidget* parent) : MessageRowWidget(role, false, parent) {}

// Pins the bubble to the maximum width only; content sizing and strip placement are left out, and
// the strip is placed again whenever it is shown.
void TerminalRowWidget::_update_bubble_width()
{
    const int maximum = max_bubble_width();
    if (bubble()->minimumWidth() != maximum || bubble()->maximumWidth() != maximum) {
        bubble()->setFixedWidth(maximum);
    }
}
