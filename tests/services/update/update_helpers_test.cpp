/*
 * Runs the update helper scripts for real under /bin/sh and checks what they leave behind.
 * LinuxHelperRun builds a small installation in a temporary folder: an old AppImage script, an old
 * program played by `sleep 120`, and a staged new build that records its pid and arguments.
 * run_helper starts linux_helper_script with given limits and waits for the helper's start line in
 * its log before killing the old program. The tests then check the exit code, the target file, any
 * backup or failed copy, and the log. Other tests launch the detached helper, stage an AppImage
 * copy found through APPIMAGE, and parse the macOS script and find an app bundle.
 */
#include "services/update/update_helpers.h"
#include "services/update/update_manifest.h"
#include "support/scoped_user_folders.h"
#include "update_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

// Generous waits for script work, kept well above the helper limits the tests pass.
constexpr int kHelperTimeoutMs = 30000;

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Truncates and writes path, adding owner execute unless executable is false; a failed ASSERT here
// only returns from write, not from the test.
void write(const QString& path, const QByteArray& text, bool executable = true)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    if (executable) {
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
}

// kill with signal 0 fails when no such process exists, which counts as gone.
bool process_gone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0) {
        return true;
    }
    // An unreaped child counts as gone.
    return read(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z ");
}

// A fake installation: the "old" AppImage, the new build staged beside it in
// one of three moods, and the marker and log the helper uses.
class LinuxHelperRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The target is the installed AppImage the helper replaces, and staged is the hidden new
        // build beside it.
        target = dir.filePath(QStringLiteral("Zentrova.AppImage"));
        staged = dir.filePath(QStringLiteral(".Zentrova.AppImage.9.1.0.1.new"));
        // The health folder must exist before the new build can write its marker there.
        marker = dir.filePath(QStringLiteral("health/9.1.0-1-abc.ready"));
        log = dir.filePath(QStringLiteral("update-helper.log"));
        QDir(dir.path()).mkpath(QStringLiteral("health"));
        // Each run of the old build appends "old " plus its arguments to old-runs, so a relaunch
        // without arguments reads "old" once trimmed.
        old_build = "#!/bin/sh\necho \"old $*\" >> '" + QFile::encodeName(dir.filePath("old-runs")) + "'\n";
        write(target, old_build);
        // The "old" program: a process the helper must wait for.
        old_process.start(QStringLiteral("sleep"), {QStringLiteral("120")});
        ASSERT_TRUE(old_process.waitForStarted());
    }
    void TearDown() override
    {
        // Kills the old program in case a test ended before run_helper did so.
        old_process.kill();
        old_process.waitForFinished();
        const QByteArray pid = read(dir.filePath(QStringLiteral("new.pid"))).trimmed();
        // Kills any new build still running, using the pid it wrote to new.pid.
        if (pid != "<missing>") {
            ::kill(pid.toInt(), SIGKILL);
        }
    }

    // The new build: writes its arguments and pid, then `then`.
    void stage(const QByteArray& then)
    {
        // new.pid and new-args are written before `then` runs, so they exist even when the build
        // then crashes or hangs.
        write(staged, "#!/bin/sh\necho $$ > '" + QFile::encodeName(dir.filePath("new.pid")) + "'\necho \"$*\" > '"
                          + QFile::encodeName(dir.filePath("new-args")) + "'\n" + then + "\n");
    }

    // Runs the helper script to its end with short waits; its exit code.
    int run_helper(const HelperLimits& limits)
    {
        script = dir.filePath(QStringLiteral("helper.sh"));
        write(script, linux_helper_script(limits).toUtf8());
        QProcess helper;
        // The helper's arguments, in order: old pid, staged path, target, version, marker path and
        // log path.
        helper.start(QStringLiteral("/bin/sh"), {script, QString::number(old_process.processId()), staged, target,
                                                 QStringLiteral("9.1.0"), marker, log});
        EXPECT_TRUE(helper.waitForStarted());
        // It waits for the old program, then goes on once that has ended.
        EXPECT_TRUE(QTest::qWaitFor([&] { return read(log).contains("Linux update helper started for 9.1.0"); },
                                    kHelperTimeoutMs));
        // Nothing may be moved while the old program is still running.
        EXPECT_TRUE(QFileInfo::exists(staged));
        old_process.kill();
        EXPECT_TRUE(helper.waitForFinished(kHelperTimeoutMs));
        // Returns -1 when the helper did not exit normally, so a crash cannot pass as an exit
        // code.
        return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
    }

    QTemporaryDir dir;
    QProcess old_process;
    QByteArray old_build;
    QString target, staged, marker, log, script;
};

// Scans the arguments for --update-health-marker=<path> and writes "ready" there; for example
// --update-health-marker=/t/health/x.ready sets m to /t/health/x.ready.
const QByteArray kWriteMarker
    = "for a; do case \"$a\" in --update-health-marker=*) m=\"${a#--update-health-marker=}\";; esac; done\n"
      "printf 'ready\\n' > \"$m\"";

} // namespace

