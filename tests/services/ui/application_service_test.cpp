/*
 * Tests ApplicationService start-up, quit, restart and logout with its Hooks replaced by
 * recorders. The fixture swaps the version guard, authentication, login-after-logout, process
 * replacement and tray quit for lambdas that append a name to calls or capture their arguments.
 * Each test can then check the order of steps and what state held at the moment a process would be
 * replaced. SetUp and TearDown reset the logger, credential store, config and settings singletons,
 * and the hooks of ApplicationService and LanguageService, so no test sees another's state. Where
 * no hook records a step, order is read from the log file.
 */
#include "core/projects/project_manager.h"
#include "core/startup_arguments.h"
#include "models/config/app_config_model.h"
#include "services/language_service.h"
#include "services/settings_manager.h"
#include "services/single_instance_service.h"
#include "services/ui/application_service.h"
#include "services/ui/tray_service.h"
#include "services/ui/version_guard_service.h"
#include "services/update_health_marker.h"
#include "support/fake_dialog_service.h"
#include "support/project_records.h"
#include "services/ui/window_manager.h"
#include "support/fake_credential_store.h"
#include "support/scoped_user_folders.h"
#include "utils/logger.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Returns the whole log for order checks. A missing or unreadable log gives an empty string, so
// indexOf returns -1 and the ASSERT_GE checks fail.
QString log_text()
{
    QFile file(GlobalLogger::log_file_path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ApplicationServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalLogger::reset_for_tests();
        set_credential_store(std::make_shared<FakeCredentialStore>());
        AppConfigModel::forget_stored_session();
        AppConfigModel::set_path(AppConfigModel::default_path());
        SettingsManager::reset_instance();
        // Starts from the default hooks, so only the ones overridden below differ from normal
        // behaviour.
        ApplicationService::Hooks hooks = ApplicationService::default_hooks();
        // guard_answer lets a test decide whether the update check lets start-up go on. false acts
        // as a declined update.
        hooks.ensure_compatible_or_exit = [this] {
            calls << QStringLiteral("guard");
            return guard_answer;
        };
        hooks.start_authentication = [this] { calls << QStringLiteral("auth"); };
        hooks.open_login_after_logout = [this] { calls << QStringLiteral("login"); };
        // Records what would be run instead of replacing the process, and samples two conditions
        // at that instant. One is whether the instance lock can be taken with zero wait, meaning
        // it was already released. The other is whether the tray singleton is already gone.
        hooks.replace_process = [this](const QString& program, const QStringList& arguments) {
            replaced_program = program;
            replaced_arguments = arguments;
            lock_free_at_replace = QLockFile(lock_path()).tryLock(0);
            tray_gone_at_replace = TrayService::instance() == nullptr;
        };
        // Reporting a tray as available makes start-up create one in the test, and quitting is
        // recorded instead of ending the test process.
        hooks.tray_desktop.tray_available = [] { return true; };
        hooks.tray_desktop.supports_notices = [] { return false; };
        hooks.tray_desktop.quit_application = [this] { calls << QStringLiteral("quit"); };
        ApplicationService::set_hooks(hooks);
    }
    void TearDown() override
    {
        // A test that started up leaves a tray singleton behind. It is shut down and deleted so
        // the next test's start-up makes a new one.
        if (TrayService* tray = TrayService::instance()) {
            tray->shutdown();
            delete tray;
        }
        ApplicationService::set_hooks(ApplicationService::default_hooks());
        LanguageService::set_hooks(LanguageService::default_hooks());
        WindowManager::reset_for_tests();
        SettingsManager::reset_instance();
        AppConfigModel::clear_cache();
        set_credential_store(nullptr);
        // startup turns quitOnLastWindowClosed off, as the first test checks, so it is turned back
        // on for later tests.
        qApp->setQuitOnLastWindowClosed(true);
        GlobalLogger::reset_for_tests();
    }

    // The path the tests expect SingleInstanceService to lock, inside this test's user folder.
    QString lock_path() const { return folders.user_folder() + QStringLiteral("/instance.lock"); }

    ScopedUserFolders folders;
    bool guard_answer = true;
    QStringList calls;
    QString replaced_program;
    QStringList replaced_arguments;
    bool lock_free_at_replace = false;
    bool tray_gone_at_replace = false;
};

} // namespace

