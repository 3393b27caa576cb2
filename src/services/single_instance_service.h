#pragma once
// Keeps one running copy of the program per user: the first process holds a
// lock file in the per-user folder and listens on a local server; a later
// launch asks it, through that server, to bring its window forward.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <stdexcept>

// The lock file could not be created or read (not: another process holds it).
// The program cannot tell whether it is alone, so it must not start.
class InstanceLockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SingleInstanceService : public QObject {
    Q_OBJECT
public:
    // The process-wide instance, created on the first call with `parent`.
    static SingleInstanceService* initialize(QObject* parent);
    // The process-wide instance; null before initialize and after its shutdown.
    static SingleInstanceService* instance();

    // Empty arguments mean the defaults: instance.lock in the per-user folder
    // and default_server_name().
    explicit SingleInstanceService(QObject* parent = nullptr, const QString& lock_path = {},
                                   const QString& server_name = {});
    ~SingleInstanceService() override;

    // "zentrova-" + 16 hex digits of the SHA-256 of the case-folded per-user
    // folder path: one name per user and folder, whatever its letter case.
    static QString default_server_name();
    static QString server_name_for_folder(const QString& folder);

    // True when this process is now the primary instance; false when another
    // one holds the lock (it was asked to show its window, if it answered).
    // Throws InstanceLockError, after reporting on standard error and in the
    // log, when the lock file cannot be created at all.
    bool start();
    // Releases the lock and the server; safe to call any number of times.
    void shutdown();

    bool owns_instance() const { return owns_instance_; }
    QString server_name() const { return server_name_; }
    QString lock_path() const { return lock_path_; }
    // The listening activation server, null when not listening.
    const QLocalServer* server() const { return server_; }

signals:
    // A later launch asked for the window; emitted once per batch of launches.
    void activation_requested();

private:
    void accept_pending_connections();
    bool activate_running_instance();

    QString lock_path_;
    QString server_name_;
    std::unique_ptr<QLockFile> lock_;
    QPointer<QLocalServer> server_;
    bool owns_instance_ = false;
};
