#pragma once
// Keeps the mouse wheel for scrolling: drop-downs and spin boxes take it only
// while they have the keyboard focus. A wheel that passes over one of them on
// its way down a form scrolls the form around it and changes no value. One
// application-wide event filter.
#include <QObject>

class QApplication;
class QWidget;

class WheelFocusService : public QObject {
public:
    // Creates the service once, installs it on the application and applies
    // the focus rule to every existing widget (on every call).
    static WheelFocusService* install(QApplication* application);

    // Whether the wheel changes `widget`'s value only while it has focus.
    static bool guards(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
