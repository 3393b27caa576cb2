/*
 * Starts a private PostgreSQL or MariaDB server for tests, one per kind per process, made on the
 * first shared() call and kept until exit. start() copies a data folder from a per-machine
 * template built once under a lock file, launches the server on a free loopback port with its
 * socket in a new temporary root, and polls an administrator connection until it answers. As root,
 * folders are handed to the service user and the server runs under it. admin() runs statements
 * over a fresh named connection; the destructor kills the server and deletes its root.
 */
#include "support/throwaway_database_server.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <QUuid>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

const QString kPostgresBin = QStringLiteral("/usr/lib/postgresql/15/bin");
const QString kMariadbServer = QStringLiteral("/usr/sbin/mariadbd");
constexpr int kStartSeconds = 60;

// Holds the error of the latest failed start so a test can say why shared() returned null; a later
// success does not clear it.
QString g_last_error;

bool is_root()
{
    return ::geteuid() == 0;
}

QString service_user(ThrowawayDatabaseServer::Kind kind)
{
    return kind == ThrowawayDatabaseServer::Kind::Postgres ? QStringLiteral("postgres") : QStringLiteral("mysql");
}

// Runs a command to its end; as root under the service user when `as_user`.
bool run_command(const QString& program, const QStringList& arguments, QString& error, const QString& as_user = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // as_user only takes effect as root; otherwise the command runs as the current user.
    if (!as_user.isEmpty() && is_root()) {
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), as_user, QStringLiteral("--"), program} + arguments);
    } else {
        process.start(program, arguments);
    }
    // A timeout and a nonzero exit both fail; the merged output, cut to its last 2000 characters,
    // becomes the error.
    if (!process.waitForFinished(kStartSeconds * 1000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAll()).right(2000));
        return false;
    }
    return true;
}

bool hand_over(const QString& path, ThrowawayDatabaseServer::Kind kind, QString& error)
{
    if (!is_root()) {
        // Without root the folder stays with the current user, who also runs the server.
        return true;
    }
    const QString user = service_user(kind);
    return run_command(QStringLiteral("chown"), {QStringLiteral("-R"), user + u':' + user, path}, error);
}

int free_port()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port; the probe closes on return, so the port is only
    // likely free, and start() retries when it is taken.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The template folder is keyed by the server binary, so an upgrade of the
// package makes a new one.
QString template_key(ThrowawayDatabaseServer::Kind kind)
{
    const QFileInfo binary(kind == ThrowawayDatabaseServer::Kind::Postgres ? kPostgresBin + QStringLiteral("/postgres")
                                                                           : kMariadbServer);
    // Path, size, modification time and effective user id go into the stamp, so a changed binary
    // or another user gets its own template; the SHA-256 hex is cut to 16 characters for the
    // folder name.
    const QByteArray stamp = binary.absoluteFilePath().toUtf8() + QByteArray::number(binary.size()) +
                             QByteArray::number(binary.lastModified().toMSecsSinceEpoch()) +
                             QByteArray::number(::geteuid());
    return QString::fromLatin1(QCryptographicHash::hash(stamp, QCryptographicHash::Sha256).toHex().left(16));
}

bool initialise_data(ThrowawayDatabaseServer::Kind kind, const QString& data, QString& error)
{
    if (kind == ThrowawayDatabaseServer::Kind::Postgres) {
        // Local socket logins are trusted, which lets the administrator connect without a password
        // through the socket in root_.
        return run_command(kPostgresBin + QStringLiteral("/initdb"),
                           {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                            QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
                            QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                            QStringLiteral("--no-sync")},
                           error, service_user(kind));
    }
    // No option file is read, so settings on the machine cannot change the template.
    QStringList arguments{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
                          QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db"),
                          QStringLiteral("--skip-name-resolve")};
    if (is_root()) {
        arguments << QStringLiteral("--user=mysql");
    }
    return run_command(QStringLiteral("mariadb-install-db"), arguments, error);
}

