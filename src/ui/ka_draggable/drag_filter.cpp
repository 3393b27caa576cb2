/*
 * Moves a window by a handle widget and, on request, saves and restores the window's geometry. The
 * filter watches the handle, and when persisting also the top-level window: handle events drive
 * dragging and the double-click maximise, while window events drive saving and the one-time
 * restore. Saves go through SaveDebounce, which calls save_geometry once the pokes stop, or at
 * once on flush. Two properties on the window link it to this filter: one lets
 * save_all_window_geometries find every persisting filter among the top-level widgets, and one
 * makes only the first Show restore. Geometry is read from and written to AppConfigModel under
 * window_key_.
 */
#include "ui/ka_draggable/drag_filter.h"

#include "models/config/app_config_model.h"
#include "services/window_geometry.h"
#include "ui/common/base_window.h"
#include "ui/common/window_hooks.h"
#include "utils/logger.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Marks kept on a persisting window, so save_all_window_geometries finds its
// filter among the top-level widgets and the first show restores only once.
const char* const kControllerProperty = "geometryPersistenceController";
const char* const kRestoredProperty = "geometryRestored";

// Full screen counts as maximised, so in both states the normal rectangle is saved rather than the
// rectangle that fills the screen.
bool is_maximized_or_full_screen(const QWidget* window)
{
    return window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

// Falls back to the primary screen when the widget is null or has no native window yet, for
// example before its first show.
QScreen* screen_of(const QWidget* widget)
{
    if (widget && widget->windowHandle()) {
        return widget->windowHandle()->screen();
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

// The filter is a QObject child of the handle, so it is deleted with the handle. Without an
// explicit key the handle's class name is used, so two persisting windows of the same class and no
// key share one stored entry.
DragFilter::DragFilter(QWidget* handle, bool save_restore_geometry, const QString& window_key,
                       SaveDebounce::TimerFactory make_timer)
    : QObject(handle),
      handle_(handle),
      window_(handle->window()),
      window_key_(window_key.isEmpty() ? QString::fromLatin1(handle->metaObject()->className()) : window_key),
      persist_(save_restore_geometry),
      debounce_([this] { save_geometry(); }, std::move(make_timer))
{
    handle->installEventFilter(this);
    if (persist_ && window_) {
        // When the handle is the window itself, the install on the handle above already delivers
        // the window's events.
        if (window_ != handle) {
            window_->installEventFilter(this);
        }
        // The flag is reset to false so that the next Show restores the geometry, even if the
        // window already carried the flag.
        window_->setProperty(kRestoredProperty, false);
        window_->setProperty(kControllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    }
}

DragFilter* DragFilter::controller_of(const QWidget* window)
{
    if (!window) {
        return nullptr;
    }
    return qobject_cast<DragFilter*>(window->property(kControllerProperty).value<QObject*>());
}

// When the handle is the window, one event passes through both branches: window_event first, then
// handle_event. Only handle_event's result can consume an event.
bool DragFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (!window_) {
        return false;
    }
    if (persist_ && watched == window_.data()) {
        window_event(event);
    }
    if (watched == handle_.data()) {
        return handle_event(event);
    }
    return false;
}

bool DragFilter::handle_event(QEvent* event)
{
    switch (event->type()) {
    // A double-click is consumed only when invoke_window_hook reports true; otherwise it reaches
    // the handle as usual.
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() == Qt::LeftButton && invoke_window_hook(window_, "toggle_maximized");
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        QWindow* native = window_->windowHandle();
        // On a system move the window system moves the window, and no offset is kept, so the
        // MouseMove branch passes events through. Otherwise the offset is kept; for example, with
        // the pointer at (500,300) and the frame at (420,280) the offset is (80,20), and a later
        // move to (600,350) puts the frame at (520,330).
        if (native && native->startSystemMove()) {
            drag_offset_.reset();
            system_move_ = true;
        } else {
            drag_offset_ = mouse->globalPosition().toPoint() - window_->frameGeometry().topLeft();
            system_move_ = false;
        }
        handle_->setCursor(Qt::ClosedHandCursor);
        // The press is consumed so that the handle's own widgets do not also react to the click
        // that starts a drag.
        return true;
    }
    case QEvent::MouseMove: {
        // With no offset (a system move, or no press on the handle) moves pass through untouched.
        if (!drag_offset_) {
            return false;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() & Qt::LeftButton) {
            window_->move(mouse->globalPosition().toPoint() - *drag_offset_);
            if (persist_) {
                debounce_.poke();
            }
        }
        return true;
    }
    // Release resets the drag state and pokes the save wait whether or not a press started a drag
    // here; during a system move the window's own Move events have already poked it.
    case QEvent::MouseButtonRelease:
        drag_offset_.reset();
        system_move_ = false;
        handle_->setCursor(Qt::ArrowCursor);
        if (persist_) {
            debounce_.poke();
        }
        return true;
    default:
        return false;
    }
}

void DragFilter::window_event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (!window_->property(kRestoredProperty).toBool()) {
            window_->setProperty(kRestoredProperty, true);
            restore_geometry();
        }
        break;
    // Move and Resize only restart the wait, so a burst of events during a drag ends in a single
    // save.
    case QEvent::Move:
    case QEvent::Resize:
        debounce_.poke();
        break;
    // Close and state changes save at once, so the geometry is written even if the window closes
    // before the wait ends, and a maximise is stored with the normal rectangle the window had.
    case QEvent::Close:
    case QEvent::WindowStateChange:
        save_now();
        break;
    default:
        break;
    }
}

