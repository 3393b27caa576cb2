#pragma once
// The drag and resize filters work on any top-level widget and call the
// optional hooks a window offers (toggle_maximized, begin_live_resize,
// end_live_resize) by name, as invokable methods.
#include <QByteArray>
#include <QMetaObject>
#include <QObject>

// True when `target` has the argument-less invokable `name` and it was run.
inline bool invoke_window_hook(QObject* target, const char* name)
{
    if (!target) {
        return false;
    }
    const QByteArray signature = QByteArray(name) + "()";
    if (target->metaObject()->indexOfMethod(signature.constData()) < 0) {
        return false;
    }
    return QMetaObject::invokeMethod(target, name, Qt::DirectConnection);
}