// A data folder ready to copy, made once per machine and binary.
QString template_data(ThrowawayDatabaseServer::Kind kind, QString& error)
{
    const QString base = QDir::tempPath() + QStringLiteral("/zentrova-db-templates");
    QDir().mkpath(base);
    // Group and others may read and enter the base folder, so a service user can reach the folders
    // inside it.
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    const QString name = (kind == ThrowawayDatabaseServer::Kind::Postgres ? QStringLiteral("postgres-")
                                                                          : QStringLiteral("mariadb-")) +
                         template_key(kind);
    const QString ready = base + u'/' + name;
    QLockFile lock(ready + QStringLiteral(".lock"));
    // A stale time of 0 means the lock is never broken by age.
    lock.setStaleLockTime(0);
    // Waits up to 120 seconds for another builder; the lock is held until return, covering both
    // the check and the build.
    if (!lock.tryLock(kStartSeconds * 2 * 1000)) {
        error = QStringLiteral("could not lock %1").arg(lock.fileName());
        return {};
    }
    // A finished template appears only through the rename below, so a half-built folder never
    // counts as ready.
    if (QFileInfo::exists(ready + QStringLiteral("/data"))) {
        return ready + QStringLiteral("/data");
    }
    // Building happens in a folder named with this process id, for example
    // mariadb-<key>.building-4321, and the finished folder moves into place with a single rename.
    const QString building = ready + QStringLiteral(".building-") + QString::number(::getpid());
    QDir(building).removeRecursively();
    QDir().mkpath(building);
    if (!hand_over(building, kind, error) || !initialise_data(kind, building + QStringLiteral("/data"), error)) {
        QDir(building).removeRecursively();
        return {};
    }
    if (!QDir().rename(building, ready)) {
        error = QStringLiteral("could not move %1 into place").arg(building);
        return {};
    }
    return ready + QStringLiteral("/data");
}

