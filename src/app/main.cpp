// Process entry: sets up the process-wide facilities in a fixed order (the
// logger before anything logs, the build settings before anything reads
// them), then hands over to the application.
#include "core/startup_arguments.h"
#include "services/diagram/mermaid_render.h"
#include "services/ui/application_entry.h"
#include "services/ui/application_wiring.h"
#include "utils/config.h"
#include "utils/logger.h"
#include "utils/paths.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <vector>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

// Everything the program prints is UTF-8; on Windows the console is told so.
// Elsewhere the bytes pass through unchanged.
void configure_standard_stream_encoding()
{
#if defined(Q_OS_WIN)
    SetConsoleOutputCP(CP_UTF8);
#endif
}

QStringList arguments_of(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

QString executable_folder(const char* argv0)
{
    // /proc/self/exe names the real binary even when started through a link.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists()) {
        return QFileInfo(self.symLinkTarget()).absolutePath();
    }
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

} // namespace

int main(int argc, char** argv)
{
    configure_standard_stream_encoding();

    set_startup_arguments(StartupArguments::parse(arguments_of(argc, argv)));
    const StartupArguments& startup = startup_arguments();
    // Qt gets the reduced list; the original strings stay alive in argv.
    // The remaining list is argv in order with the taken entries left out.
    std::vector<char*> qt_argv;
    for (int i = 0, kept = 0; i < argc; ++i) {
        if (kept < startup.remaining.size() && startup.remaining[kept] == QString::fromLocal8Bit(argv[i])) {
            qt_argv.push_back(argv[i]);
            ++kept;
        }
    }
    int qt_argc = int(qt_argv.size());
    qt_argv.push_back(nullptr);

    // Empty in a development run: assets and .env then come from the source root.
    set_resources_folder(detect_resources_folder(executable_folder(argv[0])));

    GlobalLogger::initialize();

    try {
        initialize_config();
    } catch (const ConfigError& error) {
        // No global handler exists yet: report and stop here.
        log_error(error, QStringLiteral("Reading build settings"), {}, false);
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    setup_global_exception_handler();

    log_info(QStringLiteral("Desktop app starting"));
    if (is_packaged_build()) {
        log_info(QStringLiteral("Resources folder | path=") + resources_folder());
        const QString icons = use_packaged_diagram_icons();
        if (!icons.isEmpty()) {
            log_info(QStringLiteral("Diagram icons | path=") + icons);
        }
    }

    return run_application(qt_argc, qt_argv.data(), [](QApplication&) { wire_application(); });
}
