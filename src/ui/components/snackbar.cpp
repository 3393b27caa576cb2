#include "ui/components/snackbar.h"

#include "ui/utils/wrapped_text.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>

namespace {

// Room kept between a snackbar and its parent's sides.
constexpr int kSideMargin = 16;
// A longer message is cut there, ending in an ellipsis.
constexpr int kMostLines = 4;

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
        const int one_line_height = height();
        fit_into(parent->width() - 2 * kSideMargin);
        // The last line keeps the place of a one-line message.
        move(floor_half(parent->width() - width()), parent->height() - kBottomOffset - (height() - one_line_height));
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    show();
    raise();
    QTimer::singleShot(duration, this, &Snackbar::fade_out);
}

void Snackbar::fit_into(int available_width)
{
    if (width() <= available_width) {
        return;
    }
    // What the sheet's padding and the frame take beside the text.
    const int beside_text = width() - fontMetrics().horizontalAdvance(text());
    const int line_width = std::max(fontMetrics().averageCharWidth() * 8, available_width - beside_text);
    // Broken by hand: a word wider than the line (a long address) is broken
    // inside too, which the label's own word wrap would not do.
    setText(wrapped_lines(text(), font(), line_width, kMostLines).join(u'\n'));
    adjustSize();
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
