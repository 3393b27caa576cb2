/*
 * Sets up a frameless, shadowless, translucent popup menu, and shows a pointing hand while the
 * mouse is over an enabled action that is not a separator.
 */
#include "ui/components/default_menu.h"

#include "ui/utils/translucent_window.h"

#include <QMouseEvent>

DefaultMenu::DefaultMenu(QWidget* parent) : QMenu(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    translucent_window::clip_corners_without_compositor(this);
}

void DefaultMenu::mouseMoveEvent(QMouseEvent* event)
{
    const QAction* action = actionAt(event->position().toPoint());
    // Empty space, separators and disabled actions get the arrow.
    const bool clickable = action != nullptr && action->isEnabled() && !action->isSeparator();
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QMenu::mouseMoveEvent(event);
}
