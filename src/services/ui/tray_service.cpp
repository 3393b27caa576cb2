/*
 * Keeps the program reachable from the system tray through one process-wide instance. The
 * constructor builds the tray menu and icon and wires their actions to slots that show the window,
 * open settings and quit. It also adds platform actions: a macOS application menu there, a
 * window-wide quit action elsewhere. It watches the application for activation and for
 * aboutToQuit. Whether a tray or notices exist, and how quitting happens, come only from the
 * Desktop callbacks. The quit_requested_ flag is shared by quit_application, request_window_close
 * and check_reactivation, so once quitting starts nothing hides or re-shows windows.
 */
#include "services/ui/tray_service.h"

#include "services/settings_manager.h"
#include "services/ui/window_manager.h"
#include "ui/common/base_window.h"
#include "utils/logger.h"
#include "utils/paths.h"
#include "utils/platform.h"
#include "utils/translation.h"

#include <QAction>
#include <QApplication>
#include <QtGui/qevent.h>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace {

const QString kProductName = QStringLiteral("Zentrova");

// Set by initialize, and cleared by shutdown or the destructor when it still points at that
// object.
TrayService* g_instance = nullptr;

QIcon tray_image(bool macos)
{
    if (macos) {
        QIcon icon(resource_path(QStringLiteral("assets/icons/ostrels.svg")));
        // A template image: the menu bar tints it for light and dark.
        icon.setIsMask(true);
        return icon;
    }
    if (is_windows()) {
        return QIcon(resource_path(QStringLiteral("assets/icons/app_icon.ico")));
    }
    return QIcon(resource_path(QStringLiteral("assets/icons/ostrels.svg")));
}

} // namespace

// Each callback queries QSystemTrayIcon at the moment it is called, not once at creation, so a
// tray that appears or disappears later is noticed.
TrayService::Desktop TrayService::default_desktop()
{
    return {[] { return QSystemTrayIcon::isSystemTrayAvailable(); },
            [] { return QSystemTrayIcon::supportsMessages(); }, [] { QCoreApplication::quit(); }, is_macos()};
}

// Only the first call creates the service; later calls ignore their arguments. Once shutdown has
// cleared the pointer, the next call creates a new instance.
TrayService* TrayService::initialize(QApplication* application, Desktop desktop)
{
    if (!g_instance) {
        g_instance = new TrayService(application, std::move(desktop));
    }
    return g_instance;
}

TrayService* TrayService::instance()
{
    return g_instance;
}

// The QObject parent is the application, so Qt deletes the service along with it. build_menu must
// run first because the actions connected below are created there.
TrayService::TrayService(QApplication* application, Desktop desktop)
    : QObject(application), application_(application), desktop_(std::move(desktop))
{
    build_menu();
    tray_icon_ = new QSystemTrayIcon(tray_image(desktop_.macos), this);
    tray_icon_->setToolTip(kProductName);
    tray_icon_->setContextMenu(menu_);
    connect(tray_icon_, &QSystemTrayIcon::activated, this, &TrayService::on_activated);
    connect(tray_icon_, &QSystemTrayIcon::messageClicked, this, &TrayService::show_main_window);
    connect(open_action_, &QAction::triggered, this, &TrayService::show_main_window);
    connect(settings_action_, &QAction::triggered, this, &TrayService::open_settings);
    connect(exit_action_, &QAction::triggered, this, &TrayService::quit_application);
    build_platform_actions();
    if (application_) {
        // The filter is installed on every platform, but eventFilter only acts when desktop_.macos
        // is set.
        application_->installEventFilter(this);
        // Connected before the entry's own quit handlers, so at quit the
        // tray goes first, then geometries are saved, then the lock released.
        connect(application_, &QCoreApplication::aboutToQuit, this, &TrayService::shutdown);
    }
    tray_icon_->show();
    log_info(QStringLiteral("System tray service initialized"));
}

// menu_ and mac_menu_bar_ have no QObject parent, so they are deleted by hand here. The tray icon
// and the window exit action are children of this object and are deleted with it.
TrayService::~TrayService()
{
    if (g_instance == this) {
        g_instance = nullptr;
    }
    delete menu_;
    delete mac_menu_bar_;
}

void TrayService::build_menu()
{
    // The menu has no parent widget: it belongs to the tray, not a window.
    menu_ = new QMenu;
    open_action_ = menu_->addAction(_("Open Zentrova"));
    settings_action_ = menu_->addAction(_("App Settings"));
    menu_->addSeparator();
    exit_action_ = menu_->addAction(_("Exit Zentrova"));
    // The menu state is refreshed each time the menu opens, so the settings entry matches
    // whichever window is current at that moment.
    connect(menu_, &QMenu::aboutToShow, this, &TrayService::update_menu_state);
}

void TrayService::build_platform_actions()
{
    // PreferencesRole and QuitRole let Qt place these actions in the system's application menu.
    // window_exit_action_ stays null here, so bind_window does nothing on macOS.
    if (desktop_.macos) {
        mac_menu_bar_ = new QMenuBar(nullptr);
        QMenu* app_menu = mac_menu_bar_->addMenu(kProductName);
        mac_settings_action_ = app_menu->addAction(_("App Settings"));
        mac_settings_action_->setMenuRole(QAction::PreferencesRole);
        connect(mac_settings_action_, &QAction::triggered, this, &TrayService::open_settings);
        QAction* quit = app_menu->addAction(_("Exit Zentrova"));
        quit->setMenuRole(QAction::QuitRole);
        quit->setShortcut(QKeySequence::Quit);
        connect(quit, &QAction::triggered, this, &TrayService::quit_application);
        connect(app_menu, &QMenu::aboutToShow, this, &TrayService::update_menu_state);
        return;
    }
    window_exit_action_ = new QAction(_("Exit Zentrova"), this);
    window_exit_action_->setShortcut(QKeySequence::Quit);
    // WindowShortcut limits the Quit shortcut to whichever window the action was added to through
    // bind_window.
    window_exit_action_->setShortcutContext(Qt::WindowShortcut);
    connect(window_exit_action_, &QAction::triggered, this, &TrayService::quit_application);
}

