#pragma once
// The program's popup menu: frameless, no drop shadow, translucent so the
// style sheet's rounded corners show; pointing hand over enabled actions.
#include <QMenu>

class DefaultMenu : public QMenu {
public:
    explicit DefaultMenu(QWidget* parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};