TEST_F(LinuxHelperRun, AHealthyNewBuildStaysAndTheBackupGoes)
{
    // Writes the marker and then keeps running, as a healthy start would.
    stage(kWriteMarker + "\nexec sleep 120");
    EXPECT_EQ(run_helper({5, 20}), 0);
    // The target now holds the staged script, which mentions new-args.
    EXPECT_TRUE(read(target).contains("new-args"));
    EXPECT_TRUE(QFileInfo(target).permissions().testFlag(QFileDevice::ExeOther));
    // The new build is started with --updated and the marker path, nothing else.
    EXPECT_EQ(read(dir.filePath("new-args")).trimmed(),
              "--updated=9.1.0 --update-health-marker=" + QFile::encodeName(marker));
    // The marker, the backup named after the old pid, the staged file and the helper script are
    // all gone after success.
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".update-backup-%1").arg(old_process.processId())));
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_FALSE(QFileInfo::exists(script)) << "the helper deletes itself";
    const QByteArray text = read(log);
    EXPECT_TRUE(text.contains("Zentrova 9.1.0 started successfully")) << text.constData();
    EXPECT_TRUE(text.contains("Update helper finished with exit code 0")) << text.constData();
    // The old build is not relaunched after a healthy update.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("old-runs")));
}

TEST_F(LinuxHelperRun, ACrashingNewBuildIsRolledBackAndTheOldOneStartedAgain)
{
    // Exits at once without writing a marker.
    stage("exit 3");
    // Exit code 21 follows a rollback.
    EXPECT_EQ(run_helper({5, 20}), 21);
    // The old build is back in place, with no failed copy or backup left.
    EXPECT_EQ(read(target), old_build);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".update-failed-%1").arg(old_process.processId())));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".update-backup-%1").arg(old_process.processId())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return read(dir.filePath("old-runs")).startsWith("old"); }, kHelperTimeoutMs));
    // The old build is relaunched without any update arguments.
    EXPECT_EQ(read(dir.filePath("old-runs")).trimmed(), QByteArray("old")) << "restarted without update arguments";
    const QByteArray text = read(log);
    EXPECT_TRUE(text.contains("Zentrova 9.1.0 did not report a healthy startup; rolling back")) << text.constData();
    EXPECT_TRUE(text.contains("Previous Zentrova AppImage restored and relaunched")) << text.constData();
}

TEST_F(LinuxHelperRun, ANewBuildThatHangsIsEndedAfterTheHealthWaitAndRolledBack)
{
    // Never writes a marker and never exits by itself.
    stage("exec sleep 120");
    EXPECT_EQ(run_helper({5, 2}), 21);
    EXPECT_EQ(read(target), old_build);
    const qint64 hung = read(dir.filePath("new.pid")).trimmed().toLongLong();
    ASSERT_GT(hung, 0);
    // The hung build must be ended by the helper; a zombie left for its parent to reap counts as
    // ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return process_gone(hung); }, kHelperTimeoutMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir.filePath("old-runs")); }, kHelperTimeoutMs));
}

TEST_F(LinuxHelperRun, AMarkerWrittenLateIsTooLate)
{
    // The new build's own update dialog held it past the wait: the helper
    // only trusts a marker that arrives in time.
    stage("sleep 4\n" + kWriteMarker);
    EXPECT_EQ(run_helper({5, 1}), 21);
    EXPECT_EQ(read(target), old_build);
}

