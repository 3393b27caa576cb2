/*
 * Drives AuthService::auth() against the fixture's server and store. The scenes it opens are
 * recorded instead of shown, and the agreement prompt is answered with a chosen yes or no. Each
 * test plants a saved session (or none), calls auth() or a profile request, then waits on the
 * recorded scene list. The outcome is read from that list, the server's request log, the stored
 * session and the ProjectManager instance. Forced logouts arrive after the triggering call
 * returns, so their absence is shown by a short bounded wait that must not succeed.
 */
#include "services/auth_service.h"

#include "support/signin_fixture.h"

#include "services/agreement_service.h"
#include "services/ui/authentication_setup.h"

#include <QPointer>
#include <QTest>

namespace {

// Records which scene the service opens, and answers the agreement gate.
class AuthServiceTest : public SigninTest
{
protected:
    // The base SetUp runs first so the store and server exist before authentication is installed
    // and the hooks are swapped; the previous hooks are kept for TearDown.
    void SetUp() override
    {
        SigninTest::SetUp();
        install_authentication();
        // Each callback appends a name, so tests compare the exact sequence, including a login
        // window opened twice.
        previousScenes = AuthService::set_scenes({
            .open_login_window = [this] { scenes << QStringLiteral("login"); },
            .open_chat_window = [this] { scenes << QStringLiteral("chat"); },
        });
        // Counts prompts so a restore that skipped the agreement can be told from one that asked;
        // the answer is whatever acceptAgreement holds at the moment of asking.
        previousAsker = AgreementService::set_asker([this](AgreementPrompt, QWidget*) -> QCoro::Task<bool> {
            ++agreementPrompts;
            co_return acceptAgreement;
        });
    }
    void TearDown() override
    {
        // Restored before the base TearDown, the reverse of SetUp, because the installed lambdas
        // capture this fixture and must not outlive it.
        AuthService::set_scenes(previousScenes);
        AgreementService::set_asker(previousAsker);
        SigninTest::TearDown();
    }

    // A session saved by an earlier run, as the next start finds it.
    void saveSession(const QString& session)
    {
        // Writes the id straight into the store, then drops the config's remembered session and
        // cache so the next load reads it the way a fresh start would.
        store->entries.insert(QStringLiteral("session_id"), session);
        AppConfigModel::forget_stored_session();
        AppConfigModel::clear_cache();
    }

    // An account that accepted the agreement already.
    QString knownSession(const QString& email = QStringLiteral("ada@example.com"))
    {
        // Accepting the agreement for this email here is what keeps agreementPrompts at 0 in
        // restore tests.
        const QString session = server.createSession(email);
        acceptAgreementFor(email);
        return session;
    }

    // Whether `happened` comes true within a bounded while: for showing that
    // something (a second logout, a request) does not follow.
    static bool comesSoon(const std::function<bool()>& happened)
    {
        // Processes events for at most 300 ms; tests expect false from it, meaning nothing
        // happened in that window.
        return QTest::qWaitFor(happened, 300);
    }

    // The 10 s limit is for events that must happen; the check is at least count, so extra scenes
    // are caught by the EXPECT_EQ that follows.
    bool waitForScenes(int count) { return QTest::qWaitFor([&] { return scenes.size() >= count; }, 10000); }

    AuthService::Scenes previousScenes;
    AgreementService::Asker previousAsker;
    // Names appended by the scene callbacks in call order; table-driven tests clear it between
    // cases.
    QStringList scenes;
    int agreementPrompts = 0;
    // Defaults to accepting the agreement.
    bool acceptAgreement = true;
};

} // namespace

TEST_F(AuthServiceTest, WithoutSavedSessionTheLoginWindowOpensAtOnceWithoutServerCalls)
{
    // With nothing saved, the login scene is recorded before auth() returns, and no request
    // reaches the server within the short wait.
    AuthService::auth();
    EXPECT_EQ(scenes, QStringList{"login"});
    EXPECT_FALSE(comesSoon([&] { return !server.requests().isEmpty(); }));
}

TEST_F(AuthServiceTest, SavedSessionIsRestoredOnTheNextLoopTurn)
{
    const QString session = knownSession();
    saveSession(session);
    // Clearing after knownSession leaves only the restore's own requests, so exactly one profile
    // call is expected.
    server.clearRequests();

    AuthService::auth();
    EXPECT_TRUE(scenes.isEmpty()) << "the restore waits for the event loop";
    ASSERT_TRUE(waitForScenes(1));

    EXPECT_EQ(scenes, QStringList{"chat"});
    EXPECT_EQ(agreementPrompts, 0);
    const auto profileCalls = server.requestsTo(QStringLiteral("user/profile/"));
    ASSERT_EQ(profileCalls.size(), 1);
    // The saved id is sent as the session_id cookie of the profile call.
    EXPECT_EQ(profileCalls[0].cookies.value(QStringLiteral("session_id")), session);
    // A successful restore also loads feature flags and leaves the stored session as it was.
    EXPECT_TRUE(ProjectManager::instance()->app_features_loaded());
    EXPECT_TRUE(ProjectManager::instance()->app_feature_enabled(QStringLiteral("focus")));
    EXPECT_EQ(storedSession(), session);
}

