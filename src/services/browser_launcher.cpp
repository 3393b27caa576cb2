#include "services/browser_launcher.h"

#include "utils/async/one_shot.h"
#include "utils/logger.h"

#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

const char* const kWellKnownBrowsers[] = {"google-chrome", "firefox", "mozilla", "opera"};

std::optional<BrowserLauncher> executable(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return BrowserLauncher{path, {}};
}

// Inside Flatpak or Snap only the desktop portal can open a link, and Qt
// goes through it there.
[[maybe_unused]] bool sandboxed()
{
    return QFile::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("SNAP");
}

bool ended_cleanly(const QProcess& process)
{
    return process.error() != QProcess::FailedToStart && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

void log_launcher_failure(const QString& program, const QProcess& process)
{
    log_warning(QStringLiteral("The browser launcher failed | launcher=") + program + QStringLiteral(" | exit_code=")
                + QString::number(process.exitCode()));
}

} // namespace

std::optional<BrowserLauncher> find_browser_launcher()
{
    if (auto launcher = executable(QStringLiteral("xdg-open"))) {
        return launcher;
    }
    for (const char* variable : {"DEFAULT_BROWSER", "BROWSER"}) {
        const QString named = qEnvironmentVariable(variable);
        if (!named.isEmpty()) {
            // Only the first variable that is set counts, as in Qt.
            if (auto launcher = executable(named)) {
                return launcher;
            }
            break;
        }
    }
    for (const char* name : kWellKnownBrowsers) {
        if (auto launcher = executable(QString::fromLatin1(name))) {
            return launcher;
        }
    }
    return std::nullopt;
}

QCoro::Task<BrowserOpening> run_browser_launcher(BrowserLauncher launcher, QUrl url, std::chrono::milliseconds settle,
                                                 BrowserLateEnd late_end)
{
    // Not parented: a launcher that runs on as the browser must not be
    // killed when this program ends and its objects are deleted.
    auto* process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    // Settled: the launcher ended, could not start, or ran for `settle`.
    auto settled = std::make_shared<async_detail::OneShot<void>>();
    QTimer settle_timer;
    settle_timer.setSingleShot(true);
    QObject::connect(&settle_timer, &QTimer::timeout, [settled] { settled->setValue({}); });
    const QMetaObject::Connection finished =
        QObject::connect(process, &QProcess::finished, [settled] { settled->setValue({}); });
    const QMetaObject::Connection failed = QObject::connect(process, &QProcess::errorOccurred, [settled](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            settled->setValue({});
        }
    });
    settle_timer.start(settle);
    process->start(launcher.program, launcher.arguments + QStringList{QString::fromUtf8(url.toEncoded())});
    co_await settled->wait();
    settle_timer.stop();
    QObject::disconnect(finished);
    QObject::disconnect(failed);

    if (process->state() != QProcess::NotRunning) {
        // Its end still tells: xdg-open and a BROWSER wrapper wait for the
        // browser they start, which may refuse to run only after a while.
        QObject::connect(process, &QProcess::finished, process,
                         [process, program = launcher.program, late_end = std::move(late_end)] {
                             const bool clean = ended_cleanly(*process);
                             if (!clean) {
                                 log_launcher_failure(program, *process);
                             }
                             if (late_end) {
                                 late_end(clean);
                             }
                             process->deleteLater();
                         });
        co_return BrowserOpening::Launching;
    }
    const bool opened = ended_cleanly(*process);
    if (!opened) {
        log_launcher_failure(launcher.program, *process);
    }
    delete process;
    co_return opened ? BrowserOpening::Opened : BrowserOpening::Failed;
}

QCoro::Task<BrowserOpening> open_in_browser(QUrl url, BrowserLateEnd late_end)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS) && !defined(Q_OS_ANDROID)
    if (!sandboxed()) {
        const std::optional<BrowserLauncher> launcher = find_browser_launcher();
        if (!launcher) {
            log_warning(QStringLiteral("No web browser launcher was found on this desktop."));
            co_return BrowserOpening::Failed;
        }
        // Built before the co_await: g++ 12 can destroy temporaries inside
        // a co_await expression twice.
        QCoro::Task<BrowserOpening> opening =
            run_browser_launcher(*launcher, std::move(url), kBrowserLauncherSettle, std::move(late_end));
        co_return co_await std::move(opening);
    }
#endif
    co_return QDesktopServices::openUrl(url) ? BrowserOpening::Opened : BrowserOpening::Failed;
}