TEST(LinuxHelperLaunch, TheDetachedHelperGivesUpOnAnOldProcessThatDoesNotEnd)
{
    ScopedUserFolders folders;
    QTemporaryDir dir;
    const QString current = dir.filePath(QStringLiteral("Zentrova.AppImage"));
    const QString staged = dir.filePath(QStringLiteral("staged"));
    write(current, "#!/bin/sh\n");
    write(staged, "#!/bin/sh\n");
    set_helper_limits_for_tests({1, 1});
    // This test process plays the old program and never ends in time.
    const qint64 pid = launch_linux_appimage_helper(current, staged, QStringLiteral("9.1.0 beta"));
    set_helper_limits_for_tests({});
    int status = 0;
    ASSERT_EQ(::waitpid(pid_t(pid), &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 10 follows the timeout while waiting for the old process.
    EXPECT_EQ(WEXITSTATUS(status), 10);
    const QByteArray text = read(update_helper_log_path());
    EXPECT_TRUE(text.contains("Linux update helper started for 9.1.0 beta")) << text.constData();
    EXPECT_TRUE(text.contains(QStringLiteral("Timed out waiting for process %1 to exit")
                                  .arg(QCoreApplication::applicationPid())
                                  .toUtf8()));
    // The current AppImage is left untouched after the timeout.
    EXPECT_EQ(read(current), QByteArray("#!/bin/sh\n"));
    const QDir helpers(update_temp_folder(QStringLiteral("update-helpers")));
    // The helper script named after this pid is removed from the helpers folder.
    EXPECT_TRUE(helpers.entryList({QStringLiteral("linux-%1-*").arg(QCoreApplication::applicationPid())}, QDir::Files)
                    .isEmpty());
    // The helpers folder may grant no permission to group or others.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(helpers.path()).permissions() & others, QFileDevice::Permissions())
        << "helpers live in an owner-only folder";
}

TEST(LinuxStaging, TheCopyIsVerifiedSyncedAndTakesTheStagedName)
{
    QTemporaryDir dir;
    const QString current = dir.filePath(QStringLiteral("Zentrova.AppImage"));
    const QString download = dir.filePath(QStringLiteral("download"));
    write(current, "old");
    // 3 MiB plus 17 bytes, written without execute permission; the staged copy must gain owner
    // execute.
    const QByteArray bytes(3 * 1024 * 1024 + 17, 'z');
    write(download, bytes, false);
    // The spaces around the path must be trimmed before it is looked up.
    qputenv("APPIMAGE", (QStringLiteral("  ") + current + QStringLiteral("  ")).toUtf8());

    // The version is cleaned for the name ("9.1/rc 1" becomes "9.1_rc_1") and an upper-case
    // checksum is accepted.
    const auto [found, staged] = stage_linux_appimage(download, QStringLiteral("9.1/rc 1"), bytes.size(), sha256_hex(bytes).toUpper());
    EXPECT_EQ(found, QFileInfo(current).canonicalFilePath());
    EXPECT_EQ(QFileInfo(staged).fileName(),
              QStringLiteral(".Zentrova.AppImage.9.1_rc_1.%1.new").arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(read(staged), bytes);
    EXPECT_TRUE(QFileInfo(staged).permissions().testFlag(QFileDevice::ExeOwner));
    QFile::remove(staged);

    struct Case {
        const char* name;
        QByteArray appimage;
        qint64 size;
        QString sha256;
        QString error;
    };
    const Case cases[] = {
        {"not an AppImage run", "  ", bytes.size(), sha256_hex(bytes),
         "Automatic Linux update requires an AppImage installation"},
        {"missing", QFile::encodeName(dir.filePath("gone.AppImage")), bytes.size(), sha256_hex(bytes),
         "The current AppImage cannot be found"},
        {"a folder", QFile::encodeName(dir.path()), bytes.size(), sha256_hex(bytes),
         "The current AppImage cannot be found"},
        {"size", QFile::encodeName(current), bytes.size() + 1, sha256_hex(bytes), "The staged AppImage size is invalid"},
        {"checksum", QFile::encodeName(current), bytes.size(), sha256_hex("x"), "The staged AppImage checksum is invalid"},
    };
    for (const Case& c : cases) {
        qputenv("APPIMAGE", c.appimage);
        try {
            stage_linux_appimage(download, QStringLiteral("9.1.0"), c.size, c.sha256);
            ADD_FAILURE() << c.name << ": staged";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), c.error) << c.name;
        }
        // After any failure no hidden staged file may remain; QDir::Hidden is needed because the
        // staged name begins with a dot.
        const QStringList leftovers = QDir(dir.path()).entryList({QStringLiteral(".Zentrova*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(leftovers.isEmpty()) << c.name << ": " << leftovers.join(u',').toStdString();
    }
    // Unsets APPIMAGE so later tests do not see the last case's value.
    qunsetenv("APPIMAGE");
}

TEST(MacHelper, TheScriptParsesAndTheBundleIsFoundFromItsExecutable)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("macos.sh"));
    write(script, macos_helper_script().toUtf8());
    QProcess shell;
    // sh -n only parses the script without running any of it.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-n"), script});
    ASSERT_TRUE(shell.waitForFinished());
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().constData();
    const QString text = macos_helper_script();
    EXPECT_TRUE(text.endsWith(QStringLiteral("exit 51\n")));
    // The script ends with exit 51, its @EXIT_WAIT@ placeholder has been replaced, and every
    // listed exit code appears in it.
    EXPECT_FALSE(text.contains(QStringLiteral("@EXIT_WAIT@")));
    for (const QString& code : {"exit 30", "exit 31", "exit 35", "exit 37", "exit 42", "exit 50"}) {
        EXPECT_TRUE(text.contains(code)) << code.toStdString();
    }

    QDir(dir.path()).mkpath(QStringLiteral("Apps/Zentrova.APP/Contents/MacOS"));
    QDir(dir.path()).mkpath(QStringLiteral("Apps/Loose.app"));
    const QString executable = dir.filePath(QStringLiteral("Apps/Zentrova.APP/Contents/MacOS/Zentrova"));
    write(executable, "#!/bin/sh\n");
    // The bundle is found from an executable in Contents/MacOS, and its upper-case ".APP" suffix
    // is still accepted.
    EXPECT_EQ(current_macos_app_bundle(executable), QFileInfo(dir.filePath("Apps/Zentrova.APP")).canonicalFilePath());
    write(dir.filePath(QStringLiteral("Apps/Loose.app/run")), "#!/bin/sh\n");
    // An executable that sits directly in a .app folder, not in Contents/MacOS, is refused.
    EXPECT_THROW(current_macos_app_bundle(dir.filePath(QStringLiteral("Apps/Loose.app/run"))), std::runtime_error);
}
