#pragma once
// How a database connection is opened: the provider's Qt SQL driver (the
// native client, or ODBC where the connection's `driver` setting asks for it
// and always for SQL Server), the values it is opened with, and a URL-style
// description for the log with the password masked. Host, port, driver and
// TLS mode come from the stored connection; the caller decides which
// settings it trusts.
#include <QString>

struct DatabaseTarget {
    QString provider;  // postgresql, mysql, oracle or mssql
    QString host;
    QString port;
    QString database;
    QString driver;    // the connection's `driver` setting
    // PostgreSQL: a null text means "prefer"; blanks leave the choice to
    // libpq; anything else must be one of its modes.
    QString ssl_mode;
    QString username;
    QString password;
    bool trust_server_certificate = false;  // SQL Server
    int connect_timeout_seconds = 30;
};

struct DatabaseConnectionSpec {
    QString provider;
    QString qt_driver;  // QPSQL, QMYSQL, QODBC or QOCI
    QString host;
    int port = -1;
    // The database name; for ODBC the whole connection string, which then
    // carries the login too.
    QString database_name;
    QString user_name;
    QString password;
    QString connect_options;
    QString description;

    bool odbc() const { return qt_driver == QLatin1String("QODBC"); }
};

// The error texts of the two callers differ: the connection test says
// "Database host is required", the action "host is required".
enum class DatabaseWording { ConnectionTest, Action };

// Throws DatabaseValueError for a missing host, an unsupported provider,
// driver or TLS mode, or a port that is no port.
DatabaseConnectionSpec compose_database_connection(const DatabaseTarget& target, DatabaseWording wording);

// A password in an ODBC connection string: enclosed in braces, with every
// closing brace doubled, so that ";" or "=" in it ends nothing.
QString odbc_value(const QString& value);

// Form encoding of URL user information (a blank as "+", other reserved
// characters percent-encoded).
QString form_encode(const QString& value);

// Whether `value` is one of the libpq TLS modes.
bool is_postgres_ssl_mode(const QString& value);