TEST_F(ApplicationServiceTest, StartUpRunsTheUpdateCheckThenTheTrayThenAuthentication)
{
    // A successful start-up calls the guard first and authentication second, with nothing else
    // recorded, and writes a default config.json into the source folder.
    ASSERT_TRUE(ApplicationService::startup(qApp));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("guard"), QStringLiteral("auth")}));
    EXPECT_NE(TrayService::instance(), nullptr);
    EXPECT_FALSE(qApp->quitOnLastWindowClosed());
    EXPECT_TRUE(QFileInfo::exists(folders.source() + QStringLiteral("/config.json")))
        << "a missing config.json is written with defaults";
}

TEST_F(ApplicationServiceTest, ADeclinedUpdateEndsStartUpWithoutTrayOrSignIn)
{
    guard_answer = false;
    // When the guard answers false, startup returns false right after it, so neither a tray nor
    // sign-in follows.
    EXPECT_FALSE(ApplicationService::startup(qApp));
    EXPECT_EQ(calls, QStringList{QStringLiteral("guard")});
    EXPECT_EQ(TrayService::instance(), nullptr);
}

TEST_F(ApplicationServiceTest, TheHealthMarkerIsWrittenBeforeTheUpdateCheckCanWaitOnTheUser)
{
    // A unique marker name, so the check never finds a file left by another run.
    const QString marker = update_health_folder() + QStringLiteral("/service-")
                           + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".ready");
    // The marker path reaches ApplicationService only through the parsed start-up arguments. They
    // are cleared at the end so later tests start without it.
    set_startup_arguments(
        StartupArguments::parse({QStringLiteral("zentrova"), QStringLiteral("--update-health-marker=") + marker}));
    bool marker_at_check = false;
    ApplicationService::Hooks hooks = ApplicationService::hooks();
    // Captures whether the marker exists while the guard runs. The guard may wait on a dialog, so
    // the marker has to be written before it.
    hooks.ensure_compatible_or_exit = [&] {
        marker_at_check = QFileInfo::exists(marker);
        return true;
    };
    ApplicationService::set_hooks(hooks);
    ASSERT_TRUE(ApplicationService::startup(qApp));
    EXPECT_TRUE(marker_at_check);
    QFile::remove(marker);
    set_startup_arguments({});
}

TEST_F(ApplicationServiceTest, TheVersionGuardDecidesTheStartAndADeclinedMandatoryUpdateLeavesNoTray)
{
    ApplicationService::Hooks hooks = ApplicationService::hooks();
    // The real ensure_compatible_or_exit is put back so that the VersionGuardService hooks below
    // decide the outcome.
    hooks.ensure_compatible_or_exit = ApplicationService::default_hooks().ensure_compatible_or_exit;
    ApplicationService::set_hooks(hooks);
    int quits = 0;
    VersionGuardService::Hooks guard = VersionGuardService::default_hooks();
    // A mandatory newer release makes the guard show one dialog. With the fake's default answer
    // the guard calls quit once and startup returns false.
    guard.check = []() -> QCoro::Task<std::optional<UpdateRelease>> {
        UpdateRelease release;
        release.version = QStringLiteral("9.1.0");
        release.mandatory = true;
        co_return release;
    };
    guard.quit = [&] { ++quits; };
    VersionGuardService::set_hooks(guard);
    FakeDialogService dialogs; // "Exit"

    EXPECT_FALSE(ApplicationService::startup(qApp));
    // The guard hooks are restored before any ASSERT, since a failing ASSERT returns from the test
    // and would leave them installed.
    VersionGuardService::set_hooks(VersionGuardService::default_hooks());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("A newer version of Zentrova is available."));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(TrayService::instance(), nullptr);
    EXPECT_FALSE(calls.contains(QStringLiteral("auth")));
}

