#include "services/ui/modal_runs.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace {

QList<QPointer<QWidget>>& ended_windows()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

// Ownership by QObject parents, across window boundaries (a menu or dialog
// is a window of its own whose parent is a widget of the window it serves).
bool owned_by(const QObject* object, const QObject* owner)
{
    for (const QObject* current = object; current != nullptr; current = current->parent()) {
        if (current == owner) {
            return true;
        }
    }
    return false;
}

// Ends a dialog's or menu's nested loop the way a user who dismissed it
// would, without the questions its own reject() may ask.
void close_modal(QWidget* modal)
{
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->done(QDialog::Rejected);
    } else {
        modal->hide();
    }
}

} // namespace

QList<ModalRuns::Scope*>& ModalRuns::runs()
{
    static QList<Scope*> open;
    return open;
}

ModalRuns::Scope::Scope(QWidget* modal) : modal_(modal)
{
    runs().append(this);
}

ModalRuns::Scope::~Scope()
{
    runs().removeOne(this);
}

bool ModalRuns::ending(const QWidget* widget)
{
    QList<QPointer<QWidget>>& windows = ended_windows();
    windows.removeAll(nullptr);
    for (const QPointer<QWidget>& window : windows) {
        if (owned_by(widget, window.data())) {
            return true;
        }
    }
    return false;
}

void ModalRuns::end_window(QWidget* window)
{
    if (window == nullptr) {
        return;
    }
    ended_windows().append(window);
    // Innermost first: a run opened over another one returns before it.
    const QList<Scope*> open = runs();
    for (auto run = open.crbegin(); run != open.crend(); ++run) {
        Scope* scope = *run;
        if (!runs().contains(scope) || !scope->modal_) {
            continue;
        }
        QWidget* modal = scope->modal_;
        if (modal->parent() != nullptr && !owned_by(modal, window)) {
            continue;
        }
        scope->ended_ = true;
        close_modal(modal);
    }
    // Window-modal questions awaited without a loop, and the settings
    // dialog: hidden now, deleted with the window, which ends their waits.
    const QList<QWidget*> top_levels = QApplication::topLevelWidgets();
    for (QWidget* widget : top_levels) {
        if (widget != window && widget->isVisible() && owned_by(widget, window)) {
            widget->hide();
        }
    }
}

qsizetype ModalRuns::open_runs()
{
    return runs().size();
}
