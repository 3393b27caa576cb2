#include "ui/components/snackbar.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

namespace {

// Python-style floor division, so a snackbar wider than its parent is
// centred with a negative x and clipped evenly.
int floor_half(int value)
{
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

QString snackbar_style_value(SnackbarStyle style)
{
    return style == SnackbarStyle::Error ? QStringLiteral("error") : QStringLiteral("success");
}

Snackbar::Snackbar(QWidget* parent, const QString& message, SnackbarStyle type, int duration) : QLabel(parent)
{
    setObjectName(QStringLiteral("Snackbar_") + snackbar_style_value(type));
    // Messages can carry server texts: never interpret them as markup.
    setTextFormat(Qt::PlainText);
    setText(message);
    ensurePolished();  // the sheet's padding is part of the size
    adjustSize();
    if (parent != nullptr) {
        move(floor_half(parent->width() - width()), parent->height() - kBottomOffset);
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    show();
    raise();
    QTimer::singleShot(duration, this, &Snackbar::fade_out);
}

void Snackbar::fade_out()
{
    auto* animation = new QPropertyAnimation(graphicsEffect(), "opacity", this);
    animation->setDuration(kFadeMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    animation->start();
}