// Starts the server as a child that the kernel kills with its parent.
long spawn(const QStringList& command, const QString& log_path, const QString& as_user)
{
    // setpriv drops to the service user when root and always makes the kernel send SIGKILL to the
    // server when this process dies, so no server outlives a crashed test run.
    QStringList full{QStringLiteral("setpriv")};
    if (!as_user.isEmpty() && is_root()) {
        full << QStringLiteral("--reuid=") + as_user << QStringLiteral("--regid=") + as_user
             << QStringLiteral("--init-groups");
    }
    full << QStringLiteral("--pdeathsig") << QStringLiteral("KILL") << QStringLiteral("--") << command;
    // The argument bytes are made before fork, so the child only calls open, dup2, execvp and
    // _exit; storage keeps the buffers that argv points into alive.
    std::vector<QByteArray> storage;
    for (const QString& part : full) {
        storage.push_back(part.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& part : storage) {
        argv.push_back(part.data());
    }
    argv.push_back(nullptr);
    const QByteArray log = log_path.toLocal8Bit();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child appends its stdout and stderr to the log, which start() quotes when the server
        // fails; exit code 127 marks a failed exec.
        const int fd = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Function-local statics hold one server per kind for the whole process and are destroyed at exit,
// which kills the servers.
std::unique_ptr<ThrowawayDatabaseServer>& slot(ThrowawayDatabaseServer::Kind kind)
{
    static std::unique_ptr<ThrowawayDatabaseServer> postgres;
    static std::unique_ptr<ThrowawayDatabaseServer> mariadb;
    return kind == ThrowawayDatabaseServer::Kind::Postgres ? postgres : mariadb;
}

}  // namespace

ThrowawayDatabaseServer* ThrowawayDatabaseServer::shared(Kind kind)
{
    std::unique_ptr<ThrowawayDatabaseServer>& server = slot(kind);
    if (!server) {
        // A failed start drops the new object, whose destructor removes its root, and the next
        // shared() call tries again.
        std::unique_ptr<ThrowawayDatabaseServer> fresh(new ThrowawayDatabaseServer(kind));
        QString error;
        if (!fresh->start(error)) {
            g_last_error = error;
            return nullptr;
        }
        server = std::move(fresh);
    }
    return server.get();
}

QString ThrowawayDatabaseServer::last_error()
{
    return g_last_error;
}

ThrowawayDatabaseServer::~ThrowawayDatabaseServer()
{
    if (pid_ > 0) {
        // The data goes away with the folder, so nothing needs a clean stop.
        ::kill(pid_t(pid_), SIGKILL);
        int status = 0;
        ::waitpid(pid_t(pid_), &status, 0);
    }
    if (!root_.isEmpty()) {
        QDir(root_).removeRecursively();
    }
}

bool ThrowawayDatabaseServer::start(QString& error)
{
    const QString data_template = template_data(kind_, error);
    if (data_template.isEmpty()) {
        return false;
    }
    // Each server gets a root with a 12-character random suffix, so parallel test processes share
    // neither data nor sockets.
    root_ = QDir::tempPath() + QStringLiteral("/zentrova-db-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(root_);
    const QString data = root_ + QStringLiteral("/data");
    // cp -a keeps the template's modes; hand_over then gives the whole root, log and socket
    // included, to the service user.
    if (!run_command(QStringLiteral("cp"), {QStringLiteral("-a"), data_template, data}, error) ||
        !hand_over(root_, kind_, error)) {
        return false;
    }
    // Up to three ports are tried; each failed try kills its server and keeps the log's tail as
    // the error.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = free_port();
        const QString log = root_ + QStringLiteral("/server.log");
        QStringList command;
        if (kind_ == Kind::Postgres) {
            // For PostgreSQL the socket setting is a folder, root_ itself; for MariaDB it is the
            // socket file.
            socket_ = root_;
            // Durability settings are off for speed, as the data is thrown away; socket
            // permissions 0777 let the test user connect to a server running as postgres.
            command = {kPostgresBin + QStringLiteral("/postgres"), QStringLiteral("-D"), data,
                       QStringLiteral("-p"), QString::number(port_), QStringLiteral("-k"), socket_,
                       QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
                       QStringLiteral("-c"), QStringLiteral("unix_socket_permissions=0777"),
                       QStringLiteral("-c"), QStringLiteral("fsync=off"),
                       QStringLiteral("-c"), QStringLiteral("full_page_writes=off"),
                       QStringLiteral("-c"), QStringLiteral("synchronous_commit=off"),
                       QStringLiteral("-c"), QStringLiteral("shared_buffers=16MB"),
                       QStringLiteral("-c"), QStringLiteral("max_connections=30")};
        } else {
            socket_ = root_ + QStringLiteral("/mysql.sock");
            // No option file is read, binary logging is off and InnoDB flushes its log lazily, so
            // the server starts fast with little memory.
            command = {kMariadbServer, QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
                       QStringLiteral("--socket=") + socket_, QStringLiteral("--port=") + QString::number(port_),
                       QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--skip-log-bin"),
                       QStringLiteral("--skip-name-resolve"), QStringLiteral("--innodb-buffer-pool-size=16M"),
                       QStringLiteral("--innodb-flush-log-at-trx-commit=0"),
                       QStringLiteral("--pid-file=") + root_ + QStringLiteral("/mysqld.pid")};
            if (is_root()) {
                command << QStringLiteral("--user=mysql");
            }
        }
        pid_ = spawn(command, log, service_user(kind_));
        if (pid_ <= 0) {
            error = QStringLiteral("could not start the database server");
            return false;
        }
        // Ready means an administrator connection opened, not just that the process runs.
        if (wait_until_ready(error)) {
            return true;
        }
        // Most likely someone else took the port between the probe and the
        // start; try another.
        ::kill(pid_t(pid_), SIGKILL);
        int status = 0;
        ::waitpid(pid_t(pid_), &status, 0);
        pid_ = 0;
        QFile log_file(log);
        log_file.open(QIODevice::ReadOnly);
        error = QStringLiteral("the database server did not start: %1").arg(QString::fromLocal8Bit(log_file.readAll()).right(2000));
    }
    return false;
}

bool ThrowawayDatabaseServer::wait_until_ready(QString& error)
{
    QDeadlineTimer deadline(kStartSeconds * 1000);
    while (!deadline.hasExpired()) {
        int status = 0;
        // WNOHANG returns at once; a result equal to the pid means the server already exited, so
        // waiting longer is pointless.
        if (::waitpid(pid_t(pid_), &status, WNOHANG) == pid_t(pid_)) {
            error = QStringLiteral("the database server exited");
            return false;
        }
        if (admin_connects()) {
            return true;
        }
        // Polls every 50 ms until the 60-second deadline.
        QThread::msleep(50);
    }
    error = QStringLiteral("the database server did not answer within %1 s").arg(kStartSeconds);
    return false;
}

namespace {

// The administrator's connection, opened under a name of its own.
QString open_admin(ThrowawayDatabaseServer::Kind kind, int port, const QString& socket, const QString& database,
                   QString& error)
{
    // The counter gives each connection a unique name, since QSqlDatabase keeps connections in a
    // process-wide registry by name.
    static int counter = 0;
    const QString name = QStringLiteral("throwaway-admin-%1").arg(++counter);
    QSqlDatabase db;
    if (kind == ThrowawayDatabaseServer::Kind::Postgres) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        // A folder path as host makes the PostgreSQL driver use the Unix socket in that folder,
        // with the port naming the socket file.
        db.setHostName(socket);
        db.setPort(port);
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(database.isEmpty() ? QStringLiteral("postgres") : database);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setUserName(QStringLiteral("root"));
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socket);
    }
    if (!db.open()) {
        error = db.lastError().text();
        // The handle is cleared before removeDatabase so no copy of the connection is still held.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return {};
    }
    return name;
}

}  // namespace

bool ThrowawayDatabaseServer::admin_connects() const
{
    QString error;
    const QString name = open_admin(kind_, port_, socket_, {}, error);
    if (name.isEmpty()) {
        return false;
    }
    // The handle from database() is a temporary, gone before removeDatabase runs.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
    return true;
}

QString ThrowawayDatabaseServer::admin(const QStringList& statements, const QString& database) const
{
    QString error;
    const QString name = open_admin(kind_, port_, socket_, database, error);
    if (name.isEmpty()) {
        return error;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        for (const QString& statement : statements) {
            QSqlQuery query(db);
            // The first failing statement stops the rest, and its text prefixes the driver's
            // message.
            if (!query.exec(statement)) {
                error = statement + QStringLiteral(": ") + query.lastError().text();
                break;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}
