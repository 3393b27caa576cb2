/*
 * Gives frameless top-level windows their chrome and life cycle. setScene wraps the subclass's
 * widget in a host whose margins leave room for a painted drop shadow, then sets frameless window
 * flags. event() responds to shows and state changes by re-syncing the margins, the shadow and a
 * "windowMaximized" style property. The painted shadow is switched off during live resizes and
 * brought back through restore_timer_. On Windows the desktop window manager is asked for rounded
 * corners and a grey border instead. closeEvent lets the tray keep the window, while closeScene
 * hides it, ends modal runs over it and deletes it once the event loops started since its
 * construction have returned.
 */
#include "ui/common/base_window.h"

#include "services/ui/modal_runs.h"
#include "services/ui/tray_service.h"
#include "services/window_geometry.h"
#include "ui/utils/translucent_window.h"
#include "utils/paths.h"
#include "utils/platform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QIcon>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

#if defined(Q_OS_WIN)
#include <QLibrary>
#include <windows.h>
#endif

namespace {

const char* const kMaximizedProperty = "windowMaximized";
const QString kShadowHostName = QStringLiteral("WindowShadowHost");
const QString kShadowHostStyle =
    QStringLiteral("QWidget#WindowShadowHost { background: transparent; border: none; }");
// Frames that draw their own 1 px border get it kept clear of the content.
const QStringList kInsetSceneNames{QStringLiteral("FormContainer"), QStringLiteral("SettingsContainer")};
constexpr int kInsetSceneMargin = 1;
// How often an ended window looks whether the loops over it have returned.
constexpr int kUnwindPollMs = 10;
bool g_main_loop_running = false;

Qt::MouseButtons application_mouse_buttons()
{
    return QGuiApplication::mouseButtons();
}

// A function pointer so that tests can replace the button reading; set_mouse_buttons_probe puts
// this default back when given null.
Qt::MouseButtons (*g_mouse_buttons)() = application_mouse_buttons;

// Copies each screen's geometry, available area and pixel ratio in the same order, so an index
// from window_geometry maps straight back into the screens list.
QList<ScreenArea> screen_areas(const QList<QScreen*>& screens)
{
    QList<ScreenArea> areas;
    areas.reserve(screens.size());
    for (const QScreen* screen : screens) {
        areas.append({screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()});
    }
    return areas;
}

void set_maximized_property(QWidget* widget, bool maximized)
{
    const QVariant current = widget->property(kMaximizedProperty);
    // Unchanged values are skipped because unpolish/polish re-evaluates style sheet selectors and
    // runs for every child. An unset (invalid) property is always written, so the first sync
    // stores false too.
    if (current.isValid() && current.toBool() == maximized) {
        return;
    }
    widget->setProperty(kMaximizedProperty, maximized);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

BaseWindow::BaseWindow() : BaseWindow(is_windows()) {}

// creation_loop_level_ is the thread's loop depth at construction. For example, a window built
// inside one dialog's exec() over the main loop records 2.
BaseWindow::BaseWindow(bool native_shadow)
    : creation_loop_level_(QThread::currentThread()->loopLevel()), native_shadow_(native_shadow),
      // Without a compositor a translucent shadow could only show black.
      painted_shadow_(!native_shadow && translucent_window::compositing_active())
{
    setWindowIcon(QIcon(resource_path(QStringLiteral("assets/icons/app_icon.ico"))));
    setLayoutDirection(QGuiApplication::layoutDirection());
    restore_timer_ = new QTimer(this);
    restore_timer_->setSingleShot(true);
    restore_timer_->setInterval(kShadowRestoreDelay);
    connect(restore_timer_, &QTimer::timeout, this, &BaseWindow::restore_shadow);
}

void BaseWindow::set_mouse_buttons_probe(Qt::MouseButtons (*probe)())
{
    g_mouse_buttons = probe ? probe : application_mouse_buttons;
}

void BaseWindow::setScene(QWidget* widget)
{
    // Only frames with these object names, and only when they have a layout, get the 1 px inset;
    // other scenes keep their own margins.
    if (kInsetSceneNames.contains(widget->objectName()) && widget->layout()) {
        widget->layout()->setContentsMargins(kInsetSceneMargin, kInsetSceneMargin, kInsetSceneMargin,
                                             kInsetSceneMargin);
    }

    auto* host = new QWidget(this);
    host->setObjectName(kShadowHostName);
    if (!native_shadow_) {
        host->setAttribute(Qt::WA_TranslucentBackground);
    }
    host->setStyleSheet(kShadowHostStyle);
    auto* layout = new QVBoxLayout(host);
    // The margin is 12 only when the shadow is painted; with a native shadow or no compositor it
    // is 0.
    const int margin = shadow_margin();
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    layout->addWidget(widget);
    setCentralWidget(host);
    scene_ = widget;
    scene_layout_ = layout;

    // The effect is parented to the scene, so it goes when the scene goes. Without a painted
    // shadow shadow_ stays null, and every shadow routine then returns early.
    if (painted_shadow_) {
        shadow_ = new QGraphicsDropShadowEffect(widget);
        shadow_->setBlurRadius(kShadowBlurRadius);
        shadow_->setOffset(0, 0);
        shadow_->setColor(QColor(0, 0, 0, kShadowAlpha));
        widget->setGraphicsEffect(shadow_);
    }

    // Qt hides a widget whose window flags change, which is why setScene runs before the first
    // show.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_TranslucentBackground, !native_shadow_);
    // Clears any earlier mask, so only the corner clipping below, for translucent chrome, stays in
    // force.
    clearMask();
    if (!native_shadow_) {
        translucent_window::clip_corners_without_compositor(this);
    }

    // This needs a native handle; before the first show it returns early, and the Show event
    // applies it again.
    apply_native_windows_shadow();
    sync_chrome();
}

void BaseWindow::closeScene()
{
    std::printf("Close window %s\n", metaObject()->className());
    // Flushed so the line appears at once even when stdout is buffered.
    std::fflush(stdout);
    hide();
    ModalRuns::end_window(this);
    delete_when_unwound();
}

void BaseWindow::set_main_loop_running(bool running)
{
    g_main_loop_running = running;
}

void BaseWindow::delete_when_unwound()
{
    // A deferred delete posted inside a nested loop runs in that same loop,
    // before the loop's caller has returned; so the delete is posted only
    // from the level the window was built at. Built before the main loop,
    // the window would wait for a level the running program never returns
    // to, and keep waking up for it.
    const int built_at = creation_loop_level_ == 0 && g_main_loop_running ? 1 : creation_loop_level_;
    if (QThread::currentThread()->loopLevel() <= built_at) {
        deleteLater();
        return;
    }
    // With the window as context, a pending poll is dropped if the window is destroyed first.
    QTimer::singleShot(kUnwindPollMs, this, [this] { delete_when_unwound(); });
}

void BaseWindow::center()
{
    QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    // The frame, not the client area, is centred, so the decorations count.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

QScreen* BaseWindow::screen_for_geometry(const QRect& rect, QScreen* fallback_screen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // An empty result falls back to the given screen, then to the primary screen, which may itself
    // be null.
    const std::optional<qsizetype> index = window_geometry::screen_for_geometry(rect, screen_areas(screens));
    if (!index) {
        return fallback_screen ? fallback_screen : QGuiApplication::primaryScreen();
    }
    return screens[*index];
}

QRect BaseWindow::normalized_available_geometry(const QRect& geometry, const QSize& minimum_size,
                                                QScreen* fallback_screen) const
{
    // An explicit fallback wins; otherwise the screen the window is on is used.
    if (!fallback_screen && windowHandle()) {
        fallback_screen = windowHandle()->screen();
    }
    QScreen* screen = screen_for_geometry(geometry, fallback_screen);
    if (!screen) {
        return geometry;
    }
    // The default {} is an invalid QSize, which selects the window's own minimum size.
    const QSize minimum = minimum_size.isValid() ? minimum_size : minimumSize();
    return window_geometry::fit_to_work_area(geometry, screen->availableGeometry(), minimum);
}

bool BaseWindow::is_maximized_or_full_screen() const
{
    return windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

void BaseWindow::toggle_maximized()
{
    if (is_macos()) {
        // On macOS only the full-screen bit is flipped; XOR keeps the other state bits as they
        // are.
        setWindowState(windowState() ^ Qt::WindowFullScreen);
        return;
    }
    if (is_maximized_or_full_screen()) {
        showNormal();
    } else {
        showMaximized();
    }
}

void BaseWindow::begin_live_resize()
{
    // Hides the shadow at once. Restarting the timer also restores it on its own if
    // end_live_resize never arrives.
    if (!shadow_ || is_maximized_or_full_screen()) {
        return;
    }
    restore_timer_->stop();
    shadow_->setEnabled(false);
    restore_timer_->start(kShadowRestoreDelay);
}

void BaseWindow::end_live_resize()
{
    schedule_shadow_restore(kShadowRestoreAfterLiveResize);
}

void BaseWindow::schedule_shadow_restore(std::chrono::milliseconds delay)
{
    if (!shadow_) {
        return;
    }
    // A maximised window never shows the shadow, and any pending restore is cancelled.
    if (is_maximized_or_full_screen()) {
        restore_timer_->stop();
        shadow_->setEnabled(false);
        return;
    }
    // A visible shadow is left alone, so a plain resize starts no timer; only begin_live_resize
    // hides it.
    if (shadow_->isEnabled()) {
        return;
    }
    restore_timer_->start(delay);
}

void BaseWindow::restore_shadow()
{
    if (!shadow_) {
        return;
    }
    // The user may still be dragging an edge with no events arriving; keep
    // the expensive shadow off until the button is really up.
    if (g_mouse_buttons() & Qt::LeftButton) {
        // Rechecks every 160 ms for as long as the left button stays down.
        restore_timer_->start(kShadowRecheckWhileButtonHeld);
        return;
    }
    shadow_->setEnabled(!is_maximized_or_full_screen());
}

void BaseWindow::sync_chrome()
{
    const bool maximized = is_maximized_or_full_screen();
    if (scene_layout_) {
        const int margin = maximized ? 0 : shadow_margin();
        scene_layout_->setContentsMargins(margin, margin, margin, margin);
    }
    // While a restore is pending, the timer decides, so a state change does not bring back a
    // shadow a live resize turned off.
    if (shadow_ && !restore_timer_->isActive()) {
        shadow_->setEnabled(!maximized);
    }
    QWidget* central = centralWidget();
    if (!central) {
        return;
    }
    set_maximized_property(central, maximized);
    // Every descendant gets the property so that style sheets can match any child; the cost grows
    // with the number of widgets.
    for (QWidget* child : central->findChildren<QWidget*>()) {
        set_maximized_property(child, maximized);
    }
}

bool BaseWindow::event(QEvent* event)
{
    // The base handler runs first, so size and state already reflect the event.
    const bool result = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Resize:
        schedule_shadow_restore(kShadowRestoreDelay);
        break;
    case QEvent::Show:
    case QEvent::WindowStateChange:
        apply_native_windows_shadow();
        sync_chrome();
        break;
    default:
        break;
    }
    return result;
}

void BaseWindow::closeEvent(QCloseEvent* event)
{
    TrayService* tray = TrayService::instance();
    // While the tray is quitting, or when it declines, the close proceeds normally; otherwise the
    // tray keeps the window and the close is ignored.
    if (tray && !tray->is_quitting() && tray->request_window_close(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void BaseWindow::apply_native_windows_shadow()
{
#if defined(Q_OS_WIN)
    if (!native_shadow_ || !windowHandle()) {
        return;
    }
    using SetAttribute = long(__stdcall*)(HWND, DWORD, const void*, DWORD);
    // Resolved once per process; it stays null where dwmapi lacks the function, and every later
    // call then returns early.
    static const auto set_attribute =
        reinterpret_cast<SetAttribute>(QLibrary::resolve(QStringLiteral("dwmapi"), "DwmSetWindowAttribute"));
    if (!set_attribute) {
        return;
    }
    const auto hwnd = reinterpret_cast<HWND>(winId());
    constexpr DWORD kCornerPreference = 33; // DWMWA_WINDOW_CORNER_PREFERENCE
    constexpr DWORD kBorderColor = 34;      // DWMWA_BORDER_COLOR
    const qint32 round = 2;                 // DWMWCP_ROUND
    const quint32 grey = 0x00333333;
    // Older systems refuse these attributes; the default frame then stays.
    set_attribute(hwnd, kCornerPreference, &round, sizeof(round));
    set_attribute(hwnd, kBorderColor, &grey, sizeof(grey));
#endif
}
