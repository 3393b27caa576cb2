/*
 * A QLayout that owns its items in insertion order and places them in rows that wrap at the
 * available width. arrange() does all the geometry work for both setGeometry (placing items) and
 * heightForWidth (measuring only), so the reported height always matches the placement. sizeHint
 * asks for everything on one line. minimumSize asks only for the largest single item.
 */
#include "ui/components/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int horizontal_spacing, int vertical_spacing)
    : QLayout(parent), horizontal_spacing_(horizontal_spacing), vertical_spacing_(vertical_spacing)
{
}

FlowLayout::~FlowLayout()
{
    // takeAt returns nullptr once the list is empty, which ends the loop. The layout owns its
    // items and deletes each one.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int FlowLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // value() returns nullptr for an out-of-range index instead of asserting.
    return items_.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    return items_.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // The layout claims no expansion in either direction.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // Measures only, with apply false, so nothing moves while Qt asks for a height.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            // Only the largest single item is needed, because any item can sit alone on its own
            // line.
            size = size.expandedTo(item->minimumSize());
        }
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One line holding everything: the width the layout would like.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    width += std::max(0, shown - 1) * horizontal_spacing_;
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Clamped to at least 1, so a zero or negative width still gives items a positive width.
    const int line_width = std::max(1, area.width());
    int x = area.x();
    int y = area.y();
    int line_height = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // An item wider than the line is shrunk to the line's width.
        const int width = std::min(hint.width(), line_width);
        // Wraps only when the item is not first on its line. Example: width 100, spacing 5, items
        // of 60 and 50: the second would start at 65 and end at 115 > 100, so it moves to the next
        // line.
        if (x > area.x() && x + width > area.x() + line_width) {
            x = area.x();
            y += line_height + vertical_spacing_;
            line_height = 0;
        }
        // Widgets with height-for-width get their height for the possibly reduced width, so
        // wrapped text grows taller.
        const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : hint.height();
        if (apply) {
            item->setGeometry(QRect(x, y, width, height));
        }
        x += width + horizontal_spacing_;
        line_height = std::max(line_height, height);
    }
    const QMargins margins = contentsMargins();
    // The height counts from the rect's top, including the top margin already in area.y(), plus
    // the bottom margin.
    return y + line_height - rect.y() + margins.bottom();
}
