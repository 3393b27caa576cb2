/*
 * Pure rectangle arithmetic for frameless windows, working on plain QRect values and ScreenArea
 * lists instead of live screens. A caller can pick the screen for saved geometry with
 * screen_for_geometry, correct a device-pixel size with undo_device_pixel_ratio and clamp the
 * result with fit_to_work_area. While dragging, edges_at finds the grabbed edges and
 * resized_geometry applies the mouse movement to them.
 */
#include "services/window_geometry.h"

#include <algorithm>
#include <limits>

namespace window_geometry {

namespace {

// QRect's right and bottom are inclusive, hence the +1; qint64 keeps large products from
// overflowing. For (0,0,100x100) and (50,50,100x100): width = 99-50+1 = 50, height 50, area 2500.
// Disjoint rectangles give 0.
qint64 intersection_area(const QRect& a, const QRect& b)
{
    const qint64 width = qint64(std::min(a.right(), b.right())) - std::max(a.left(), b.left()) + 1;
    const qint64 height = qint64(std::min(a.bottom(), b.bottom())) - std::max(a.top(), b.top()) + 1;
    return std::max<qint64>(0, width) * std::max<qint64>(0, height);
}

// Clamps the point into the rectangle and measures the gap, which is 0 inside. The max() keeps the
// clamp bounds ordered for an empty rectangle whose right lies left of its left.
qint64 squared_distance(const QPoint& point, const QRect& rect)
{
    const qint64 dx = qint64(std::clamp(point.x(), rect.left(), std::max(rect.left(), rect.right()))) - point.x();
    const qint64 dy = qint64(std::clamp(point.y(), rect.top(), std::max(rect.top(), rect.bottom()))) - point.y();
    return dx * dx + dy * dy;
}

} // namespace

std::optional<qsizetype> screen_for_geometry(const QRect& rect, const QList<ScreenArea>& screens)
{
    if (screens.isEmpty()) {
        return std::nullopt;
    }
    const QPoint centre = rect.center();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens[i].available.contains(centre) || screens[i].geometry.contains(centre)) {
            return i;
        }
    }
    // best_area starts at -1 so the first screen is taken even with zero overlap; on ties the
    // earlier screen is kept.
    qsizetype best = 0;
    qint64 best_area = -1;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const qint64 area = intersection_area(rect, screens[i].available);
        if (area > best_area) {
            best = i;
            best_area = area;
        }
    }
    // Touching without overlap counts as nothing, so the choice falls to the distance pass.
    if (best_area > 0) {
        return best;
    }
    qint64 best_distance = std::numeric_limits<qint64>::max();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const qint64 distance = squared_distance(centre, screens[i].available);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// The minimum is itself capped by the work area. For work (0,40,1920x1040), minimum 640x360 and
// geometry (1800,0,800x600): largest_x = 1120 and largest_y = 480, giving (1120,40,800x600).
QRect fit_to_work_area(const QRect& geometry, const QRect& work, const QSize& minimum)
{
    const int min_width = std::min(std::max(1, minimum.width()), work.width());
    const int min_height = std::min(std::max(1, minimum.height()), work.height());
    const int width = std::min(std::max(min_width, geometry.width()), work.width());
    const int height = std::min(std::max(min_height, geometry.height()), work.height());
    const int largest_x = work.x() + std::max(0, work.width() - width);
    const int largest_y = work.y() + std::max(0, work.height() - height);
    return {std::clamp(geometry.x(), work.x(), largest_x), std::clamp(geometry.y(), work.y(), largest_y),
            width, height};
}

// With ratio 2 and a work width of 1920, a saved width of 3000 becomes 1500; 5000 stays, since
// 2500 still does not fit. The position is never changed.
QRect undo_device_pixel_ratio(const QRect& saved, const QRect& work, double ratio)
{
    int width = saved.width();
    int height = saved.height();
    if (ratio > 1.0) {
        if (width > work.width() && int(width / ratio) <= work.width()) {
            width = int(width / ratio);
        }
        if (height > work.height() && int(height / ratio) <= work.height()) {
            height = int(height / ratio);
        }
    }
    return {saved.x(), saved.y(), width, height};
}

Qt::Edges edges_at(const QPoint& pos, const QSize& size, int edge_margin, bool maximized)
{
    Qt::Edges edges;
    if (maximized || !QRect(QPoint(0, 0), size).contains(pos)) {
        return edges;
    }
    // The left and top tests win over right and bottom, so a form narrower than two margins
    // reports only the left edge.
    const int margin = std::max(kMinimumEdgeMargin, edge_margin);
    if (pos.x() <= margin) {
        edges |= Qt::LeftEdge;
    } else if (pos.x() >= size.width() - margin) {
        edges |= Qt::RightEdge;
    }
    if (pos.y() <= margin) {
        edges |= Qt::TopEdge;
    } else if (pos.y() >= size.height() - margin) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

// Works in inclusive coordinates, so width = right-left+1 never drops below the minimum. Start
// (100,100,800x600) with minimum width 640, dragged 300 to the right on the left edge: left =
// min(400, 899-639) = 260, width 640.
QRect resized_geometry(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum)
{
    int left = start.left();
    int right = start.right();
    int top = start.top();
    int bottom = start.bottom();
    if (edges & Qt::LeftEdge) {
        left = std::min(left + delta.x(), right - minimum.width() + 1);
    } else if (edges & Qt::RightEdge) {
        right = std::max(right + delta.x(), left + minimum.width() - 1);
    }
    if (edges & Qt::TopEdge) {
        top = std::min(top + delta.y(), bottom - minimum.height() + 1);
    } else if (edges & Qt::BottomEdge) {
        bottom = std::max(bottom + delta.y(), top + minimum.height() - 1);
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace window_geometry
