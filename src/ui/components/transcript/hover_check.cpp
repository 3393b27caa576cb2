/*
 * Provides a point-in-widget test against the current global cursor, and a delayed single-shot
 * check tied to a guard object's lifetime.
 */
#include "ui/components/transcript/hover_check.h"

#include <QCursor>
#include <QTimer>

bool pointer_over_any(const QList<QPointer<QWidget>>& widgets)
{
    const QPoint global = QCursor::pos();
    for (const auto& widget : widgets) {
        // Null pointers and hidden widgets never count as being under the pointer.
        if (widget && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(global))) {
            return true;
        }
    }
    return false;
}

void schedule_hover_check(QObject* guard, std::function<void()> check)
{
    QTimer::singleShot(HOVER_RECHECK_MS, guard, std::move(check));
}
