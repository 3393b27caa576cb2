#pragma once
// Moves a frameless window by a handle widget (the window itself, or the
// chat window's title bar): the window system's own move where it can, else
// following the mouse. A left double-click toggles maximise. On request the
// window's geometry is kept in config.json under a window key, restored at
// the first show and saved 500 ms after the last move or resize.
#include "services/save_debounce.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

class DragFilter : public QObject {
    Q_OBJECT
public:
    DragFilter(QWidget* handle, bool save_restore_geometry, const QString& window_key,
               SaveDebounce::TimerFactory make_timer = SaveDebounce::qt_timer());

    QString window_key() const { return window_key_; }
    bool persists() const { return persist_; }
    bool save_pending() const { return debounce_.is_pending(); }

    // Stops a pending save and saves at once.
    void save_now();
    // Puts the saved geometry on the window (done by itself at the first show).
    void restore_geometry();

    // The filter that persists `window`, if any.
    static DragFilter* controller_of(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handle_event(QEvent* event);
    void window_event(QEvent* event);
    void save_geometry();

    QPointer<QWidget> handle_;
    QPointer<QWidget> window_;
    std::optional<QPoint> drag_offset_;
    bool system_move_ = false;
    QString window_key_;
    bool persist_;
    SaveDebounce debounce_;
};

// Makes `widget` a drag handle of its top-level window; with persistence the
// window's geometry is saved under `window_key` (default: the handle's class
// name). The filter is a child of the handle.
DragFilter* make_widget_draggable(QWidget* widget, bool save_restore_geometry = false,
                                  const QString& window_key = {});

// Saves at once the geometry of every window that persists it.
void save_all_window_geometries();