TEST_F(AuthServiceTest, RestoreAsksForTheAgreementWhenTheServerRequiresIt)
{
    struct Case {
        const char* name;
        bool accept;
        QStringList scenes;
    };
    // Declining opens login, yet the stored-session check shows the saved session is kept, unlike
    // a rejected one.
    const Case cases[] = {
        {"accepted", true, {"chat"}},
        {"declined keeps the session for the next start", false, {"login"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        scenes.clear();
        agreementPrompts = 0;
        acceptAgreement = item.accept;
        // The account is created without acceptAgreementFor, so the server asks for the agreement;
        // the email differs per case, so each case prompts once.
        const QString session = server.createSession(QStringLiteral("new-%1@example.com").arg(item.accept));
        saveSession(session);

        AuthService::auth();
        ASSERT_TRUE(waitForScenes(1));
        EXPECT_EQ(scenes, item.scenes);
        EXPECT_EQ(agreementPrompts, 1);
        EXPECT_EQ(storedSession(), session);
    }
}

TEST_F(AuthServiceTest, RejectedSessionIsClearedAndTheForcedLogoutFollowsOnce)
{
    // An id the server never issued, so the profile call is rejected.
    saveSession(QStringLiteral("stale-session"));
    QPointer<ProjectManager> manager = ProjectManager::instance();

    AuthService::auth();
    ASSERT_TRUE(waitForScenes(1));
    EXPECT_EQ(scenes, QStringList{"login"});
    // The rejected id is removed in all three places: the store, the loaded config and the API
    // client.
    EXPECT_EQ(storedSession(), "");
    EXPECT_TRUE(AppConfigModel::load()->session_id.isEmpty());
    EXPECT_EQ(ApiClient::instance().session_id(), std::nullopt);

    // The rejected profile call also asked for the forced logout, which
    // replaces the login window with a fresh one and drops the projects.
    ASSERT_TRUE(waitForScenes(2));
    EXPECT_EQ(scenes, (QStringList{"login", "login"}));
    // QPointer turns null once the logout has deleted the ProjectManager instance.
    EXPECT_TRUE(manager.isNull());

    // Later rejections in this process only fail.
    EXPECT_THROW(run(profile()), AuthenticationRequiredError);
    // The 300 ms window shows that no third login scene follows this later rejection.
    EXPECT_FALSE(comesSoon([&] { return scenes.size() > 2; }));
}

TEST_F(AuthServiceTest, UnreachableServerKeepsTheSessionAndOpensLogin)
{
    const QString session = knownSession();
    saveSession(session);
    // Drop makes the profile request fail without a server answer, which is handled unlike a
    // rejection: the session stays saved and no logout follows.
    server.setFault(QStringLiteral("user/profile/"), {.kind = StandinServer::Fault::Kind::Drop, .body = {}});

    AuthService::auth();
    ASSERT_TRUE(waitForScenes(1));
    EXPECT_EQ(scenes, QStringList{"login"});
    EXPECT_EQ(storedSession(), session);
    EXPECT_FALSE(comesSoon([&] { return scenes.size() > 1; })) << "no forced logout for a lost connection";
}

TEST_F(AuthServiceTest, FailedFeatureFlagLoadStillOpensTheChat)
{
    saveSession(knownSession());
    // A 500 from features/ does not block the chat: flags still count as loaded, with focus off.
    server.setFault(QStringLiteral("features/"), {.kind = StandinServer::Fault::Kind::Status, .status = 500, .body = {}});

    AuthService::auth();
    ASSERT_TRUE(waitForScenes(1));
    EXPECT_EQ(scenes, QStringList{"chat"});
    EXPECT_TRUE(ProjectManager::instance()->app_features_loaded());
    EXPECT_FALSE(ProjectManager::instance()->app_feature_enabled(QStringLiteral("focus")));
}

TEST_F(AuthServiceTest, RejectionDuringUseLogsOutOnce)
{
    struct Case {
        const char* name;
        StandinServer::Fault fault;
    };
    // Both a 401 and a 200 whose body carries the AUTHENTICATION_REQUIRED code count as
    // rejections.
    const Case cases[] = {
        {"401", {.kind = StandinServer::Fault::Kind::Status, .status = 401, .body = R"({"detail":"expired"})"}},
        {"structured AUTHENTICATION_REQUIRED",
         {.kind = StandinServer::Fault::Kind::Status,
          .status = 200,
          .body = R"({"detail":{"code":"AUTHENTICATION_REQUIRED","message":"Sign in again"}})"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Each case starts from a new async client and an empty scene list, so counts start from
        // zero.
        ApiClient::instance().reset_async_client();
        scenes.clear();
        const QString session = knownSession();
        saveSession(session);
        // Setting the id on the client directly makes profile() authenticated without going
        // through auth().
        ApiClient::instance().set_session_id(session);
        QPointer<ProjectManager> manager = ProjectManager::instance();
        server.setFault(QStringLiteral("user/profile/"), item.fault);

        // The rejection surfaces as AuthenticationRequiredError from run(); the login scene comes
        // afterwards, hence the wait.
        EXPECT_THROW(run(profile()), AuthenticationRequiredError);
        ASSERT_TRUE(waitForScenes(1));
        EXPECT_EQ(scenes, QStringList{"login"});
        EXPECT_TRUE(manager.isNull());
        EXPECT_EQ(storedSession(), session) << "a forced logout keeps the saved session";

        EXPECT_THROW(run(profile()), AuthenticationRequiredError);
        EXPECT_FALSE(comesSoon([&] { return scenes.size() > 1; }));
        // Cleared so the next case's knownSession and saved session run against a normal server.
        server.clearFaults();
    }
}
