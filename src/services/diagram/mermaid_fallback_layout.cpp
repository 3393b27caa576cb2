/*
 * Computes node rectangles and canvas heights for the fallback drawings. A flowchart's nodes are
 * sized from their measured labels and grouped by the parser's level routine. They are then placed
 * as columns (LR/RL) or as rows (any other direction, and sideways charts too wide to fit). A
 * sequence diagram gets one row of participant boxes whose widths and gaps shrink to fit, with
 * each lifeline at its box's centre.
 */
#include "services/diagram/mermaid_fallback_layout.h"

#include <algorithm>

namespace {

constexpr int kFlowMinWidth = 320;
constexpr double kFlowMargin = 16;
constexpr double kNodeGap = 18;
constexpr double kLevelGap = 52;
constexpr double kFlowMinHeight = 180;
constexpr double kFlowMinVerticalHeight = 140;
constexpr int kMeasuredChars = 64;

constexpr int kSequenceMinWidth = 360;
constexpr double kSequenceGap = 24;
constexpr double kBoxTop = 18;
constexpr double kBoxHeight = 42;
constexpr int kSequenceMinHeight = 170;

// Measures each non-empty line of the label, at most its first 64 characters, and returns the
// widest; an empty label gives 0.
double widest_line(const QString& label, const MermaidTextWidth& text_width)
{
    double widest = 0;
    for (const QString& line : label.split(u'\n')) {
        if (!line.isEmpty()) {
            widest = std::max(widest, text_width(line.left(kMeasuredChars)));
        }
    }
    return widest;
}

// Sizes come out parallel to the levels, so later loops index both with the same i and j; an id
// with no label is sized as an empty label.
QList<QList<QSizeF>> level_sizes(const QList<QStringList>& levels, const ParsedMermaidFlowchart& chart,
                                 const MermaidTextWidth& text_width)
{
    QList<QList<QSizeF>> sizes;
    for (const QStringList& level : levels) {
        QList<QSizeF> row;
        for (const QString& id : level) {
            row.append(mermaid_flowchart_node_size(chart.labels.value(id), text_width));
        }
        sizes.append(row);
    }
    return sizes;
}

void lay_out_sideways(MermaidFlowchartLayout& layout, const QList<QStringList>& levels,
                      const QList<QList<QSizeF>>& sizes, double width, double total_width, bool right_to_left)
{
    // Columns start centred when the summed width leaves room; otherwise they start at the margin
    // and may run past the width.
    double x = kFlowMargin + std::max(0.0, (width - total_width) / 2);
    double lowest = 0;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        double column_width = 0;
        double column_height = 0;
        for (const QSizeF& size : sizes[i]) {
            column_width = std::max(column_width, size.width());
            column_height += size.height();
        }
        // The gaps between nodes count toward a column's height, and a column shorter than the 180
        // minimum is centred vertically inside it.
        column_height += kNodeGap * static_cast<double>(sizes[i].size() - 1);
        double y = kFlowMargin + std::max(0.0, (kFlowMinHeight - column_height) / 2);
        for (qsizetype j = 0; j < levels[i].size(); ++j) {
            const QSizeF size = sizes[i][j];
            const double left = x + (column_width - size.width()) / 2;
            layout.node_rects.insert(levels[i][j], QRectF(left, y, size.width(), size.height()));
            y += size.height() + kNodeGap;
        }
        // y already holds one trailing gap after the column's last node, so the height gets that
        // gap plus the margin.
        lowest = std::max(lowest, y);
        x += column_width + kLevelGap;
    }
    // Right to left: the same columns mirrored, so every edge runs from a
    // source on the right to its target on the left.
    if (right_to_left) {
        double left_edge = width, right_edge = 0;
        for (const QRectF& rect : std::as_const(layout.node_rects)) {
            left_edge = std::min(left_edge, rect.left());
            right_edge = std::max(right_edge, rect.right());
        }
        for (QRectF& rect : layout.node_rects) {
            // Mirrors about the drawn span: with edges at 16 and 500, a node spanning 16 to 128
            // moves to start at 516 − 128 = 388 and ends at 500.
            rect.moveLeft(left_edge + right_edge - rect.right());
        }
    }
    layout.content_height = static_cast<int>(std::max(kFlowMinHeight, lowest + kFlowMargin));
}

void lay_out_downwards(MermaidFlowchartLayout& layout, const QList<QStringList>& levels,
                       const QList<QList<QSizeF>>& sizes, double width)
{
    double y = kFlowMargin;
    double bottom = 0;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        double row_width = kNodeGap * static_cast<double>(sizes[i].size() - 1);
        double row_height = 0;
        for (const QSizeF& size : sizes[i]) {
            row_width += size.width();
            row_height = std::max(row_height, size.height());
        }
        // Each row is centred between the margins, and a wider row starts at the margin; nodes are
        // centred vertically on the row's tallest height.
        double x = kFlowMargin + std::max(0.0, (width - 2 * kFlowMargin - row_width) / 2);
        for (qsizetype j = 0; j < levels[i].size(); ++j) {
            const QSizeF size = sizes[i][j];
            layout.node_rects.insert(levels[i][j],
                                     QRectF(x, y + (row_height - size.height()) / 2, size.width(), size.height()));
            x += size.width() + kNodeGap;
        }
        bottom = y + row_height;
        y += row_height + kLevelGap;
    }
    layout.content_height = static_cast<int>(std::max(kFlowMinVerticalHeight, bottom + kFlowMargin));
}

} // namespace

