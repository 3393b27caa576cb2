#include "services/ui/wheel_focus_service.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QWheelEvent>

namespace {

// A wheel over a widget with wheel focus gives it the focus before any
// filter sees the event, and the value would change with the same turn.
void keep_focus_off_the_wheel(QWidget* widget)
{
    if (WheelFocusService::guards(widget) && widget->focusPolicy() == Qt::WheelFocus) {
        widget->setFocusPolicy(Qt::StrongFocus);
    }
}

// Offers the wheel to the widgets around `widget`, innermost first, as Qt
// does with a wheel that a widget leaves unaccepted; the form's scroll area
// takes it.
void pass_to_parents(QWidget* widget, const QWheelEvent* wheel)
{
    QPointF position = wheel->position();
    QWidget* current = widget;
    while (!current->isWindow() && !current->testAttribute(Qt::WA_NoMousePropagation)) {
        position += current->pos();
        current = current->parentWidget();
        if (current == nullptr) {
            return;
        }
        QWheelEvent passed(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                           wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                           wheel->source(), wheel->pointingDevice());
        passed.setTimestamp(wheel->timestamp());
        QCoreApplication::sendEvent(current, &passed);
        if (passed.isAccepted()) {
            return;
        }
    }
}

}  // namespace

WheelFocusService* WheelFocusService::install(QApplication* application)
{
    static QPointer<WheelFocusService> service;
    if (service.isNull()) {
        service = new WheelFocusService(application);
        application->installEventFilter(service);
    }
    for (QWidget* widget : QApplication::allWidgets()) {
        keep_focus_off_the_wheel(widget);
    }
    return service.data();
}

bool WheelFocusService::guards(const QWidget* widget)
{
    return qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

bool WheelFocusService::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Polish:
        keep_focus_off_the_wheel(widget);
        return false;
    case QEvent::Wheel:
        if (!guards(widget) || widget->hasFocus()) {
            return false;
        }
        pass_to_parents(widget, static_cast<QWheelEvent*>(event));
        // Accepted whatever became of it: left unaccepted, Qt would offer
        // it to the parents a second time.
        event->accept();
        return true;
    default:
        return false;
    }
}
