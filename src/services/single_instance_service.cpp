/*
 * Decides at startup whether this process is the primary copy by taking a non-blocking QLockFile.
 * The holder then listens on a QLocalServer named from the per-user folder, while a losing process
 * connects to that name to send an activation message and reports false. A raw global pointer
 * tracks the process-wide service: initialize sets it, and shutdown and the destructor clear it.
 */
#include "services/single_instance_service.h"

#include "pytext/casefold.h"
#include "utils/logger.h"
#include "utils/paths.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <cstdio>

namespace {

const QString kLockFileName = QStringLiteral("instance.lock");
const QString kServerPrefix = QStringLiteral("zentrova-");
// Only the first 16 hex characters of the digest (64 bits) form the name, which keeps it short.
constexpr int kServerHashDigits = 16;
constexpr int kConnectTimeoutMs = 750;
constexpr int kWriteTimeoutMs = 500;
const QByteArray kActivateMessage = QByteArrayLiteral("activate\n");

SingleInstanceService* g_instance = nullptr;

QString describe_lock_error(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::PermissionError:
        return QStringLiteral("the lock file could not be created");
    case QLockFile::UnknownError:
        return QStringLiteral("the lock file could not be read or written");
    default:
        return QStringLiteral("unexpected lock error %1").arg(int(error));
    }
}

[[noreturn]] void fail_lock(const QString& message)
{
    // Nothing else has started yet, so the log may be the only trace left;
    // standard error reaches whoever launched the program.
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    std::fflush(stderr);
    const InstanceLockError error(message.toStdString());
    log_error(error, QStringLiteral("Single instance"), {}, false);
    // Thrown after both reports, so callers see the same message again in the exception.
    throw error;
}

} // namespace

SingleInstanceService* SingleInstanceService::initialize(QObject* parent)
{
    // Later calls return the existing object and ignore their parent.
    if (!g_instance) {
        g_instance = new SingleInstanceService(parent);
    }
    return g_instance;
}

SingleInstanceService* SingleInstanceService::instance()
{
    return g_instance;
}

SingleInstanceService::SingleInstanceService(QObject* parent, const QString& lock_path,
                                             const QString& server_name)
    : QObject(parent), lock_path_(lock_path), server_name_(server_name)
{
    if (server_name_.isEmpty()) {
        server_name_ = default_server_name();
    }
}

SingleInstanceService::~SingleInstanceService()
{
    shutdown();
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

QString SingleInstanceService::default_server_name()
{
    return server_name_for_folder(user_config_path());
}

QString SingleInstanceService::server_name_for_folder(const QString& folder)
{
    // Case folding gives two spellings of one folder that differ only in letter case, such as
    // C:/Data and c:/data, the same server name.
    const std::string folded = pytext::casefold(folder.toStdString());
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(folded), QCryptographicHash::Sha256);
    return kServerPrefix + QString::fromLatin1(digest.toHex().left(kServerHashDigits));
}

bool SingleInstanceService::start()
{
    // A second start() on the primary does nothing and returns true.
    if (owns_instance_) {
        return true;
    }
    QString path = lock_path_;
    if (path.isEmpty()) {
        try {
            path = user_config_path(kLockFileName);
        } catch (const std::exception& error) {
            fail_lock(QStringLiteral("Cannot create the single-instance lock: %1")
                          .arg(QString::fromUtf8(error.what())));
        }
    }
    lock_ = std::make_unique<QLockFile>(path);
    // Never take a lock over because of its age: only a lock whose process is
    // gone is stale.
    lock_->setStaleLockTime(0);
    // A zero timeout gives up at once instead of waiting for the holder to exit.
    if (!lock_->tryLock(0)) {
        const QLockFile::LockError error = lock_->error();
        lock_.reset();
        // LockFailedError is the only code meaning another process holds the lock; any other code
        // is fatal because the outcome is unknown.
        if (error != QLockFile::LockFailedError) {
            fail_lock(QStringLiteral("Cannot create the single-instance lock %1: %2")
                          .arg(path, describe_lock_error(error)));
        }
        // The activation result is not checked: this process loses either way.
        activate_running_instance();
        return false;
    }

    // A socket left behind by a crashed owner would make listen() fail.
    QLocalServer::removeServer(server_name_);
    auto* server = new QLocalServer(this);
    // Only this user's processes may ask the window to come forward.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this,
            &SingleInstanceService::accept_pending_connections);
    // A failed listen still leaves this process primary; it just cannot be woken by later
    // launches.
    if (server->listen(server_name_)) {
        server_ = server;
    } else {
        delete server;
        log_warning(QStringLiteral("Single-instance activation server could not start; "
                                   "continuing without activation forwarding"));
    }
    owns_instance_ = true;
    log_info(QStringLiteral("Primary desktop application instance acquired"));
    return true;
}

bool SingleInstanceService::activate_running_instance()
{
    QLocalSocket socket;
    socket.connectToServer(server_name_);
    // A holder that does not accept within 750 ms counts as silent.
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        log_warning(QStringLiteral("Another desktop instance owns the lock but did not respond"));
        return false;
    }
    socket.write(kActivateMessage);
    // The short wait lets the message leave before disconnecting; its outcome is not checked.
    socket.waitForBytesWritten(kWriteTimeoutMs);
    socket.disconnectFromServer();
    log_info(QStringLiteral("Existing desktop application instance activated"));
    return true;
}

void SingleInstanceService::accept_pending_connections()
{
    if (!server_) {
        return;
    }
    // Several launches may queue up within one turn; the window is shown once.
    while (server_->hasPendingConnections()) {
        QLocalSocket* connection = server_->nextPendingConnection();
        if (!connection) {
            continue;
        }
        // The content is drained and discarded: any connection counts as an activation request.
        connection->readAll();
        connection->disconnectFromServer();
        // deleteLater rather than delete, because this runs inside a slot connected to the
        // server's signal.
        connection->deleteLater();
    }
    emit activation_requested();
}

void SingleInstanceService::shutdown()
{
    if (owns_instance_) {
        if (server_) {
            server_->close();
            // Deleted directly so the name is freed now; the QPointer then reads null.
            delete server_.data();
        }
        if (lock_) {
            lock_->unlock();
            lock_.reset();
        }
        owns_instance_ = false;
    }
    // Cleared even while this object lives on, so instance() reports null after shutdown.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}
