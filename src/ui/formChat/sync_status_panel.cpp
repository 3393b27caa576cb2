/*
 * Builds the floating status panel: a plain-text label and a Cancel button under an opacity effect
 * that one animation fades. animate() records the wanted state in requested_ and runs the fade.
 * Each animation step re-places the panel, so it slides up to kSlidePx lower as it fades.
 * finish_fade settles the end state; after a fade-out it hides the panel, clears its text and
 * calls on_faded_out. place() derives width and position from the transcript rectangle, then
 * elides the text to the room beside the button.
 */
#include "ui/formChat/sync_status_panel.h"

#include "ui/utils/fitted_tooltip.h"
#include "utils/translation.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Fades shorter than this are applied at once.
constexpr double kOpacityEpsilon = 0.01;
// Narrowest room the label gets when eliding, however narrow the panel is.
constexpr int kMinTextWidth = 30;
// Room kept between the text and the Cancel button, on top of the button's width.
constexpr int kTextGap = 20;
// Floor for the panel's height in panel_rect, whatever the layout's hint.
constexpr int kMinHeight = 40;

}  // namespace

SyncStatusPanel::SyncStatusPanel(QWidget* parent, std::function<QRect()> transcript_geometry,
                                 std::function<void()> on_faded_out)
    : QFrame(parent), transcript_geometry_(std::move(transcript_geometry)), on_faded_out_(std::move(on_faded_out))
{
    setObjectName(QStringLiteral("SyncStatusPanel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 5, 8, 5);
    layout->setSpacing(7);

    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("SyncStatusLabel"));
    label_->setWordWrap(false);
    label_->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label_->setTextFormat(Qt::PlainText);
    layout->addWidget(label_, 1);

    cancel_ = new QPushButton(_("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("SyncStatusCancel"));
    cancel_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(cancel_);

    effect_ = new QGraphicsOpacityEffect(this);
    // Starts transparent; animate() sets full opacity before the first show.
    effect_->setOpacity(0.0);
    setGraphicsEffect(effect_);

    animation_ = new QVariantAnimation(this);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        set_opacity(value.toDouble());
        place();
    });
    connect(animation_, &QVariantAnimation::finished, this, &SyncStatusPanel::finish_fade);
    hide();
}

double SyncStatusPanel::opacity() const
{
    return effect_->opacity();
}

void SyncStatusPanel::set_opacity(double opacity)
{
    effect_->setOpacity(std::clamp(opacity, 0.0, 1.0));
}

int SyncStatusPanel::panel_width(int transcript_width)
{
    // Keeps 24 px off the transcript width, at least 1, capped at kMaxWidth. A 400 px transcript
    // gives 376, inside [280, 520]. A 250 px one gives 226, under kMinWidth, so the minimum is not
    // forced and the panel is 226 wide.
    const int available = std::max(1, transcript_width - 24);
    int width = std::min(kMaxWidth, available);
    if (available >= kMinWidth) {
        width = std::max(width, kMinWidth);
    }
    return width;
}

QRect SyncStatusPanel::panel_rect(const QRect& transcript, int width, int height_hint, double opacity)
{
    const int height = std::max(kMinHeight, height_hint);
    // Centred, never nearer than kMargin to the left edge; bottom-anchored kMargin above the
    // transcript's bottom but never above its top margin. Opacity 0 puts it 8 px lower and 0.5
    // puts it 4 px lower.
    const int x = transcript.x() + std::max(kMargin, (transcript.width() - width) / 2);
    const int slide = static_cast<int>(std::nearbyint((1.0 - opacity) * kSlidePx));
    const int y = std::max(transcript.y() + kMargin, transcript.y() + transcript.height() - height - kMargin) + slide;
    return {x, y, width, height};
}

int SyncStatusPanel::fade_duration_ms(double from, double to)
{
    // Scales the full fade time by the distance. 0 to 1 takes 190 ms; 0.7 to 1 gives 57 ms, raised
    // to the 90 ms floor.
    return std::max(kMinFadeMs, static_cast<int>(std::nearbyint(kFadeMs * std::abs(to - from))));
}

void SyncStatusPanel::set_cancellable(bool cancellable)
{
    // Returns when the button already shows the asked state (hidden exactly when not cancellable).
    if (cancel_->isHidden() != cancellable) {
        return;
    }
    cancel_->setVisible(cancellable);
    place();
}

void SyncStatusPanel::animate(bool visible)
{
    requested_ = visible;
    animation_->stop();
    // A hidden panel appears at full opacity, so the fade below finds from equal to to and ends at
    // once.
    if (visible && isHidden()) {
        set_opacity(1.0);
        show();
    }
    place();
    const double from = opacity();
    const double to = visible ? 1.0 : 0.0;
    // Too small a change to animate: the end state is set and finish_fade runs now.
    if (std::abs(to - from) < kOpacityEpsilon) {
        set_opacity(to);
        finish_fade();
        return;
    }
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    animation_->setDuration(fade_duration_ms(from, to));
    animation_->start();
}

void SyncStatusPanel::finish_fade()
{
    // Still wanted (a fade-in ended, or a show came during a fade-out): stays shown and keeps its
    // text.
    if (requested_) {
        set_opacity(1.0);
        place();
        return;
    }
    set_opacity(0.0);
    hide();
    label_->clear();
    label_->setToolTip(QString());
    text_.clear();
    if (on_faded_out_) {
        on_faded_out_();
    }
}

void SyncStatusPanel::place()
{
    // A hidden panel is placed only while a show is requested.
    if (isHidden() && !requested_) {
        return;
    }
    const QRect transcript = transcript_geometry_ ? transcript_geometry_() : QRect();
    const int width = panel_width(transcript.width());
    setFixedWidth(width);
    // Activates the layout now so the sizeHint height below reflects the new fixed width and
    // current contents.
    if (layout() != nullptr) {
        layout()->activate();
    }
    setGeometry(panel_rect(transcript, width, sizeHint().height(), opacity()));
    elide_text();
    raise();
}

void SyncStatusPanel::elide_text()
{
    if (isHidden()) {
        return;
    }
    const int cancel_width = cancel_->isHidden() ? 0 : cancel_->sizeHint().width();
    // ElideMiddle keeps both ends of the line; the tooltip carries the full text only when it was
    // cut.
    const int room = std::max(kMinTextWidth, width() - cancel_width - kTextGap);
    const QString elided = label_->fontMetrics().elidedText(text_, Qt::ElideMiddle, room);
    label_->setText(elided);
    label_->setToolTip(elided != text_ ? fitted_tooltip(text_, label_) : QString());
}