// A missing callback counts as no tray. A probe that throws is also treated as unavailable, so
// request_window_close then quits the program.
bool TrayService::can_hide_to_tray() const
{
    try {
        return desktop_.tray_available && desktop_.tray_available();
    } catch (...) {
        return false;
    }
}

void TrayService::bind_window(QWidget* window)
{
    if (window && window_exit_action_) {
        window->addAction(window_exit_action_);
    }
}

// Returns false in two cases: when a quit is already under way, or when there is no tray, in which
// case a quit is started first. The current window is hidden through WindowManager, and any other
// window is hidden directly.
bool TrayService::request_window_close(QWidget* window)
{
    if (quit_requested_) {
        return false;
    }
    if (!can_hide_to_tray()) {
        log_warning(QStringLiteral("System tray is unavailable; application will exit"));
        quit_application();
        return false;
    }
    if (window && window == WindowManager::current_window()) {
        WindowManager::hide_current_window();
    } else if (window) {
        window->hide();
    }
    show_background_notice();
    return true;
}

// The flag is set and saved before the message is shown, so the notice appears once per settings
// file. If saving throws, the message is still shown.
void TrayService::show_background_notice()
{
    if (!desktop_.supports_notices || !desktop_.supports_notices()) {
        return;
    }
    try {
        AppSettingsModel& settings = SettingsManager::instance().app_settings;
        if (settings.tray_hint_shown()) {
            return;
        }
        settings.set_tray_hint_shown(true);
        SettingsManager::instance().save_settings();
    } catch (const std::exception& error) {
        // The notice is a courtesy; a settings file that cannot be written
        // only means it may come again.
        log_error(error, QStringLiteral("Saving the tray notice flag"), {}, false);
    }
    if (tray_icon_) {
        tray_icon_->showMessage(kProductName,
                                _("Zentrova is still running in the background. Use the tray menu to exit."),
                                QSystemTrayIcon::Information, kNoticeDuration);
    }
}

void TrayService::show_main_window()
{
    WindowManager::show_current_window();
}

// Settings open on the next turn of the event loop, after the window has been shown. Both the
// window context and the QPointer drop the call if the window is destroyed before then.
void TrayService::open_settings()
{
    BaseWindow* window = WindowManager::show_current_window();
    if (!window || !window->has_settings()) {
        return;
    }
    QTimer::singleShot(0, window, [guarded = QPointer<BaseWindow>(window)] {
        if (guarded) {
            guarded->open_settings();
        }
    });
}

// quit_requested_ makes repeated calls do nothing. The icon is hidden before the Desktop quit
// callback runs.
void TrayService::quit_application()
{
    if (quit_requested_) {
        return;
    }
    quit_requested_ = true;
    log_info(QStringLiteral("Application exit requested from tray or application menu"));
    if (tray_icon_) {
        tray_icon_->hide();
    }
    if (desktop_.quit_application) {
        desktop_.quit_application();
    }
}

// Runs on aboutToQuit. Setting quit_requested_ stops closes during teardown from becoming hides.
// Removing the filter stops reactivation checks. Clearing g_instance makes instance() return null
// from now on.
void TrayService::shutdown()
{
    if (shutdown_complete_) {
        return;
    }
    shutdown_complete_ = true;
    quit_requested_ = true;
    if (application_) {
        application_->removeEventFilter(this);
    }
    if (tray_icon_) {
        tray_icon_->hide();
    }
    if (g_instance == this) {
        g_instance = nullptr;
    }
    log_info(QStringLiteral("System tray service shut down"));
}

void TrayService::update_menu_state()
{
    const BaseWindow* window = WindowManager::current_window();
    // The settings entry is enabled only when a current window exists and offers settings.
    const bool enabled = window && window->has_settings();
    settings_action_->setEnabled(enabled);
    if (mac_settings_action_) {
        mac_settings_action_->setEnabled(enabled);
    }
}

void TrayService::on_activated(QSystemTrayIcon::ActivationReason reason)
{
    // On macOS a click opens the menu by itself.
    if (desktop_.macos) {
        return;
    }
    // Only a single click (Trigger) or a double click reopens the window; other activation reasons
    // are ignored.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        show_main_window();
    }
}

bool TrayService::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the Dock icon activates the application without showing
    // a hidden window; the check waits for the click to settle.
    if (desktop_.macos && watched == application_ && event->type() == QEvent::ApplicationStateChange
        && static_cast<QApplicationStateChangeEvent*>(event)->applicationState() == Qt::ApplicationActive) {
        QTimer::singleShot(kReactivationCheck, this, &TrayService::check_reactivation);
    }
    // Always returns false, so the application still receives every event it watches.
    return false;
}

void TrayService::check_reactivation()
{
    // Does nothing while quitting or while the tray menu is shown. Otherwise it re-shows the
    // current window only if that window is hidden.
    if (quit_requested_ || (menu_ && menu_->isVisible())) {
        return;
    }
    const BaseWindow* window = WindowManager::current_window();
    if (window && !window->isVisible()) {
        WindowManager::show_current_window();
    }
}
