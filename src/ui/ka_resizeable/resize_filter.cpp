/*
 * make_form_resizable creates the filter as a child of the form, and install_on walks the form's
 * widget tree, turning on mouse tracking and watching every widget that shares the form's window;
 * ChildAdded events extend this to widgets added later. Mouse events of each watched widget reach
 * eventFilter. Moves near an edge put a resize cursor on the innermost widget under the pointer. A
 * left press on an edge starts either the window system's resize or a manual one that recomputes
 * the geometry on every move, and the release ends it. The form's begin_live_resize and
 * end_live_resize hooks bracket each resize. cursor_widget_ and own_cursor_ are shared by
 * set_cursor and clear_cursor, so that one widget at a time carries an edge cursor and gets its
 * earlier cursor back.
 */
#include "ui/ka_resizeable/resize_filter.h"

#include "services/window_geometry.h"
#include "ui/common/window_hooks.h"

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Two adjacent edges give a diagonal cursor, and the left or right edge alone gives horizontal
// arrows. Anything else, including the top or bottom edge alone, gives vertical arrows; callers
// pass only non-empty edges.
Qt::CursorShape cursor_for(Qt::Edges edges)
{
    const bool top_left = edges == (Qt::TopEdge | Qt::LeftEdge);
    const bool bottom_right = edges == (Qt::BottomEdge | Qt::RightEdge);
    const bool top_right = edges == (Qt::TopEdge | Qt::RightEdge);
    const bool bottom_left = edges == (Qt::BottomEdge | Qt::LeftEdge);
    if (top_left || bottom_right) {
        return Qt::SizeFDiagCursor;
    }
    if (top_right || bottom_left) {
        return Qt::SizeBDiagCursor;
    }
    if (edges == Qt::LeftEdge || edges == Qt::RightEdge) {
        return Qt::SizeHorCursor;
    }
    return Qt::SizeVerCursor;
}

} // namespace

bool ResizeFilter::belongs_to_form(const QWidget* widget) const
{
    // Dialogs, menus and pop-ups made with the form as parent are windows
    // of their own: their clicks near the form's edges are theirs.
    return widget->window() == form_;
}

// A modal widget in another window disables edge detection, while a modal that is the form itself
// does not.
bool ResizeFilter::blocked_by_modal() const
{
    const QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal->window() != form_;
}

ResizeFilter::ResizeFilter(QWidget* form, int edge_margin, int min_width, int min_height)
    : QObject(form), form_(form), edge_margin_(edge_margin), min_width_(min_width), min_height_(min_height)
{
}

int ResizeFilter::effective_edge_margin() const
{
    // The configured margin is raised to at least window_geometry::kMinimumEdgeMargin.
    return std::max(window_geometry::kMinimumEdgeMargin, edge_margin_);
}

// Widgets already in watched_ end the walk, so calling this again on a watched widget does
// nothing. Each level visits only direct children, and the recursion covers the rest of the tree.
void ResizeFilter::install_on(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || watched_.contains(widget) || !belongs_to_form(widget)) {
        return;
    }
    // Moves must arrive without a pressed button to show the edge cursors.
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    watched_.insert(widget);
    // A new widget may later reuse the address of a deleted one.
    connect(widget, &QObject::destroyed, this, [this](QObject* gone) { watched_.remove(gone); });
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        install_on(child);
    }
}

QSize ResizeFilter::minimum_size() const
{
    // Takes the largest value per axis; for example, min_width_ 100, minimumWidth 0 and a size
    // hint of 320 give a minimum width of 320.
    return {std::max({min_width_, form_->minimumWidth(), form_->minimumSizeHint().width()}),
            std::max({min_height_, form_->minimumHeight(), form_->minimumSizeHint().height()})};
}

Qt::Edges ResizeFilter::edges_under(const QMouseEvent* event) const
{
    if (blocked_by_modal()) {
        return {};
    }
    // The maximised or full-screen state is passed to edges_at, which decides whether such a
    // window has any edges.
    const bool maximized = form_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    const QPoint pos = form_->mapFromGlobal(event->globalPosition().toPoint());
    return window_geometry::edges_at(pos, form_->size(), edge_margin_, maximized);
}

