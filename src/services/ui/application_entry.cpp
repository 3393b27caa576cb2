#include "services/ui/application_entry.h"

#include "core/startup_arguments.h"
#include "services/single_instance_service.h"
#include "services/ui/application_service.h"
#include "services/ui/window_manager.h"
#include "ui/common/base_window.h"
#include "utils/logger.h"
#include "utils/paths.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QSplashScreen>

#include <cstdio>

namespace {

const QString kProductName = QStringLiteral("Zentrova");

void set_application_identity(QApplication& application)
{
    QCoreApplication::setApplicationName(kProductName);
    QGuiApplication::setApplicationDisplayName(kProductName);
    QCoreApplication::setOrganizationName(kProductName);
    QApplication::setWindowIcon(QIcon(resource_path(QStringLiteral("assets/icons/app_icon.ico"))));
}

// A packaged macOS build carries its own Enchant library and dictionaries;
// the spell-check service reads where from these variables.
void point_spellcheck_at_bundled_enchant()
{
#if defined(Q_OS_MACOS)
    if (!is_packaged_build()) {
        return;
    }
    qputenv("ZENTROVA_ENCHANT_LIBRARY",
            QFile::encodeName(resource_path(QStringLiteral("enchant/data/libenchant-2.2.dylib"))));
    qputenv("ENCHANT_CONFIG_DIR", QFile::encodeName(resource_path(QStringLiteral("share/enchant-2"))));
#endif
}

// With ZENTROVA_REPORT_FIRST_PAINT=1 the program prints one line when the
// first window after the splash (the login or the chat window) paints, so a
// start-up benchmark can time it from outside.
class FirstPaintReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && !qobject_cast<const QSplashScreen*>(widget)) {
                std::fputs("zentrova: first window painted\n", stdout);
                std::fflush(stdout);
                QCoreApplication::instance()->removeEventFilter(this);
                deleteLater();
            }
        }
        return false;
    }
};

void report_first_paint_if_asked(QApplication& application)
{
    if (qEnvironmentVariable("ZENTROVA_REPORT_FIRST_PAINT") == u"1") {
        application.installEventFilter(new FirstPaintReporter(&application));
    }
}

} // namespace

int run_application(int& argc, char** argv, const ApplicationWiring& wiring)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication application(argc, argv);
    set_application_identity(application);
    report_first_paint_if_asked(application);

    SingleInstanceService* single_instance = SingleInstanceService::initialize(&application);
    try {
        if (!single_instance->start()) {
            return 0;
        }
    } catch (const InstanceLockError&) {
        // Already reported: without the lock the program cannot tell whether
        // another copy runs, so it does not start.
        return 1;
    }
    QObject::connect(single_instance, &SingleInstanceService::activation_requested, [] {
        log_info(QStringLiteral("Another launch asked for the window"));
        WindowManager::show_current_window();
    });

    const StartupArguments& arguments = startup_arguments();
    WindowManager::set_post_update_version(arguments.post_update_version);
    WindowManager::show_splash(&application);
    point_spellcheck_at_bundled_enchant();
    // Coroutines run on the Qt event loop itself: nothing to install.

    if (wiring) {
        wiring(application);
    }

    bool started = false;
    try {
        started = ApplicationService::startup(&application);
    } catch (...) {
        WindowManager::hide_splash_screen();
        single_instance->shutdown();
        throw;
    }
    if (!started) {
        WindowManager::hide_splash_screen(false);
        single_instance->shutdown();
        return 0;
    }

    ApplicationService::connect_quit_handlers(&application);

    BaseWindow::set_main_loop_running(true);
    const int status = QApplication::exec();
    BaseWindow::set_main_loop_running(false);
    single_instance->shutdown();
    return status;
}
