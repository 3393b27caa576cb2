/*
 * Tests SingleInstanceService both in this process and by running this test binary again as a
 * second launch. launch() starts the binary filtered to SingleInstanceChild.Run and passes mode,
 * lock path and server name through the environment; the child starts a service and reports the
 * outcome as its exit code and a line on standard output. Each fixture has its own temporary lock
 * folder and random server name, so tests never meet each other's instances. Other tests cover
 * lock failures, the server socket's permissions, shutdown, the process-wide instance and server
 * names derived from folders.
 */
#include "services/single_instance_service.h"
#include "support/scoped_user_folders.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The test binary re-invoked as another launch of the program: the child test
// reads what to do from the environment.
const char* kChildMode = "ZENTROVA_INSTANCE_CHILD";
const char* kChildLock = "ZENTROVA_INSTANCE_LOCK";
const char* kChildServer = "ZENTROVA_INSTANCE_SERVER";

// Distinct codes let the parent read the child's outcome: 0 secondary, 10 primary, 3 lock error.
constexpr int kExitSecondary = 0;
constexpr int kExitPrimary = 10;
constexpr int kExitLockError = 3;

QString unique_server_name()
{
    // Id128 gives 32 hex digits without braces or dashes; the first 12 make a short name unlikely
    // to clash with another run.
    return QStringLiteral("zentrova-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QString lock_path() const { return dir_.filePath(QStringLiteral("instance.lock")); }

    // Starts a launch of the program as another process; `mode` is "launch"
    // (start and exit) or "hold" (start and keep running until killed).
    std::unique_ptr<QProcess> launch(const char* mode, const QString& lock = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildMode), QString::fromLatin1(mode));
        // An empty lock argument means the fixture's own lock path.
        env.insert(QString::fromLatin1(kChildLock), lock.isEmpty() ? lock_path() : lock);
        env.insert(QString::fromLatin1(kChildServer), server_name_);
        process->setProcessEnvironment(env);
        // Reruns the current test binary with only the child test selected.
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=SingleInstanceChild.Run")});
        // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    static bool finish(QProcess& process)
    {
        // Polls while processing events, for at most 30 seconds.
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000);
    }

    QTemporaryDir dir_;
    QString server_name_ = unique_server_name();
};

} // namespace

// Runs only inside a child process started by the tests below.
TEST(SingleInstanceChild, Run)
{
    // In a normal test run the variable is unset and this test skips.
    const QByteArray mode = qgetenv(kChildMode);
    if (mode.isEmpty()) {
        GTEST_SKIP() << "only run as a child launch";
    }
    SingleInstanceService service(nullptr, qEnvironmentVariable(kChildLock),
                                  qEnvironmentVariable(kChildServer));
    // start returning true means this launch became the primary; a lock error is mapped to its own
    // code.
    int code = kExitSecondary;
    try {
        code = service.start() ? kExitPrimary : kExitSecondary;
    } catch (const InstanceLockError&) {
        code = kExitLockError;
    }
    // GoogleTest writes its own lines to standard output too.
    std::printf("instance=%s\n", code == kExitPrimary ? "primary" : "secondary");
    std::fflush(stdout);
    // In hold mode the primary keeps its lock and server for up to 10 minutes, until the parent
    // kills it.
    if (mode == "hold" && code == kExitPrimary) {
        QTest::qWaitFor([] { return false; }, 600000);
    }
    // _Exit ends the process at once, skipping destructors and atexit handlers, so the exit code
    // is the one chosen above and not GoogleTest's result.
    std::_Exit(code);
}

TEST_F(SingleInstanceTest, SecondLaunchAsksThePrimaryForItsWindowAndExitsZero)
{
    SingleInstanceService primary(nullptr, lock_path(), server_name_);
    int activations = 0;
    // The second launch should connect and ask for activation, which arrives here as the signal.
    QObject::connect(&primary, &SingleInstanceService::activation_requested, [&] { ++activations; });
    ASSERT_TRUE(primary.start());
    ASSERT_TRUE(primary.owns_instance());

    auto second = launch("launch");
    ASSERT_TRUE(finish(*second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), kExitSecondary);
    // The request is handled on this process's event loop, so the count is waited for rather than
    // read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));
    EXPECT_TRUE(primary.owns_instance());
}

TEST_F(SingleInstanceTest, SecondLaunchExitsZeroWhenTheOwnerDoesNotAnswer)
{
    // The lock is held but nobody listens, as with an owner that hangs.
    QLockFile held(lock_path());
    // tryLock(0) returns without waiting; the lock is taken here with no server behind it.
    ASSERT_TRUE(held.tryLock(0));

    auto second = launch("launch");
    ASSERT_TRUE(finish(*second));
    EXPECT_EQ(second->exitCode(), kExitSecondary);
    EXPECT_TRUE(second->readAllStandardOutput().contains("instance=secondary"));
}