void DragFilter::save_now()
{
    debounce_.flush();
}

// Runs when the debounce fires. Empty or degenerate rectangles are skipped. Otherwise the whole
// config is loaded, only this window's entry is replaced, and the config is saved, so entries of
// other windows are kept.
void DragFilter::save_geometry()
{
    if (!window_ || !persist_) {
        return;
    }
    const bool maximized = is_maximized_or_full_screen(window_);
    // A maximised window stores normalGeometry, the size it returns to, together with the
    // maximised flag, so a restore can set the normal size and then maximise.
    const QRect rect = maximized ? window_->normalGeometry() : window_->geometry();
    if (rect.isNull() || rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    try {
        std::shared_ptr<AppConfigModel> config = AppConfigModel::load();
        if (!config->window_geometries) {
            config->window_geometries.emplace();
        }
        (*config->window_geometries)[window_key_] =
            WindowGeometries{rect.x(), rect.y(), rect.width(), rect.height(), maximized};
        config->save();
    } catch (const std::exception& error) {
        // A window that cannot save its place must not take the program down.
        log_error(error, QStringLiteral("Saving window geometry"), {{QStringLiteral("window"), window_key_}});
    }
}

// Without a stored record, a BaseWindow is centred and any other window stays where it is. With a
// record, the size is raised to at least 1x1, a screen is chosen (falling back to the handle's
// screen), and the undo_device_pixel_ratio conversion is applied. The rectangle is then fitted:
// BaseWindow uses its own fitting, while other windows are clipped to the available area; for
// example, (1800,100,400,300) on an area of (0,0,1920,1040) becomes (1800,100,120,300). A
// rectangle with no overlap is kept as stored.
void DragFilter::restore_geometry()
{
    if (!window_) {
        return;
    }
    std::optional<WindowGeometries> record;
    try {
        const std::shared_ptr<AppConfigModel> config = AppConfigModel::load();
        if (config->window_geometries && config->window_geometries->contains(window_key_)) {
            record = config->window_geometries->value(window_key_);
        }
    } catch (const std::exception& error) {
        // A read failure is logged and handled like a missing record.
        log_error(error, QStringLiteral("Reading window geometry"), {{QStringLiteral("window"), window_key_}});
    }
    auto* base_window = qobject_cast<BaseWindow*>(window_.data());
    if (!record) {
        if (base_window) {
            base_window->center();
        }
        return;
    }
    QRect rect(record->x, record->y, std::max(1, record->width), std::max(1, record->height));
    QScreen* screen = BaseWindow::screen_for_geometry(rect, screen_of(handle_));
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    rect = window_geometry::undo_device_pixel_ratio(rect, available, screen->devicePixelRatio());
    if (base_window) {
        rect = base_window->normalized_available_geometry(rect, window_geometry::kRestoreMinimum, screen);
    } else {
        const QRect inside = rect.intersected(available);
        if (!inside.isEmpty()) {
            rect = inside;
        }
    }
    window_->setGeometry(rect);
    if (record->maximized) {
        // After the show in progress, or the show would undo the state.
        QTimer::singleShot(0, window_, [window = window_] {
            if (window) {
                window->showMaximized();
            }
        });
    }
}

DragFilter* make_widget_draggable(QWidget* widget, bool save_restore_geometry, const QString& window_key)
{
    // The filter's parent is the widget, so the caller does not own or delete it.
    return new DragFilter(widget, save_restore_geometry, window_key);
}

void save_all_window_geometries()
{
    // Before a QApplication exists, or after it is gone, there are no windows to save.
    if (!qApp) {
        return;
    }
    // Only top-level widgets are checked, because the controller property is set on the window,
    // not on the handle.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (DragFilter* controller = DragFilter::controller_of(widget)) {
            controller->save_now();
        }
    }
}
