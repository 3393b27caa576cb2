#pragma once
// One statement on one database connection, opened for it on the calling
// worker thread and closed again. The statement runs inside a transaction
// that the database itself keeps read-only, with a statement time-out, and
// that is always rolled back: PostgreSQL BEGIN READ ONLY with
// statement_timeout, MariaDB/MySQL START TRANSACTION READ ONLY with
// max_statement_time (max_execution_time on MySQL), SET TRANSACTION READ ONLY
// through ODBC and on Oracle. Rows are fetched one past the limit so that
// `truncated` says whether a further row exists.
#include "core/integrations/database_connection.h"
#include "core/integrations/database_read_gate.h"
#include "core/integrations/database_statements.h"
#include "utils/json.h"

#include <QMetaType>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <stdexcept>

class QSqlDatabase;
class QThreadPool;

struct DatabaseQueryResult {
    QStringList columns;
    // One object per row, column name to value, in column order.
    Json rows = Json::array();
    qint64 row_count = 0;
    bool truncated = false;

    // {"columns", "rows", "row_count", "truncated"}
    Json to_json() const;
};

// A failure reported by the database or its client library; `kind` names
// the stage ("ConnectionError", "StatementError", "TransactionError").
class DatabaseError : public std::runtime_error
{
public:
    DatabaseError(QString kind, const QString& text)
        : std::runtime_error(text.toStdString()), kind_(std::move(kind))
    {
    }
    const QString& kind() const { return kind_; }

private:
    QString kind_;
};

// The statement was turned down for what it is, not for the state of the
// connection: the database refused a write because the transaction is
// read-only (nextval, setval, a function that writes) or refused it for lack
// of permission, or the read gate could not ask the catalogue or (Oracle,
// SQL Server) found the statement reads more than tables. A refusal of the
// call, which says nothing of the connection's health.
class DatabaseWriteRefused : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

// The client library of the provider is not installed (no Qt SQL driver, or
// no such ODBC driver).
class DatabaseDriverMissing : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The worker threads of database work; the GUI thread never waits on a
// database.
QThreadPool* database_pool();

// Opens the connection, runs the statement read-only and returns at most
// `max_rows` rows. With `names`, the database is first asked, in the same
// transaction, what the statement can reach (unvouched_reads): anything it
// cannot vouch for that is not among `consented` throws
// DatabaseNeedsConsent before the statement is sent. Throws
// DatabaseDriverMissing or DatabaseError. Call on a worker thread.
DatabaseQueryResult execute_read_only_query(const DatabaseConnectionSpec& spec, const PositionalStatement& statement,
                                            qint64 max_rows, int statement_timeout_seconds,
                                            const std::optional<SqlNames>& names = std::nullopt,
                                            const QStringList& consented = {});

// Opens the connection and runs "SELECT 1". Throws as above.
void check_database_connection(const DatabaseConnectionSpec& spec);

// A column value as JSON: integers, floating-point numbers and booleans as
// such, exact decimals as the text the driver hands over (12.50 keeps its
// scale), times in ISO 8601, byte strings as "\x" and hex digits.
Json database_value_to_json(const QVariant& value);
