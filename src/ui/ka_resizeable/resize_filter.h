#pragma once
// Lets a frameless window be resized from its outer edges and corners, also
// while the pointer is over panels, splitters or controls near the edge: the
// filter watches the form and every widget inside it (widgets added later
// too; not the dialogs and pop-ups it parents, which are windows of their
// own), shows the resize cursors and prefers the window system's own resize.
#include <QCursor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>

#include <optional>

class QMouseEvent;
class QWidget;

class ResizeFilter : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultEdgeMargin = 8;
    static constexpr int kDefaultMinimumWidth = 100;
    static constexpr int kDefaultMinimumHeight = 100;

    ResizeFilter(QWidget* form, int edge_margin, int min_width, int min_height);

    // Watches `widget` and its descendants; widgets already watched, deleted
    // or not widgets are skipped.
    void install_on(QObject* widget);

    bool is_watching(const QObject* widget) const { return watched_.contains(widget); }
    bool is_resizing() const { return resizing_ || system_resize_; }
    // The widget carrying a resize cursor set by the filter, if any.
    QWidget* cursor_widget() const { return cursor_widget_; }
    int effective_edge_margin() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongs_to_form(const QWidget* widget) const;
    bool blocked_by_modal() const;
    Qt::Edges edges_under(const QMouseEvent* event) const;
    QSize minimum_size() const;
    QWidget* widget_under(const QMouseEvent* event) const;
    bool press(QMouseEvent* event);
    bool release();
    void set_cursor(QWidget* widget, Qt::Edges edges);
    void clear_cursor();

    QPointer<QWidget> form_;
    int edge_margin_;
    int min_width_;
    int min_height_;
    bool resizing_ = false;
    bool system_resize_ = false;
    Qt::Edges active_edges_;
    QPoint start_position_;
    QRect start_geometry_;
    QPointer<QWidget> cursor_widget_;
    std::optional<QCursor> own_cursor_;
    QSet<const QObject*> watched_;
};

// Makes `form` resizable from its edges; the filter is a child of the form.
ResizeFilter* make_form_resizable(QWidget* form, int edge_margin = ResizeFilter::kDefaultEdgeMargin,
                                  int min_width = ResizeFilter::kDefaultMinimumWidth,
                                  int min_height = ResizeFilter::kDefaultMinimumHeight);
