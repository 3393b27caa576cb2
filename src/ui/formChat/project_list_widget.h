#pragma once
// The projects list with an action button ("⋯") that follows the row under
// the pointer and asks for that row's project menu.
#include <QListWidget>

class QToolButton;
class QTimer;

class ProjectListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit ProjectListWidget(QWidget* parent = nullptr);

    QToolButton* menu_button() const { return menu_button_; }
    int hover_row() const { return hover_row_; }
    // Makes the row under the viewport point the hover row and places the
    // button for it.
    void set_hover_point(const QPoint& viewport_point);
    void place_menu_button();

signals:
    void projectMenuRequested(const QPoint& viewport_point);

protected:
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void settle_after_leave();

    QToolButton* menu_button_ = nullptr;
    QTimer* leave_timer_ = nullptr;
    int hover_row_ = -1;
};
