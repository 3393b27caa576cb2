/*
 * Draws a centred circle: a grey track, then a pie slice in the palette's success colour covering
 * percent_ of the turn, starting at twelve o'clock. setPercent clamps the value and schedules a
 * repaint.
 */
#include "ui/components/pie_indicator.h"

#include "services/ui/styles_service.h"

#include <QPainter>

#include <algorithm>

namespace {

const char* const kTrackColor = "#3D3D3D";
// QPainter angles are in sixteenths of a degree, and 90 degrees is twelve o'clock.
constexpr int kTwelveOClock = 90 * 16;

}  // namespace

PieIndicator::PieIndicator(QWidget* parent, double percent) : QWidget(parent), percent_(percent) {}

void PieIndicator::setPercent(double value)
{
    percent_ = std::clamp(value, 0.0, 1.0);
    update();
}

void PieIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    // The largest square centred in the widget, so the circle stays round in a non-square widget.
    const QRect square((width() - side) / 2, (height() - side) / 2, side, side);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(StylesService::themeColor(QString::fromLatin1(kTrackColor))));
    painter.drawEllipse(square);

    // A negative span runs clockwise: 0.25 gives -1440, a quarter turn ending at three o'clock. A
    // span of zero draws no slice.
    const int span = -static_cast<int>(360.0 * percent_ * 16.0);
    if (span != 0) {
        painter.setBrush(QColor(StylesService::palette().success));
        painter.drawPie(square, kTwelveOClock, span);
    }
}