TEST_F(SingleInstanceTest, LockLeftByACrashedOwnerIsTakenOver)
{
    // The child becomes primary and is then killed, leaving its lock file and socket behind for
    // the next start to take over.
    auto crashed = launch("hold");
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += crashed->readAllStandardOutput();
            return output.contains("instance=primary");
        },
        30000));
    ASSERT_TRUE(QFileInfo::exists(lock_path()));
    crashed->kill();
    ASSERT_TRUE(finish(*crashed));
    ASSERT_TRUE(QFileInfo::exists(lock_path())) << "a killed owner leaves its lock behind";

    SingleInstanceService next(nullptr, lock_path(), server_name_);
    EXPECT_TRUE(next.start());
    EXPECT_NE(next.server(), nullptr) << "the crashed owner's socket is replaced";
}

TEST_F(SingleInstanceTest, LockThatCannotBeCreatedIsReportedAndStopsTheStart)
{
    ScopedUserFolders folders;
    // The log is reset so the check below reads a log written by this test.
    GlobalLogger::reset_for_tests();
    // A regular file where the lock's folder should be fails even for root.
    const QString blocker = dir_.filePath(QStringLiteral("not-a-folder"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    SingleInstanceService service(nullptr, blocker + QStringLiteral("/instance.lock"), server_name_);

    // The failure must show both on standard error and in the log file.
    testing::internal::CaptureStderr();
    EXPECT_THROW(service.start(), InstanceLockError);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot create the single-instance lock"), std::string::npos) << err;
    EXPECT_FALSE(service.owns_instance());

    QFile log(GlobalLogger::log_file_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_TRUE(log.readAll().contains("Cannot create the single-instance lock"));
    GlobalLogger::reset_for_tests();
}

TEST_F(SingleInstanceTest, LockFailureMakesTheLaunchExitNonZero)
{
    const QString blocker = dir_.filePath(QStringLiteral("not-a-folder"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The child turns InstanceLockError into exit code 3 and its error text reaches standard
    // error.
    auto launch_process = launch("launch", blocker + QStringLiteral("/instance.lock"));
    ASSERT_TRUE(finish(*launch_process));
    EXPECT_EQ(launch_process->exitCode(), kExitLockError);
    EXPECT_TRUE(launch_process->readAllStandardError().contains("Cannot create the single-instance lock"));
}

TEST_F(SingleInstanceTest, ServerAcceptsOnlyTheSameUser)
{
    SingleInstanceService primary(nullptr, lock_path(), server_name_);
    ASSERT_TRUE(primary.start());
    ASSERT_NE(primary.server(), nullptr);
    // UserAccessOption restricts the socket to its user; the file must grant neither group nor
    // others read or write.
    EXPECT_EQ(primary.server()->socketOptions(), QLocalServer::UserAccessOption);
    const QFileInfo socket(primary.server()->fullServerName());
    ASSERT_TRUE(socket.exists());
    EXPECT_FALSE(socket.permissions() & (QFileDevice::WriteOther | QFileDevice::WriteGroup |
                                         QFileDevice::ReadOther | QFileDevice::ReadGroup));
}

TEST_F(SingleInstanceTest, ShutdownReleasesTheLockAndIsSafeTwice)
{
    SingleInstanceService first(nullptr, lock_path(), server_name_);
    ASSERT_TRUE(first.start());
    first.shutdown();
    // A second shutdown after the first must neither throw nor change the result.
    first.shutdown();
    EXPECT_FALSE(first.owns_instance());
    EXPECT_EQ(first.server(), nullptr);

    // The released lock lets another service become primary.
    SingleInstanceService next(nullptr, lock_path(), server_name_);
    EXPECT_TRUE(next.start());
}

TEST_F(SingleInstanceTest, ProcessWideInstanceIsForgottenAtShutdown)
{
    QObject owner;
    // A second initialize returns the same object, and shutdown clears what instance() returns.
    SingleInstanceService* service = SingleInstanceService::initialize(&owner);
    EXPECT_EQ(SingleInstanceService::initialize(&owner), service);
    EXPECT_EQ(SingleInstanceService::instance(), service);
    service->shutdown();
    EXPECT_EQ(SingleInstanceService::instance(), nullptr);
}

TEST(SingleInstanceServerName, FollowsTheCaseFoldedFolder)
{
    struct Case {
        const char* folder;
        const char* expected;
    };
    // Both spellings must give the same literal name, since "ß" case-folds to "ss".
    const Case cases[] = {
        {"/home/STRASSE/Zentrova", "zentrova-4c18ef0b578a193f"},
        // Full case folding: "ß" folds to "ss", so both spellings share a name.
        {"/home/straße/zentrova", "zentrova-4c18ef0b578a193f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SingleInstanceService::server_name_for_folder(QString::fromUtf8(c.folder)),
                  QString::fromLatin1(c.expected))
            << c.folder;
    }
    // Folders that differ only in a user part must give different names.
    EXPECT_NE(SingleInstanceService::server_name_for_folder(QStringLiteral("/home/a/Zentrova")),
              SingleInstanceService::server_name_for_folder(QStringLiteral("/home/b/Zentrova")));

    ScopedUserFolders folders;
    // The default name is the prefix followed by 16 lowercase hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^zentrova-[0-9a-f]{16}$"))
                    .match(SingleInstanceService::default_server_name())
                    .hasMatch());
}