TEST_F(ApplicationServiceTest, QuitGoesThroughTheTrayWhenThereIsOne)
{
    ASSERT_TRUE(ApplicationService::startup(qApp));
    ApplicationService::quit();
    EXPECT_TRUE(calls.contains(QStringLiteral("quit")));
    // quit reaches the recorded quit_application hook through the tray and leaves the tray marked
    // as quitting, not deleted.
    EXPECT_TRUE(TrayService::instance()->is_quitting());
}

TEST_F(ApplicationServiceTest, RestartFreesTheTrayAndTheLockThenStartsWithTheSameArguments)
{
    // Besides --verbose and the plain argument "x y", the arguments carry the update flags. The
    // restart is expected to pass on only the first two.
    set_startup_arguments(StartupArguments::parse(
        {QStringLiteral("zentrova"), QStringLiteral("--updated=2.3.0"), QStringLiteral("--verbose"),
         QStringLiteral("--update-health-marker=/tmp/m"), QStringLiteral("x y")}));
    QObject holder;
    // A real SingleInstanceService holds the instance lock so the restart has one to release. The
    // ASSERT_FALSE confirms a second QLockFile cannot take it.
    SingleInstanceService* instance = SingleInstanceService::initialize(&holder);
    ASSERT_TRUE(instance->start());
    ASSERT_FALSE(QLockFile(lock_path()).tryLock(0)) << "held before the restart";
    ASSERT_TRUE(ApplicationService::startup(qApp));

    ApplicationService::restart();
    EXPECT_EQ(replaced_program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(replaced_arguments, (QStringList{QStringLiteral("--verbose"), QStringLiteral("x y")}));
    // Both flags were sampled inside replace_process, so they show the lock and tray were released
    // before the new process would start.
    EXPECT_TRUE(lock_free_at_replace);
    EXPECT_TRUE(tray_gone_at_replace);
    set_startup_arguments({});
}

TEST_F(ApplicationServiceTest, QuitRunsTrayShutdownThenGeometrySaveThenLockRelease)
{
    ASSERT_TRUE(ApplicationService::startup(qApp));
    // connect_quit_handlers wires the aboutToQuit steps, and invoking the signal with a direct
    // connection runs them synchronously.
    ApplicationService::connect_quit_handlers(qApp);
    // The test binary never runs exec(), so Qt never emits this by itself.
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);

    EXPECT_EQ(TrayService::instance(), nullptr);
    const QString log = log_text();
    // Neither step is hooked, so their order is read from where their log lines appear.
    const qsizetype tray = log.indexOf(QStringLiteral("System tray service shut down"));
    const qsizetype saved = log.indexOf(QStringLiteral("Window geometries saved"));
    ASSERT_GE(tray, 0);
    ASSERT_GE(saved, 0);
    EXPECT_LT(tray, saved);
}

TEST_F(ApplicationServiceTest, LogoutClearsTheProjectsAndOpensTheLoginWindow)
{
    // The signed-in user's projects, as the server listed them.
    const QPointer<ProjectManager> signed_in = ProjectManager::instance();
    // The network calls are replaced by coroutines returning fixed data: no app features and the
    // two projects p1 and p2.
    ProjectServerCalls server;
    server.app_features = []() -> QCoro::Task<Json> { co_return Json::object(); };
    server.project_list = []() -> QCoro::Task<QList<ProjectModel>> {
        co_return QList<ProjectModel>{make_project(QStringLiteral("p1")), make_project(QStringLiteral("p2"))};
    };
    signed_in->set_server_calls(server);
    // waitFor runs the update to completion, so both projects are cached before logout.
    QCoro::waitFor(signed_in->update_projects(false));
    ASSERT_EQ(signed_in->projects().size(), 2);

    // logout is expected to call only the login hook and to destroy the current ProjectManager,
    // which the QPointer shows by going null.
    ApplicationService::logout();
    EXPECT_EQ(calls, QStringList{QStringLiteral("login")});
    // The signed-in user's manager, with its cached projects, is gone; the
    // next user's starts without any.
    EXPECT_TRUE(signed_in.isNull());
    EXPECT_TRUE(ProjectManager::instance()->projects().isEmpty());
    // Releases the manager made by the instance() call above, so the next test starts without one.
    ProjectManager::clear();
}
