#pragma once
// The geometry rules of frameless windows, free of widgets and screens so
// they can be checked against any screen layout: which screen a rectangle
// belongs to, how a rectangle is fitted inside it, how saved geometry from a
// high-density screen is read back, and where the resize edges are.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// One attached screen as the rules see it.
struct ScreenArea {
    QRect geometry;
    QRect available;
    double device_pixel_ratio = 1.0;
};

namespace window_geometry {

// Minimum size of a restored window that persists its geometry.
inline constexpr QSize kRestoreMinimum{640, 360};
// Resize edges are never thinner than this, whatever the caller asks for.
inline constexpr int kMinimumEdgeMargin = 4;

// Index of the screen a rectangle belongs to: the first whose available or
// full geometry holds its centre, else the one its available area overlaps
// most, else the one nearest its centre. Empty without screens.
std::optional<qsizetype> screen_for_geometry(const QRect& rect, const QList<ScreenArea>& screens);

// The rectangle moved and shrunk to lie inside `work`, at least `minimum`
// (or the whole work area when that is smaller).
QRect fit_to_work_area(const QRect& geometry, const QRect& work, const QSize& minimum);

// A size saved on a screen with a pixel ratio above 1 may be in device
// pixels: a side wider than the work area that fits once divided by the ratio
// is divided; each side on its own.
QRect undo_device_pixel_ratio(const QRect& saved, const QRect& work, double ratio);

// The edges under a point of a form of `size`; none while maximised or
// outside the form. The margin is at least kMinimumEdgeMargin.
Qt::Edges edges_at(const QPoint& pos, const QSize& size, int edge_margin, bool maximized);

// The form's geometry after dragging `edges` by `delta` from `start`,
// stopping at `minimum`; the opposite side never moves.
QRect resized_geometry(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum);

} // namespace window_geometry
