#pragma once
// A PostgreSQL 15 or MariaDB 10.11 server of the test process's own, on a
// free loopback port and a socket in a temporary folder, started on first
// use and stopped when the process ends (the kernel stops it too should the
// process die: it is started with a parent-death signal). Data folders are
// copied from a template that the first test on the machine initialises,
// so a server starts in about a second. As root the servers run as the
// postgres and mysql users (initdb refuses root).
//
//   ThrowawayDatabaseServer* pg = ThrowawayDatabaseServer::shared(ThrowawayDatabaseServer::Kind::Postgres);
//   ASSERT_TRUE(pg) << ThrowawayDatabaseServer::last_error();
//   pg->admin({"CREATE TABLE t (id int)"});
#include <QString>
#include <QStringList>

class ThrowawayDatabaseServer
{
public:
    enum class Kind { Postgres, Mariadb };

    // The running server of that kind, or null when it cannot be started
    // (last_error() says why).
    static ThrowawayDatabaseServer* shared(Kind kind);
    static QString last_error();

    ~ThrowawayDatabaseServer();
    ThrowawayDatabaseServer(const ThrowawayDatabaseServer&) = delete;
    ThrowawayDatabaseServer& operator=(const ThrowawayDatabaseServer&) = delete;

    Kind kind() const { return kind_; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return port_; }

    // Runs each statement as the administrator (postgres / root) in
    // `database` (the server's default one when empty); returns the first
    // error's text, empty when all ran.
    QString admin(const QStringList& statements, const QString& database = {}) const;

private:
    explicit ThrowawayDatabaseServer(Kind kind) : kind_(kind) {}
    bool start(QString& error);
    bool wait_until_ready(QString& error);
    bool admin_connects() const;

    Kind kind_;
    int port_ = 0;
    long pid_ = 0;
    QString root_;     // our folder: data, socket, log
    QString socket_;   // PostgreSQL: the socket folder; MariaDB: the socket file
};
