/*
 * Paints two day-by-day series as lines inside a framed box, with the first and last day labels
 * beneath it and a two-entry legend inside it. set_data stores the three lists and schedules a
 * repaint, and paintEvent redraws everything from them. Colours are looked up at paint time, so a
 * theme change shows on the next repaint. Both lines share one vertical scale, topped by the
 * largest value of either series and never below 1.
 */
#include "ui/stats/trend_chart.h"

#include "services/ui/styles_service.h"
#include "utils/translation.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

#include <algorithm>

namespace {

constexpr int kLeft = 36;
constexpr int kTop = 14;
constexpr int kRightMargin = 12;
constexpr int kBottomMargin = 28;
constexpr int kLabelBaselineFromBottom = 8;
constexpr int kLastLabelOffset = 40;

QColor themed(const char* dark_color)
{
    return QColor(StylesService::themeColor(QString::fromLatin1(dark_color)));
}

} // namespace

TrendChart::TrendChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProjectStatsTrendChart"));
    setAttribute(Qt::WA_StyledBackground, true);
    setMinimumHeight(kMinimumHeight);
    setStyleSheet(QStringLiteral(
        "QWidget#ProjectStatsTrendChart { background: #101010; border: 1px solid #2A2A2A; border-radius: 8px; }"));
}

void TrendChart::set_data(const QStringList& labels, const QList<double>& glyphs, const QList<double>& times)
{
    labels_ = labels;
    glyphs_ = glyphs;
    times_ = times;
    update();
}

void TrendChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), themed("#101010"));

    // Only the labels decide whether a chart is drawn, and this early return also keeps first()
    // and last() below from running on an empty list.
    if (labels_.isEmpty()) {
        painter.setPen(themed("#888888"));
        painter.drawText(rect(), Qt::AlignCenter, _(QStringLiteral("No trend data")));
        return;
    }

    const int left = kLeft;
    const int top = kTop;
    const int right = width() - kRightMargin;
    const int bottom = height() - kBottomMargin;
    // Clamped to 1 so a widget smaller than its margins still gets a box of positive size.
    const int box_width = std::max(1, right - left);
    const int box_height = std::max(1, bottom - top);
    painter.setPen(QPen(themed("#333333"), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(left, top, box_width, box_height));

    // Starting at 1 keeps all-zero series on the bottom edge instead of dividing by zero. For
    // example, peaks of 40 glyphs and 25 seconds give top_value 40, so 25 seconds sits at 5/8 of
    // the box height.
    double top_value = 1.0;
    for (const QList<double>* series : {&glyphs_, &times_}) {
        for (double value : *series) {
            top_value = std::max(top_value, value);
        }
    }
    const ThemePalette& palette = StylesService::palette();
    const auto draw_series = [&](const QList<double>& values, const QString& color) {
        const qsizetype count = values.size();
        if (count < 2) {
            return; // one point draws no line
        }
        QPainterPath path;
        for (qsizetype i = 0; i < count; ++i) {
            // Points are spread evenly from the left edge to the right edge: with 7 values and
            // box_width 300, i = 3 lands at left + 150.
            const double x = left + double(i) * box_width / double(count - 1);
            const double y = bottom - values[i] / top_value * box_height;
            if (i == 0) {
                path.moveTo(x, y);
            } else {
                path.lineTo(x, y);
            }
        }
        painter.setPen(QPen(QColor(color), 2));
        painter.drawPath(path);
    };
    draw_series(glyphs_, palette.chart_primary);
    draw_series(times_, palette.chart_secondary);

    painter.setPen(themed("#AFAFAF"));
    const int baseline = height() - kLabelBaselineFromBottom;
    painter.drawText(QPoint(left, baseline), labels_.first());
    // The last label starts kLastLabelOffset pixels left of the box's right edge, so it sits under
    // the end of the line and not past it.
    painter.drawText(QPoint(right - kLastLabelOffset, baseline), labels_.last());

    painter.setPen(QColor(palette.chart_primary));
    painter.drawText(QPoint(left + 6, top + 14), _(QStringLiteral("Glyphs")));
    painter.setPen(QColor(palette.chart_secondary));
    painter.drawText(QPoint(left + 70, top + 14), _(QStringLiteral("Ostrel time")));
}
