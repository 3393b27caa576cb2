// The program itself, started as separate processes against a throwaway home
// folder: a second launch, the health marker, and (on a real X server with a
// tray host) hiding to the tray and quitting.
#include "services/update_health_marker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// The bound for every wait on a launch's log or exit. QTest::qWaitFor returns as soon as its
// condition holds, so this large value only costs time when something goes wrong.
constexpr int kStartTimeoutMs = 60000;

// Owns one throwaway folder per test. Every launch gets the same "home" subfolder as HOME, so a
// second launch sees the first one's lock and settings, and log() reads all their log files
// together. QTemporaryDir deletes the folder and its contents when the object goes away.
class ProgramRuns {
public:
    // The home subfolder has to exist before the first launch points HOME at it.
    ProgramRuns() { QDir(dir_.path()).mkpath(QStringLiteral("home")); }

    QString home() const { return dir_.filePath(QStringLiteral("home")); }
    // Names a sibling of "home" in the same temporary folder, for files no launch should treat as
    // its own, such as "outside.ready" or the empty resources folder.
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Later launches start this program, which finds its resources folder
    // itself (an installed copy).
    void use_installed_program(const QString& program) { installed_program_ = program; }

    // A launch of the program; the resources folder defaults to the sources.
    std::unique_ptr<QProcess> launch(const QStringList& arguments = {}, const QString& resources = {},
                                     const QString& platform = QStringLiteral("offscreen"))
    {
        // Each launch gets its own QProcess, owned by the caller. When the pointer is dropped, the
        // QProcess object is destroyed.
        auto process = std::make_unique<QProcess>();
        // Starting from the test's own environment carries over PATH, DISPLAY and the like. The
        // lines below override only what would point the launch somewhere else.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        // With XDG_CONFIG_HOME unset, the configuration location falls back to HOME/.config. That
        // is the folder log() and the settings check read.
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        // Cleared so the icon folder a launch reports is the one it finds by itself, which the
        // installed test checks.
        env.remove(QStringLiteral("SKEDRA_ICON_DIR"));
        // Only a launch of the build's executable is told where the resources are. An installed
        // copy must find them on its own, so a value inherited from the test's environment is
        // removed.
        if (installed_program_.isEmpty()) {
            env.insert(QStringLiteral("ZENTROVA_RESOURCES_DIR"),
                       resources.isEmpty() ? QStringLiteral(ZENTROVA_SOURCE_ROOT) : resources);
        } else {
            env.remove(QStringLiteral("ZENTROVA_RESOURCES_DIR"));
        }
        // "offscreen" needs no display. The tray test passes "xcb" to get real windows.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // Nothing listens there: the program must start without a server.
        env.insert(QStringLiteral("API_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        process->setProcessEnvironment(env);
        // Standard output and errors share one channel, so a single read would show both.
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(installed_program_.isEmpty() ? QStringLiteral(ZENTROVA_EXECUTABLE) : installed_program_,
                       arguments);
        // ASSERT_* can only be used in functions returning void. A failed start is therefore only
        // recorded, and the process is still returned; waits on it then time out.
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // Every log line the launches wrote so far, files in time order.
    QString log() const
    {
        // Missing until a launch has written its first log. Then entryList is empty and log()
        // gives an empty string.
        QDir folder(home() + QStringLiteral("/.config/Zentrova"));
        QString text;
        // QDir::Name sorts the *.log files by file name before they are joined.
        for (const QString& name : folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            // A file that cannot be opened is skipped, not reported.
            if (file.open(QIODevice::ReadOnly)) {
                text += QString::fromUtf8(file.readAll());
            }
        }
        return text;
    }

    // Polls log(), which rereads every log file on each check. It returns false on timeout, so
    // callers can ASSERT on it and print the whole log.
    bool wait_for_log(const QString& line, int timeout_ms = kStartTimeoutMs) const
    {
        return QTest::qWaitFor([&] { return log().contains(line); }, timeout_ms);
    }

    static bool wait_finished(QProcess& process, int timeout_ms = kStartTimeoutMs)
    {
        // QTest::qWaitFor keeps the event loop turning between checks, so the process's state
        // change is delivered while the test waits.
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeout_ms);
    }

    static void stop(QProcess& process)
    {
        // A process that has already ended is left alone, so stop can follow wait_finished without
        // effect.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

private:
    // Its path is random per test, so parallel tests never share a home folder.
    QTemporaryDir dir_;
    // Empty means launches use the build's executable, with resources taken from the source tree
    // unless a test names another folder.
    QString installed_program_;
};

// The log lines in `text` appear in this order.
void expect_in_order(const QString& text, const QStringList& lines)
{
    // Starting at -1 makes the first search begin at position 0.
    qsizetype previous = -1;
    for (const QString& line : lines) {
        // Each line is searched only after the previous match. With text "a b c" and lines {"b",
        // "a"}, "b" is found at 2, then "a" is searched from 3, gives -1 and fails.
        const qsizetype at = text.indexOf(line, previous + 1);
        EXPECT_GT(at, previous) << "missing or out of order: " << line.toStdString();
        // std::max keeps the last good position when a line is missing (at is -1), so the later
        // lines are still checked from there.
        previous = std::max(previous, at);
    }
}

} // namespace

TEST(ProgramEntry, ASecondLaunchBringsTheFirstForwardAndExitsZeroBeforeAnySplash)
{
    ProgramRuns runs;
    auto first = runs.launch();
    // Waiting for the login window means the first launch already holds the single-instance lock
    // before the second one starts.
    ASSERT_TRUE(runs.wait_for_log(QStringLiteral("INFO - Opening login window."))) << runs.log().toStdString();

    // The second launch reads its assets from an empty folder: a splash
    // attempt would log a warning naming that folder.
    const QString empty_resources = runs.path(QStringLiteral("second-launch-resources"));
    QDir().mkpath(empty_resources);
    // Its resources folder exists but is empty. Any attempt by the second launch to load a splash
    // would log that folder's path.
    auto second = runs.launch({}, empty_resources);
    ASSERT_TRUE(ProgramRuns::wait_finished(*second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    // The second launch may exit before the first has logged the request, so this waits for the
    // line rather than reading the log once.
    EXPECT_TRUE(runs.wait_for_log(QStringLiteral("INFO - Another launch asked for the window")));
    const QString log = runs.log();
    EXPECT_FALSE(log.contains(QStringLiteral("second-launch-resources/assets/splash")));
    EXPECT_TRUE(log.contains(QStringLiteral("INFO - Existing desktop application instance activated")));
    // Exactly one acquisition in the shared log: the second launch never became primary.
    EXPECT_EQ(log.count(QStringLiteral("Primary desktop application instance acquired")), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
    ProgramRuns::stop(*first);
}

TEST(ProgramEntry, TheHealthMarkerIsWrittenOnlyInsideTheHealthFolder)
{
    // The marker goes in the real health folder, outside the throwaway one. Eight hex digits of a
    // fresh UUID (Id128 has no braces or dashes) keep separate runs from clashing.
    const QString inside = update_health_folder() + QStringLiteral("/test-")
        + QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".ready");
    struct Case {
        QString marker;
        QString line;
    };
    ProgramRuns runs;
    // Lies inside the temporary folder but outside the health folder; the program is expected to
    // refuse it.
    const QString outside = runs.path(QStringLiteral("outside.ready"));
    // The cases run one after another on the same home. Their expected lines differ, so the first
    // case's line in the shared log cannot satisfy the second.
    for (const Case& c : {Case{inside, QStringLiteral("INFO - Desktop update startup health marker written")},
                          Case{outside, QStringLiteral("WARNING - Desktop update startup health marker was rejected")}}) {
        SCOPED_TRACE(c.marker.toStdString());
        auto run = runs.launch({QStringLiteral("--update-health-marker=") + c.marker});
        EXPECT_TRUE(runs.wait_for_log(c.line)) << runs.log().toStdString();
        ProgramRuns::stop(*run);
    }
    QFile marker(inside);
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    // The accepted marker holds exactly "ready" followed by a newline.
    EXPECT_EQ(marker.readAll(), QByteArray("ready\n"));
    // QTemporaryDir does not clean the health folder, so the test removes its own marker.
    marker.remove();
    // Rejection means no file was written at all, not just a warning in the log.
    EXPECT_FALSE(QFile::exists(outside));
}

TEST(PackagedInstall, TheInstalledProgramFindsItsAssetsAndKeepsItsFilesInTheUserFolder)
{
    ProgramRuns runs;
    const QString prefix = runs.path(QStringLiteral("prefix"));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // Runs "cmake --install" on the build tree into a prefix inside the throwaway folder, so
    // nothing lands outside it.
    install.start(QStringLiteral(ZENTROVA_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(ZENTROVA_BUILD_TREE), QStringLiteral("--prefix"), prefix});
    // Up to two minutes for the install. A non-zero exit prints the install's merged output.
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    // The three executables and a sample of styles and translations that an install must place
    // under the prefix.
    for (const char* file : {"bin/zentrova", "bin/zentrova-standin", "bin/skedra",
                             "share/zentrova/assets/styles/app_dark.qss", "share/zentrova/assets/locales/ru_RU/app.mo"}) {
        EXPECT_TRUE(QFile::exists(prefix + u'/' + QLatin1String(file))) << file;
    }

    // The diagram icons go with the assets, and the installed tool draws
    // them from there, not from the build tree: an icon changed in the
    // installed folder shows in its output.
    const QString icons = prefix + QStringLiteral("/share/zentrova/assets/skedra-icons");
    // The message says where the icons come from when the licence file is missing.
    EXPECT_TRUE(QFile::exists(icons + QStringLiteral("/LICENSE.txt"))) << "scripts/install-deps fetches the icons";
    QFile car(icons + QStringLiteral("/car.svg"));
    // Truncate replaces the installed car icon with a path of its own. If that path shows up in
    // the tool's output, the tool read the installed folder.
    ASSERT_TRUE(car.open(QIODevice::WriteOnly | QIODevice::Truncate));
    car.write(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><path d="M1 2L3 4z"/></svg>)");
    car.close();
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without SKEDRA_ICON_DIR the tool has to locate its icons relative to where it is installed.
    environment.remove(QStringLiteral("SKEDRA_ICON_DIR"));
    tool.setProcessEnvironment(environment);
    tool.start(prefix + QStringLiteral("/bin/skedra"));
    // A one-node flowchart using the car icon goes to standard input. Closing the write channel
    // ends that input so the tool can finish.
    tool.write("flowchart TD\n    A[fa:fa-car Car]\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(15000));
    // The tool's standard error is printed if the rewritten path is not in the SVG.
    EXPECT_TRUE(tool.readAllStandardOutput().contains(R"(<path d="M1 2L3 4z")")) << tool.readAllStandardError().toStdString();

    // From here on, launches start the installed binary, and launch() removes
    // ZENTROVA_RESOURCES_DIR.
    runs.use_installed_program(prefix + QStringLiteral("/bin/zentrova"));
    auto program = runs.launch();
    ASSERT_TRUE(runs.wait_for_log(QStringLiteral("INFO - Opening login window."))) << runs.log().toStdString();
    const QString log = runs.log();
    // The installed program must report the prefix's share/zentrova as its resources folder, and
    // the installed skedra-icons folder as its icon folder.
    EXPECT_TRUE(log.contains(QStringLiteral("Resources folder | path=") + prefix + QStringLiteral("/share/zentrova")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Diagram icons | path=") + icons)) << log.toStdString();
    // Every asset the start reads is found: nothing is reported missing.
    // (No server listens here, so the start-up update check may warn.)
    for (const QString& line : log.split(u'\n')) {
        if (line.contains(QStringLiteral("WARNING")) && !line.contains(QStringLiteral("/api/app/desktop/releases/"))
            && !line.contains(QStringLiteral("Desktop update check failed"))) {
            ADD_FAILURE() << line.toStdString();
        }
    }
    const QDir user_folder(runs.home() + QStringLiteral("/.config/Zentrova"));
    // The settings file may be written some time after the login window opens, hence the 20 s
    // wait. A failure lists what the folder does hold.
    EXPECT_TRUE(QTest::qWaitFor([&] { return user_folder.exists(QStringLiteral("app_settings.json")); }, 20000))
        << user_folder.entryList().join(u' ').toStdString();
    // The settings must not be written next to the installed resources.
    EXPECT_FALSE(QFile::exists(prefix + QStringLiteral("/share/zentrova/app_settings.json")));
    ProgramRuns::stop(*program);
}

namespace {

// Runs a command line tool and gives its standard output, trimmed.
QString run_tool(const QString& program, const QStringList& arguments, int* exit_code = nullptr)
{
    QProcess tool;
    tool.start(program, arguments);
    // Waits up to 15 s, and whatever output exists by then is returned.
    tool.waitForFinished(15000);
    if (exit_code) {
        *exit_code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }
    // Trimming drops the trailing newline, so splitting the result gives no empty last entry.
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Returns the ids of visible windows titled exactly "Zentrova", one per output line. A non-zero
// exit from xdotool, which it gives when nothing matches, returns an empty list.
QStringList visible_windows(const QString& xdotool)
{
    int code = 0;
    const QString out = run_tool(xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral("^Zentrova$")},
                                 &code);
    return code == 0 && !out.isEmpty() ? out.split(u'\n') : QStringList();
}

} // namespace

// Started by CTest under xvfb-run with ZENTROVA_TRAY_TEST=1; elsewhere skipped.
TEST(TrayUnderX11, CloseHidesToTheTrayASecondLaunchShowsTheWindowAndQuitGoesInOrder)
{
    // Each is an empty string when the tool is not on PATH.
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    // Without ZENTROVA_TRAY_TEST the test is skipped before anything else is checked.
    if (qEnvironmentVariableIsEmpty("ZENTROVA_TRAY_TEST")) {
        GTEST_SKIP() << "needs an X server: run through CTest's app_tray_under_xvfb";
    }
    QString missing;
    // The test process's own platform must be xcb. Otherwise
    // QSystemTrayIcon::isSystemTrayAvailable below would not ask the X server's tray.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        missing = QStringLiteral("an X server and Qt's xcb platform are needed");
    } else if (xdotool.isEmpty() || trayer.isEmpty()) {
        missing = QStringLiteral("xdotool and trayer are needed (scripts/install-deps installs them)");
    }
    if (!missing.isEmpty()) {
        // CI has installed everything: there a missing piece must not pass
        // as a skip.
        if (!qEnvironmentVariableIsEmpty("CI")) {
            FAIL() << missing.toStdString();
        }
        GTEST_SKIP() << missing.toStdString();
    }

    QProcess tray_host;
    // trayer acts as the tray host: a 24 px panel at the top right that sizes itself to its icons.
    tray_host.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                             QStringLiteral("--height"), QStringLiteral("24")});
    ASSERT_TRUE(tray_host.waitForStarted(10000));
    // Polls until the tray host has registered, so the program sees a tray when it starts.
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000))
        << "the tray host did not come up";

    ProgramRuns runs;
    // Runs on xcb so xdotool can find, click and type into the real window.
    auto program = runs.launch({}, {}, QStringLiteral("xcb"));
    ASSERT_TRUE(runs.wait_for_log(QStringLiteral("INFO - Opening login window."))) << runs.log().toStdString();
    QStringList windows;
    // The assignment inside the condition keeps the last non-empty search result. Its last id is
    // the window that is clicked, focused and typed into later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(windows = visible_windows(xdotool)).isEmpty(); }, 20000));
    const QString window = windows.last();

    // The close button sits in the top trailing corner of the scene, inside
    // the 12 px shadow margin and the frame's 1 px inset.
    const QString shell = run_tool(xdotool, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QHash<QString, int> geometry;
    for (const QString& line : shell.split(u'\n')) {
        geometry.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
    }
    // 45 px in from the window's right edge and 45 px down from its top. For X=100, WIDTH=800,
    // Y=50, the click lands at (855, 95).
    const int x = geometry.value(QStringLiteral("X")) + geometry.value(QStringLiteral("WIDTH")) - 45;
    const int y = geometry.value(QStringLiteral("Y")) + 45;
    run_tool(xdotool, {QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                       QStringLiteral("1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return visible_windows(xdotool).isEmpty(); }, 20000))
        << "the window should hide";
    EXPECT_EQ(program->state(), QProcess::Running) << "hidden to the tray, still running";
    // The program must have found the tray host; otherwise hiding would not be via the tray.
    EXPECT_FALSE(runs.log().contains(QStringLiteral("System tray is unavailable")));

    // Like the first test's second launch, but on xcb, where the hidden window must come back.
    auto second = runs.launch({}, {}, QStringLiteral("xcb"));
    ASSERT_TRUE(ProgramRuns::wait_finished(*second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visible_windows(xdotool).isEmpty(); }, 20000))
        << "a second launch shows the window again";

    // "--sync" waits until the window has focus, so Ctrl+Q reaches the program and not another
    // window.
    run_tool(xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    run_tool(xdotool, {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(ProgramRuns::wait_finished(*program, 20000)) << runs.log().toStdString();
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    // The shutdown steps must appear in this order in the log after the quit request.
    expect_in_order(runs.log(), {QStringLiteral("Application exit requested from tray or application menu"),
                                 QStringLiteral("System tray service shut down"),
                                 QStringLiteral("Window geometries saved"),
                                 QStringLiteral("Single-instance lock released")});

    // Does nothing after a clean exit. The tray host is killed so the X server is left without it.
    ProgramRuns::stop(*program);
    tray_host.kill();
    tray_host.waitForFinished(5000);
}