bool ResizeFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (!form_) {
        return false;
    }
    if (event->type() == QEvent::ChildAdded) {
        // The child is held in a QPointer, so a child deleted before the queued call runs is
        // skipped; install_on checks again that it belongs to the form.
        QPointer<QObject> child = static_cast<QChildEvent*>(event)->child();
        if (child && child->isWidgetType()) {
            // The child is not fully built yet; its own children come later.
            QTimer::singleShot(0, this, [this, child] {
                if (child) {
                    install_on(child);
                }
            });
        }
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // A watched widget may since have become a window, or moved into one.
    if (!widget || !belongs_to_form(widget)) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A manual resize always starts from the geometry and pointer position recorded at the
        // press and applies the total delta, not the delta of the last step, so small steps do not
        // add up errors. The move is consumed.
        if (resizing_) {
            const QPoint delta = mouse->globalPosition().toPoint() - start_position_;
            form_->setGeometry(
                window_geometry::resized_geometry(start_geometry_, active_edges_, delta, minimum_size()));
            return true;
        }
        const Qt::Edges edges = edges_under(mouse);
        if (edges) {
            set_cursor(widget_under(mouse), edges);
        } else if (!system_resize_) {
            clear_cursor();
        }
        // Hover moves are passed on, so the widget under the pointer keeps its own hover
        // behaviour.
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left press that lands on an edge is consumed; any other press reaches the widget.
        return mouse->button() == Qt::LeftButton && press(mouse);
    }
    case QEvent::MouseButtonRelease:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && release();
    case QEvent::Leave:
        if (!is_resizing()) {
            clear_cursor();
        }
        return false;
    default:
        return false;
    }
}

QWidget* ResizeFilter::widget_under(const QMouseEvent* event) const
{
    // An event a child ignores travels on to its parents; the cursor belongs
    // to the innermost widget under the pointer whichever of them sees it.
    QWidget* child = form_->childAt(form_->mapFromGlobal(event->globalPosition().toPoint()));
    // Falls back to the form itself when no child lies under the pointer, for example over the
    // form's own margins.
    return child ? child : form_.data();
}

// If the window system accepts the resize, the filter's edge cursor is dropped, because the system
// draws its own; end_live_resize then comes from release. Otherwise the press position and
// geometry are kept for the manual resize.
bool ResizeFilter::press(QMouseEvent* event)
{
    const Qt::Edges edges = edges_under(event);
    if (!edges) {
        return false;
    }
    active_edges_ = edges;
    set_cursor(widget_under(event), edges);
    invoke_window_hook(form_, "begin_live_resize");
    QWindow* native = form_->windowHandle();
    if (native && native->startSystemResize(edges)) {
        system_resize_ = true;
        clear_cursor();
        return true;
    }
    resizing_ = true;
    start_position_ = event->globalPosition().toPoint();
    start_geometry_ = form_->geometry();
    return true;
}

bool ResizeFilter::release()
{
    // Returns false when no resize is active, so the release is passed on to the widget.
    if (!is_resizing()) {
        return false;
    }
    resizing_ = false;
    system_resize_ = false;
    active_edges_ = {};
    start_position_ = {};
    start_geometry_ = {};
    clear_cursor();
    invoke_window_hook(form_, "end_live_resize");
    return true;
}

void ResizeFilter::set_cursor(QWidget* widget, Qt::Edges edges)
{
    // The previous cursor is restored and own_cursor_ captured only when the target widget
    // changes; repeated calls on the same widget would otherwise capture the edge cursor as the
    // widget's own.
    if (cursor_widget_ != widget) {
        clear_cursor();
        // Buttons carry the pointing hand of the cursor service; they get it
        // back when the pointer leaves the edge.
        if (widget->testAttribute(Qt::WA_SetCursor)) {
            own_cursor_ = widget->cursor();
        }
    }
    widget->setCursor(cursor_for(edges));
    cursor_widget_ = widget;
}

void ResizeFilter::clear_cursor()
{
    if (cursor_widget_) {
        // A widget that had no cursor of its own gets unsetCursor, so it falls back to its
        // parent's cursor.
        if (own_cursor_) {
            cursor_widget_->setCursor(*own_cursor_);
        } else {
            cursor_widget_->unsetCursor();
        }
    }
    cursor_widget_ = nullptr;
    own_cursor_.reset();
}

ResizeFilter* make_form_resizable(QWidget* form, int edge_margin, int min_width, int min_height)
{
    auto* filter = new ResizeFilter(form, edge_margin, min_width, min_height);
    // Walks the form's existing widget tree at once; widgets added later are picked up through
    // ChildAdded.
    filter->install_on(form);
    return filter;
}
