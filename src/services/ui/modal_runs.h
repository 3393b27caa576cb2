#pragma once
// The nested event loops of modal dialogs, message boxes, file pickers and
// menus. A window can end while one of them runs over it (a sign-out, a
// session the server rejected): deleting it there would delete the modal
// and the objects whose code waits on the stack under that loop. So the
// window's end closes the runs over it, later runs over it are refused at
// once, and the window itself goes only when those loops have returned
// (BaseWindow::closeScene).
#include <QList>
#include <QPointer>

class QWidget;

class ModalRuns {
public:
    ModalRuns() = delete;

    // Registers `modal` (a dialog or menu about to run its nested loop) for
    // the scope's life.
    class Scope {
    public:
        explicit Scope(QWidget* modal);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // True when the run was closed because its window ended: what the
        // user "chose" then is nothing.
        bool ended() const { return ended_; }

    private:
        friend class ModalRuns;
        QPointer<QWidget> modal_;
        bool ended_ = false;
    };

    // True when `widget` or one of its owners is a window that has ended.
    static bool ending(const QWidget* widget);

    // Marks `window` as ended; closes every modal run that belongs to it or
    // to no window at all (a parentless question belongs to the scene on
    // screen), and hides the other windows it owns.
    static void end_window(QWidget* window);

    // How many nested runs are open (tests).
    static qsizetype open_runs();

private:
    static QList<Scope*>& runs();
};