QSizeF mermaid_flowchart_node_size(const QString& label, const MermaidTextWidth& text_width)
{
    const double longest = widest_line(label, text_width);
    // Example: a single-line label of 20 characters measuring 160 gives width 194 and height 58. A
    // label with several lines, more than 52 characters or a width over 210 is 74 high.
    const double width = std::clamp(longest + 34, 112.0, 220.0);
    double height = 44;
    if (longest > 210 || label.size() > 52 || label.contains(u'\n')) {
        height = 74;
    } else if (longest > 150 || label.size() > 24) {
        height = 58;
    }
    return {width, height};
}

MermaidFlowchartLayout layout_mermaid_flowchart(const ParsedMermaidFlowchart& chart, int width,
                                                const MermaidTextWidth& text_width)
{
    const double w = std::max(kFlowMinWidth, width);
    const QList<QStringList> levels = mermaid_flowchart_levels(chart);
    const QList<QList<QSizeF>> sizes = level_sizes(levels, chart, text_width);
    // The total adds each level's widest node, one level gap between neighbouring levels and both
    // margins.
    double total_width = kLevelGap * static_cast<double>(levels.size() - 1) + 2 * kFlowMargin;
    for (const QList<QSizeF>& level : sizes) {
        double widest = 0;
        for (const QSizeF& size : level) {
            widest = std::max(widest, size.width());
        }
        total_width += widest;
    }
    const bool sideways_asked = chart.direction == QLatin1String("LR") || chart.direction == QLatin1String("RL");
    // Sideways is dropped only when the chart overflows and has more than three levels. Four
    // levels of width 220 need 880 + 3×52 + 32 = 1068, so at width 800 they are laid downwards and
    // effective_direction stays TD.
    const bool sideways = sideways_asked && !(total_width > w && levels.size() > 3);

    MermaidFlowchartLayout layout;
    if (sideways) {
        layout.effective_direction = chart.direction;
        lay_out_sideways(layout, levels, sizes, w, total_width, chart.direction == QLatin1String("RL"));
    } else {
        lay_out_downwards(layout, levels, sizes, w);
    }
    return layout;
}

MermaidSequenceLayout layout_mermaid_sequence(const ParsedMermaidSequence& sequence, int width,
                                              const MermaidTextWidth& text_width)
{
    const double w = std::max(kSequenceMinWidth, width);
    MermaidSequenceLayout layout;
    const int steps = std::max<int>(0, static_cast<int>(sequence.messages.size()) - 1);
    // The height reaches the last message plus a box height and margin: three messages give 102 +
    // 2×48 + 42 + 18 = 258, above the 170 minimum.
    layout.content_height =
        std::max(kSequenceMinHeight, kMermaidSequenceFirstMessageY + kMermaidSequenceMessageStep * steps +
                                         static_cast<int>(kBoxHeight) + kMermaidSequenceMargin);

    const double available = std::max(1.0, w - 2 * kMermaidSequenceMargin);
    const int count = std::max<int>(1, static_cast<int>(sequence.order.size()));
    // Caps each box's width at an even share of the space left after the default gaps, held
    // between 84 and 180. At width 600 with three participants: (564 − 48) / 3 = 172.
    const double largest =
        std::min(180.0, std::max(84.0, std::floor((available - kSequenceGap * (count - 1)) / count)));
    QList<double> box_widths;
    double boxes_total = 0;
    for (const QString& id : sequence.order) {
        const double label_width = text_width(sequence.participants.value(id).left(kMeasuredChars));
        box_widths.append(std::clamp(label_width + 34, 84.0, largest));
        boxes_total += box_widths.last();
    }
    double gap = kSequenceGap;
    double total = boxes_total + gap * (count - 1);
    // When boxes with default gaps overflow, the gap shrinks to share what is left, but never
    // below 8.
    if (total > available && count > 1) {
        gap = std::max(8.0, std::floor((available - boxes_total) / (count - 1)));
        total = boxes_total + gap * (count - 1);
    }
    double x = kMermaidSequenceMargin + std::max(0.0, (available - total) / 2);
    for (qsizetype i = 0; i < sequence.order.size(); ++i) {
        const QRectF box(x, kBoxTop, box_widths[i], kBoxHeight);
        layout.participant_rects.insert(sequence.order[i], box);
        // Each lifeline's x is its box's horizontal centre.
        layout.lifeline_x.insert(sequence.order[i], box.center().x());
        x += box_widths[i] + gap;
    }
    return layout;
}
