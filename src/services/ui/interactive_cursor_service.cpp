/*
 * Gives clickable widgets a pointing-hand cursor through one application-wide event filter.
 * install creates the filter once, parents it to the application and walks the existing widgets.
 * Afterwards, ChildAdded and Polish events apply the same rules to new widgets. Text editors keep
 * their own cursor. Buttons, combo boxes, sliders and tab bars get the hand outright. Item views
 * have their viewport filtered, so the hand shows only over a valid item, the arrow elsewhere, and
 * the cursor is unset when the pointer leaves.
 */
#include "services/ui/interactive_cursor_service.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSlider>
#include <QTabBar>
#include <QTextEdit>

// Set by install; both apply_to_widget_tree overloads do nothing while it is null.
InteractiveCursorService* InteractiveCursorService::s_instance = nullptr;

namespace {

// The item view whose viewport `widget` is, if any.
QAbstractItemView* view_of_viewport(QWidget* widget)
{
    // Only the widget that is exactly the view's viewport counts; other children of the view give
    // null.
    auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
    if (view != nullptr && view->viewport() == widget) {
        return view;
    }
    return nullptr;
}

}  // namespace

InteractiveCursorService* InteractiveCursorService::install(QApplication* application)
{
    // QPointer clears itself if the service is deleted, so a later install builds a new one.
    static QPointer<InteractiveCursorService> service;
    if (service.isNull()) {
        service = new InteractiveCursorService(application);
        s_instance = service.data();
        application->installEventFilter(service);
    }
    // Runs on every call, so a repeated install also covers widgets made since the first.
    apply_to_widget_tree(application);
    return service.data();
}

void InteractiveCursorService::apply_to_widget_tree(QApplication* application)
{
    if (application == nullptr || s_instance == nullptr) {
        return;
    }
    for (QWidget* widget : QApplication::allWidgets()) {
        s_instance->apply_rules(widget);
    }
}

void InteractiveCursorService::apply_to_widget_tree(QWidget* root)
{
    if (root == nullptr || s_instance == nullptr) {
        return;
    }
    s_instance->apply_rules(root);
    // findChildren searches recursively, so every descendant gets the rules.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        s_instance->apply_rules(child);
    }
}

void InteractiveCursorService::apply_rules(QWidget* widget)
{
    // Editors are left as they are, keeping Qt's text cursor.
    if (qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QTextEdit*>(widget) != nullptr ||
        qobject_cast<QPlainTextEdit*>(widget) != nullptr) {
        return;
    }
    if (qobject_cast<QAbstractButton*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr ||
        qobject_cast<QSlider*>(widget) != nullptr || qobject_cast<QTabBar*>(widget) != nullptr) {
        widget->setCursor(Qt::PointingHandCursor);
        return;
    }
    // Mouse tracking makes the viewport send MouseMove without a pressed button, which the
    // per-item switch in eventFilter needs.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        view->setMouseTracking(true);
        view->viewport()->setMouseTracking(true);
        view->viewport()->installEventFilter(this);
    }
}

bool InteractiveCursorService::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            apply_rules(static_cast<QWidget*>(child));
        }
        break;
    }
    case QEvent::Polish:
        // A child is announced from inside QWidget's constructor, before it
        // is a button or a view; its first polish sees the final type.
        if (watched->isWidgetType()) {
            apply_rules(static_cast<QWidget*>(watched));
        }
        break;
    case QEvent::Enter:
    case QEvent::MouseMove: {
        if (!watched->isWidgetType()) {
            break;
        }
        auto* viewport = static_cast<QWidget*>(watched);
        QAbstractItemView* view = view_of_viewport(viewport);
        if (view == nullptr) {
            break;
        }
        const QPointF position = event->type() == QEvent::Enter ? static_cast<QEnterEvent*>(event)->position()
                                                                : static_cast<QMouseEvent*>(event)->position();
        // The event was sent to the viewport, so its position is already in the viewport
        // coordinates that indexAt expects.
        const bool over_item = view->indexAt(position.toPoint()).isValid();
        viewport->setCursor(over_item ? Qt::PointingHandCursor : Qt::ArrowCursor);
        break;
    }
    case QEvent::Leave:
        if (watched->isWidgetType() && view_of_viewport(static_cast<QWidget*>(watched)) != nullptr) {
            static_cast<QWidget*>(watched)->unsetCursor();
        }
        break;
    default:
        break;
    }
    // Always false, so every event still reaches its target.
    return false;
}
