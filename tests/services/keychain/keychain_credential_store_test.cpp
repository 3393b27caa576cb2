// Runs against a real Secret Service: the one of the test session when the
// test script provides it (ZENTROVA_TEST_SECRET_SERVICE=1), else a private
// D-Bus session with its own gnome-keyring, started and ended here.
#include "models/config/app_config_model.h"
#include "services/keychain_credential_store.h"
#include "support/scoped_user_folders.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Service name passed to every store in this file; the probe, the round trip and the session test
// all read and write under it.
const QString kTestService = QStringLiteral("Zentrova-test");

// Before any test touches D-Bus: a store on a bus that does not exist.
TEST(KeychainWithoutStore, SessionStaysInMemory)
{
    // Keeps the caller's value, null when unset, so it can be put back exactly after the store is
    // pointed at a socket path with no bus behind it.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zentrova-test-bus");
    // Both calls must report Unavailable rather than another status; EXPECT does not abort the
    // test, so the restore below still runs when one of them fails.
    KeychainCredentialStore store(kTestService, 10000);
    EXPECT_EQ(store.read(QStringLiteral("session_id")).status, CredentialStore::Status::Unavailable);
    EXPECT_EQ(store.write(QStringLiteral("session_id"), QStringLiteral("s")), CredentialStore::Status::Unavailable);
    // isNull tells an unset variable from one set to empty; putting back an empty value would
    // leave a variable that was not there before.
    if (saved.isNull()) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    }
}

// Suite-level setup builds the bus and keyring once for every KeychainTest test; per-test SetUp
// either skips or waits until the Secret Service answers.
class KeychainTest : public ::testing::Test {
protected:
    // With the script's variable set, nothing is started and the session's own Secret Service is
    // used; otherwise any failing step records skip_reason_ and returns, so every test skips
    // instead of failing, and processes already started are still stopped by TearDownTestSuite.
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariable("ZENTROVA_TEST_SECRET_SERVICE") == QStringLiteral("1")) {
            return;
        }
        // findExecutable searches PATH and returns an empty string when the program is absent.
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (dbus.isEmpty() || keyring.isEmpty()) {
            skip_reason_ = "dbus-daemon or gnome-keyring-daemon is not installed";
            return;
        }
        // Kept on the heap in a static so it lives for the whole suite; deleting it in
        // TearDownTestSuite removes the config, password and keyring files under it.
        scratch_ = new QTemporaryDir();
        // A bus without service activation: asking it for the Secret Service
        // before our daemon has registered must fail rather than start
        // another daemon (without our password or folders).
        QFile config(scratch_->filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) {
            skip_reason_ = "cannot write the bus configuration";
            return;
        }
        // The bus listens on a socket in the scratch folder, uses EXTERNAL authentication and
        // allows any send, receive and name ownership; the config lists no service folders, which
        // is what leaves activation off.
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=" + scratch_->path().toUtf8()
                     + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                       "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        bus_ = new QProcess();
        // --nofork keeps the daemon as this QProcess so terminate reaches it; --print-address=1
        // writes the address to standard output, which waitForReadyRead and readLine then read.
        bus_->start(dbus, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
        if (!bus_->waitForReadyRead(10000)) {
            skip_reason_ = "private D-Bus session did not start";
            return;
        }
        // The first output line is the bus address; trimmed drops its newline, and exporting it
        // here makes every store created later in this process use the private bus.
        const QByteArray address = bus_->readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        // The keyring gets the private bus address and has its home, runtime, data and config
        // folders all set to the scratch folder, so its files are created there and not in the
        // user's folders.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            environment.insert(QString::fromLatin1(name), scratch_->path());
        }
        // The password must be there when the daemon reads its input, or it
        // starts without the login collection: hand it over as a file.
        QFile password(scratch_->filePath(QStringLiteral("password")));
        // write must return the full length of the password literal, 13 bytes; a failed open or a
        // short write skips the suite.
        if (!password.open(QIODevice::WriteOnly) || password.write("zentrova-test") != 13) {
            skip_reason_ = "cannot prepare the keyring password";
            return;
        }
        password.close();
        keyring_ = new QProcess();
        keyring_->setProcessEnvironment(environment);
        keyring_->setStandardInputFile(password.fileName());
        // --foreground keeps the daemon as this child process and --components=secrets asks only
        // for the Secret Service part; the start is not awaited here, SetUp's probe does the
        // waiting.
        keyring_->start(keyring, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                  QStringLiteral("--components=secrets")});
    }

    // The keyring is stopped before the bus it is registered on; entries left null by the script's
    // variable or an early failure are skipped, and a process that ignores terminate for 5 seconds
    // is killed.
    static void TearDownTestSuite()
    {
        for (QProcess* process : {keyring_, bus_}) {
            if (process != nullptr) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
                delete process;
            }
        }
        // Reset so a later run of the suite in the same process starts from nothing.
        keyring_ = bus_ = nullptr;
        delete scratch_;
        scratch_ = nullptr;
    }

    void SetUp() override
    {
        if (skip_reason_ != nullptr) {
            GTEST_SKIP() << skip_reason_;
        }
        // The keyring registers on the bus a moment after it starts.
        const bool ready = QTest::qWaitFor(
            [] {
                // Each attempt builds a new store and tries a write; qWaitFor repeats it while
                // processing events until it succeeds or 20 seconds pass, and the probe entry
                // stays under the test service.
                KeychainCredentialStore probe(kTestService, 2000);
                return probe.write(QStringLiteral("probe"), QStringLiteral("1")) == CredentialStore::Status::Ok;
            },
            20000);
        ASSERT_TRUE(ready) << "the Secret Service did not answer";
    }

    // Static so the static suite hooks and the per-test SetUp share them; a non-null skip_reason_
    // means setup gave up.
    static inline const char* skip_reason_ = nullptr;
    static inline QTemporaryDir* scratch_ = nullptr;
    static inline QProcess* bus_ = nullptr;
    static inline QProcess* keyring_ = nullptr;
};

} // namespace

