/*
 * Implements the transcript activity widgets. ThinkingDotsWidget draws three pulsing dots from one
 * phase that a timer advances while the widget is visible. LiveConversationDock lines up a bot
 * AvatarSlot with those dots and lets mouse events pass through. The scroll button and the history
 * pill are styled only. The dock, the button and the pill all start hidden.
 */
#include "ui/components/transcript/activity_widgets.h"

#include "services/ui/styles_service.h"
#include "ui/components/transcript/avatar_slot.h"
#include "utils/translation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace {
// A whole multiple of 2π, so sin gives the same values after the wrap and the pulse has no jump,
// while the phase stays bounded.
constexpr double kPhaseWrap = 4 * std::numbers::pi;
// Phase lag per dot: dot i peaks 0.7 rad after dot i-1, so the pulse travels from left to right.
constexpr double kDotOffset = 0.7;
constexpr double kDotCenters[] = {8.0, 24.0, 40.0};
constexpr double kDotCenterY = 10.0;
} // namespace

ThinkingDotsWidget::ThinkingDotsWidget(QWidget* parent) : QWidget(parent)
{
    setFixedSize(54, 20);
    // At 22 ms per tick and 0.14 rad per step, one 2π pulse takes about 45 ticks, close to one
    // second.
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void ThinkingDotsWidget::tick()
{
    phase_ += kPhaseStep;
    if (phase_ >= kPhaseWrap) {
        phase_ = std::fmod(phase_, kPhaseWrap);
    }
    update();
}

// wave runs 0..1, so the radius runs 4.0..5.6; at phase 0 dot 0 has wave 0.5 and radius 4.8.
double ThinkingDotsWidget::dot_radius(int index) const
{
    const double wave = 0.5 + 0.5 * std::sin(phase_ - kDotOffset * index);
    return 4.0 + 1.6 * wave;
}

// Same wave as dot_radius, so a dot is most opaque when largest: alpha 105..255, 180 for dot 0 at
// phase 0.
int ThinkingDotsWidget::dot_alpha(int index) const
{
    const double wave = 0.5 + 0.5 * std::sin(phase_ - kDotOffset * index);
    return static_cast<int>(105 + 150 * wave);
}

void ThinkingDotsWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Looked up on every paint, so a theme switch shows on the next frame.
    const QColor base(StylesService::themeColor(QStringLiteral("white")));
    for (int i = 0; i < 3; ++i) {
        const double radius = dot_radius(i);
        QColor color = base;
        color.setAlpha(dot_alpha(i));
        painter.setBrush(color);
        // The rectangle is truncated to ints: radius 4.8 at centre 8 gives left 3, top 5, width
        // and height 9.
        painter.drawEllipse(QRect(static_cast<int>(kDotCenters[i] - radius), static_cast<int>(kDotCenterY - radius),
                                  static_cast<int>(2 * radius), static_cast<int>(2 * radius)));
    }
}

// The timer runs only while the widget is shown: showEvent starts it once and hideEvent stops it,
// so hidden dots cost no ticks.
void ThinkingDotsWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!timer_.isActive()) {
        timer_.start();
    }
}

void ThinkingDotsWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

// Transparent for mouse events, so clicks on the dock reach the widgets beneath it.
LiveConversationDock::LiveConversationDock(QWidget* parent)
    : QWidget(parent), avatar_slot_(new AvatarSlot(QStringLiteral("bot"), true, this)), dots_(new ThinkingDotsWidget(this))
{
    setObjectName(QStringLiteral("LiveConversationDock"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_StyledBackground);
    StylesService::setThemedStyleSheet(
        this, QStringLiteral("QWidget#LiveConversationDock { background: transparent; border: none; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 8, 10, 8);
    layout->setSpacing(5);
    layout->addWidget(avatar_slot_, 0, Qt::AlignTop);
    layout->addWidget(dots_, 0, Qt::AlignVCenter | Qt::AlignLeft);
    layout->addStretch(1);
    hide();
}

// raise puts the dock above the siblings it overlaps.
void LiveConversationDock::show_thinking()
{
    show();
    raise();
}

ScrollToBottomButton::ScrollToBottomButton(QWidget* parent) : QToolButton(parent)
{
    // The 19 px radius is half of kSize (38), so the button draws as a circle.
    setText(QStringLiteral("↓"));
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(false);
    setFixedSize(kSize, kSize);
    StylesService::setThemedStyleSheet(
        this, QStringLiteral("QToolButton { background: rgba(28, 28, 28, 0.94); color: white; "
                             "border: 1px solid #3a3a3a; border-radius: 19px; font-size: 18px; font-weight: 700; }\n"
                             "QToolButton:hover { background: rgba(38, 38, 38, 0.98); border: 1px solid #4b4b4b; }"));
    hide();
}

// The text is translated once, at construction.
HistoryLoaderWidget::HistoryLoaderWidget(QWidget* parent) : QFrame(parent), label_(new QLabel(this))
{
    setObjectName(QStringLiteral("HistoryLoaderCard"));
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_StyledBackground);
    StylesService::setThemedStyleSheet(
        this, QStringLiteral("QFrame#HistoryLoaderCard { background: rgba(24, 24, 24, 0.94); "
                             "border: 1px solid #343434; border-radius: 10px; }\n"
                             "QLabel#HistoryLoaderLabel { color: #c8c8c8; font-size: 11.5px; background: transparent; "
                             "border: none; padding: 0; margin: 0; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(0);
    label_->setObjectName(QStringLiteral("HistoryLoaderLabel"));
    label_->setText(_(QStringLiteral("Loading history...")));
    layout->addWidget(label_);
    hide();
}