TEST_F(KeychainTest, EntriesRoundTrip)
{
    KeychainCredentialStore store(kTestService);
    // A non-ASCII value checks that the text comes back unchanged, not only that some value
    // exists.
    ASSERT_EQ(store.write(QStringLiteral("entry"), QStringLiteral("välue")), CredentialStore::Status::Ok);
    const CredentialStore::ReadResult result = store.read(QStringLiteral("entry"));
    EXPECT_EQ(result.status, CredentialStore::Status::Ok);
    EXPECT_EQ(result.value, QStringLiteral("välue"));
    EXPECT_EQ(store.remove(QStringLiteral("entry")), CredentialStore::Status::Ok);
    EXPECT_EQ(store.read(QStringLiteral("entry")).status, CredentialStore::Status::NotFound);
    // Removing an entry that is already gone is expected to report Ok, not NotFound.
    EXPECT_EQ(store.remove(QStringLiteral("entry")), CredentialStore::Status::Ok);
}

TEST_F(KeychainTest, SavedSessionIsRestoredFromTheSecretService)
{
    ScopedUserFolders folders;
    auto store = std::make_shared<KeychainCredentialStore>(kTestService);
    // The store is installed process-wide before the first load and set back to null at the end,
    // so later tests do not reach the keyring through the model.
    set_credential_store(store);
    AppConfigModel::forget_stored_session();
    AppConfigModel::set_path(AppConfigModel::default_path());

    std::shared_ptr<AppConfigModel> config = AppConfigModel::load();
    config->session_id = QStringLiteral("real-keyring-session");
    config->save();

    // The saved file must not contain the session text, while a fresh store, not the one held by
    // the model, reads it back from the Secret Service.
    QFile file(folders.source() + QStringLiteral("/config.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("real-keyring-session"));
    EXPECT_EQ(KeychainCredentialStore(kTestService).read(QStringLiteral("session_id")).value,
              QStringLiteral("real-keyring-session"));

    // After forget_stored_session the file holds no session, so a reload that still yields it must
    // have read it from the keyring.
    AppConfigModel::forget_stored_session();
    EXPECT_EQ(AppConfigModel::reload()->session_id, QStringLiteral("real-keyring-session"));

    // Saving an empty session id is expected to delete the entry, so the next read reports
    // NotFound rather than an empty value.
    AppConfigModel::load()->session_id.clear();
    AppConfigModel::load()->save();
    EXPECT_EQ(KeychainCredentialStore(kTestService).read(QStringLiteral("session_id")).status,
              CredentialStore::Status::NotFound);

    AppConfigModel::clear_cache();
    set_credential_store(nullptr);
}
