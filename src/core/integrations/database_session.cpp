/*
 * Runs one statement per call on a Qt SQL connection opened under a fresh name and closed again
 * when the call ends. ScopedConnection opens the connection and turns a missing driver or a failed
 * open into DatabaseDriverMissing or DatabaseError. begin_read_only then starts the dialect's
 * read-only transaction and sets its limits. execute_read_only_query runs the positional
 * statement, turns each row into a JSON object through database_value_to_json, and calls roll_back
 * both after success and before rethrowing a failure. Statement failures are sorted by native
 * error code into DatabaseWriteRefused or plain DatabaseError, and database_pool supplies a shared
 * pool of at most kDatabaseThreads threads.
 */
#include "core/integrations/database_session.h"

#include <optional>

#include <QAtomicInteger>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

// Upper bound on concurrent database calls run through database_pool, and therefore on connections
// opened at once from that pool.
constexpr int kDatabaseThreads = 4;

QString connection_name()
{
    // Shared by every thread, and fetch-and-add hands each caller a distinct value, so no two live
    // connections share a name; the first name ends in 1 because the value read before the
    // increment is 0.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("zentrova-database-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}


// The ODBC driver manager's answers when the named driver is not installed.
bool names_missing_odbc_driver(const QString& text)
{
    // Matched as substrings of the error text, since through QODBC the SQLSTATE and the driver
    // manager's message reach the caller only inside that text.
    return text.contains(QLatin1String("IM002")) || text.contains(QLatin1String("IM003")) ||
           text.contains(QLatin1String("Can't open lib")) ||
           text.contains(QLatin1String("Data source name not found"));
}

enum class Dialect { Postgres, Mysql, Odbc, Oracle };

// The ODBC check comes first, so an ODBC spec is Odbc whatever its qt_driver; any driver other
// than QPSQL and QMYSQL falls through to Oracle.
Dialect dialect_of(const DatabaseConnectionSpec& spec)
{
    if (spec.odbc()) return Dialect::Odbc;
    if (spec.qt_driver == QLatin1String("QPSQL")) return Dialect::Postgres;
    if (spec.qt_driver == QLatin1String("QMYSQL")) return Dialect::Mysql;
    return Dialect::Oracle;
}

// Opens the connection under a name of its own and closes it, with the
// name, when the scope ends (Qt wants every handle gone before the name is
// removed).
class ScopedConnection
{
public:
    explicit ScopedConnection(const DatabaseConnectionSpec& spec) : name_(connection_name())
    {
        // Checked before addDatabase, so a missing driver throws before any connection name is
        // registered.
        if (!QSqlDatabase::isDriverAvailable(spec.qt_driver)) {
            throw DatabaseDriverMissing(
                QStringLiteral("the %1 client driver (%2) is not installed").arg(spec.provider, spec.qt_driver).toStdString());
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(spec.qt_driver, name_);
        // ODBC and QOCI get no host name here, while QOCI still receives the port; for ODBC only
        // database_name, user, password and options are set.
        if (!spec.host.isEmpty() && !spec.odbc() && spec.qt_driver != QLatin1String("QOCI")) {
            db.setHostName(spec.host);
        }
        if (spec.port > 0 && !spec.odbc()) {
            db.setPort(spec.port);
        }
        db.setDatabaseName(spec.database_name);
        db.setUserName(spec.user_name);
        db.setPassword(spec.password);
        db.setConnectOptions(spec.connect_options);
        if (!db.open()) {
            const QSqlError error = db.lastError();
            const QString text = database_error_text(error);
            // Only an ODBC failure whose text names a missing driver counts as
            // DatabaseDriverMissing; every other failed open is a ConnectionError.
            if (spec.odbc() && names_missing_odbc_driver(text)) {
                throw DatabaseDriverMissing(text.toStdString());
            }
            throw DatabaseError(QStringLiteral("ConnectionError"), text);
        }
    }

    ~ScopedConnection()
    {
        {
            // The handle is fetched without reopening, and the inner block destroys it before
            // removeDatabase runs.
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }

    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

    // Passing false returns the named connection as it stands and never reopens a closed one.
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

private:
    QString name_;
};

// The default kind fits the transaction set-up statements that call this;
// check_database_connection passes StatementError instead.
void run(QSqlDatabase& db, const QString& sql, const QString& kind = QStringLiteral("TransactionError"))
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        throw DatabaseError(kind, database_error_text(query.lastError()));
    }
}

// Failure is reported only through the return value, for callers that fall back to another
// statement or must not throw, such as roll_back.
bool try_run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    return query.exec(sql);
}

// Sets the statement time-out of the session or transaction, and on MySQL
// the server-side row limit.
void limit_session(QSqlDatabase& db, const DatabaseConnectionSpec& spec, qint64 max_rows, int timeout_seconds)
{
    // SET LOCAL lasts only until the transaction ends, so it has to follow BEGIN. For example, 30
    // seconds becomes statement_timeout = 30000.
    if (spec.provider == QLatin1String("postgresql")) {
        run(db, QStringLiteral("SET LOCAL statement_timeout = %1").arg(qint64(timeout_seconds) * 1000));
        return;
    }
    // Chosen by provider, not by dialect, so a MySQL server reached through ODBC gets the same
    // settings.
    if (spec.provider == QLatin1String("mysql")) {
        // MariaDB counts seconds in max_statement_time; MySQL has
        // max_execution_time in milliseconds instead.
        if (!try_run(db, QStringLiteral("SET SESSION max_statement_time = %1").arg(timeout_seconds))) {
            run(db, QStringLiteral("SET SESSION max_execution_time = %1").arg(qint64(timeout_seconds) * 1000));
        }
        // The server stops a plain SELECT one row past what is read, instead
        // of sending a whole table that nobody looks at.
        run(db, QStringLiteral("SET SESSION sql_select_limit = %1").arg(max_rows + 1));
    }
}

// Begins the read-only transaction of the dialect.
void begin_read_only(QSqlDatabase& db, const DatabaseConnectionSpec& spec, qint64 max_rows, int timeout_seconds)
{
    // The order of steps differs by dialect. PostgreSQL needs the open transaction before SET
    // LOCAL, while the MySQL session settings are issued before START TRANSACTION. Over ODBC,
    // db.transaction() opens the transaction, and the same MySQL-before and PostgreSQL-after order
    // is kept around SET TRANSACTION READ ONLY.
    switch (dialect_of(spec)) {
    case Dialect::Postgres:
        run(db, QStringLiteral("BEGIN TRANSACTION READ ONLY"));
        limit_session(db, spec, max_rows, timeout_seconds);
        return;
    case Dialect::Mysql:
        limit_session(db, spec, max_rows, timeout_seconds);
        run(db, QStringLiteral("START TRANSACTION READ ONLY"));
        return;
    case Dialect::Odbc:
        if (!db.transaction()) {
            throw DatabaseError(QStringLiteral("TransactionError"), database_error_text(db.lastError()));
        }
        if (spec.provider == QLatin1String("mysql")) {
            limit_session(db, spec, max_rows, timeout_seconds);
        }
        // SQL Server has no read-only transaction; the transaction around
        // the statement is rolled back like everywhere else.
        if (spec.provider != QLatin1String("mssql")) {
            run(db, QStringLiteral("SET TRANSACTION READ ONLY"));
        }
        if (spec.provider == QLatin1String("postgresql")) {
            limit_session(db, spec, max_rows, timeout_seconds);
        }
        return;
    case Dialect::Oracle:
        if (!db.transaction()) {
            throw DatabaseError(QStringLiteral("TransactionError"), database_error_text(db.lastError()));
        }
        run(db, QStringLiteral("SET TRANSACTION READ ONLY"));
        return;
    }
}

// Whether the database turned the statement down for what it is rather than
// for the state of the connection: a write refused because the transaction
// is read-only (SQLSTATE 25006 on PostgreSQL, error 1792 on MariaDB/MySQL,
// ORA-01456 on Oracle) or missing permission (42501; 1044, 1142, 1143, 1227
// and 1370; ORA-01031; SQL Server's 229, 230, 262, 297 and 300). Through
// ODBC Qt passes on the driver's own number, which for the PostgreSQL driver
// is no SQLSTATE, so there the server's words decide as well.
bool refused_as_read_only(const DatabaseConnectionSpec& spec, const QSqlError& error)
{
    // Native codes are compared as trimmed text, and one_of returns true when the code equals any
    // listed entry exactly.
    const QString code = error.nativeErrorCode().trimmed();
    const auto one_of = [&code](std::initializer_list<const char*> codes) {
        return std::any_of(codes.begin(), codes.end(), [&code](const char* known) { return code == QLatin1String(known); });
    };
    switch (dialect_of(spec)) {
    case Dialect::Postgres:
        return one_of({"25006", "42501"});
    case Dialect::Mysql:
        return one_of({"1792", "1044", "1142", "1143", "1227", "1370"});
    case Dialect::Oracle:
        // Both the bare number and the ORA- form are accepted, since the code can arrive either
        // way.
        return one_of({"1456", "ORA-01456", "1031", "ORA-01031"});
    case Dialect::Odbc: {
        static const QRegularExpression words(
            QStringLiteral("\\bread[- ]only transaction\\b|\\bpermission denied\\b|\\binsufficient privilege"),
            QRegularExpression::CaseInsensitiveOption);
        // Through ODBC the number alone cannot tell the server apart, so MySQL and SQL Server
        // numbers share one list, and the regex over the error text covers PostgreSQL.
        return one_of({"1792", "1142", "1143", "1227", "1370", "229", "230", "262", "297", "300"}) ||
               words.match(database_error_text(error)).hasMatch();
    }
    }
    // Reached only for a Dialect value outside the enumerators handled above.
    return false;
}

// Both exceptions carry the kind StatementError; the DatabaseWriteRefused subclass lets callers
// catch a refusal apart from other statement failures.
[[noreturn]] void throw_statement_error(const DatabaseConnectionSpec& spec, const QSqlError& error)
{
    if (refused_as_read_only(spec, error)) {
        throw DatabaseWriteRefused(QStringLiteral("StatementError"), database_error_text(error));
    }
    throw DatabaseError(QStringLiteral("StatementError"), database_error_text(error));
}

void roll_back(QSqlDatabase& db, const DatabaseConnectionSpec& spec)
{
    const Dialect dialect = dialect_of(spec);
    // ODBC and Oracle transactions were opened with db.transaction(), so the driver ends them. The
    // native dialects began theirs with SQL text, so they send ROLLBACK, and a failure there is
    // ignored so that it never replaces an exception being rethrown.
    if (dialect == Dialect::Odbc || dialect == Dialect::Oracle) {
        db.rollback();
    } else {
        try_run(db, QStringLiteral("ROLLBACK"));
    }
}


QString shortest(double value)
{
    // Used only for infinities and NaN, which JSON numbers cannot hold, so they leave as text.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

Json DatabaseQueryResult::to_json() const
{
    Json names = Json::array();
    for (const QString& column : columns) {
        names.push_back(column.toStdString());
    }
    // Columns become a JSON array of strings, and rows is stored as already built.
    return Json{{"columns", names}, {"rows", rows}, {"row_count", row_count}, {"truncated", truncated}};
}

QThreadPool* database_pool()
{
    // A function-local static is initialised once, even when several threads call at the same
    // time; the pool is never deleted.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("database"));
        created->setMaxThreadCount(kDatabaseThreads);
        return created;
    }();
    return pool;
}

Json database_value_to_json(const QVariant& value)
{
    // Both an invalid variant and a typed SQL NULL become JSON null.
    if (!value.isValid() || value.isNull()) {
        return nullptr;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
        // Unsigned types stay unsigned, so values above the largest qint64 keep their exact value.
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        if (std::isfinite(real)) {
            return real;
        }
        return shortest(real).toStdString();
    }
    case QMetaType::QByteArray:
        // Bytes become lower-case hex after a literal backslash-x; for example the bytes 0x01 0xAB
        // become "\x01ab".
        return ("\\x" + value.toByteArray().toHex()).toStdString();
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate).toStdString();
    case QMetaType::QTime: {
        const QTime time = value.toTime();
        // Milliseconds appear only when non-zero, so 12:30:00 stays short while 12:30:00.250 keeps
        // its fraction; the same rule holds for date-times below.
        return time.toString(time.msec() ? Qt::ISODateWithMs : Qt::ISODate).toStdString();
    }
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        return moment.toString(moment.time().msec() ? Qt::ISODateWithMs : Qt::ISODate).toStdString();
    }
    default:
        // Everything else, including the exact decimals that HighPrecision hands over as text,
        // becomes the variant's string form.
        return value.toString().toStdString();
    }
}

DatabaseQueryResult execute_read_only_query(const DatabaseConnectionSpec& spec, const PositionalStatement& statement,
                                            qint64 max_rows, int statement_timeout_seconds,
                                            const std::optional<SqlNames>& names, const QStringList& consented)
{
    // The connection lives until the function returns, so it closes after the final roll_back, or
    // after the rethrow.
    ScopedConnection connection(spec);
    QSqlDatabase db = connection.db();
    DatabaseQueryResult result;
    // This call sits before the try, so a failure to begin throws without calling roll_back.
    begin_read_only(db, spec, max_rows, statement_timeout_seconds);
    try {
        // The consent check runs inside the read-only transaction and before the user's statement
        // is sent, so an unconsented read never reaches the server.
        if (names) {
            QStringList unasked;
            for (const QString& item : unvouched_reads(db, spec.provider, *names)) {
                if (!consented.contains(item)) unasked << item;
            }
            if (!unasked.isEmpty()) throw DatabaseNeedsConsent(unasked);
        }
        QSqlQuery query(db);
        // Forward-only lets the driver drop each row once it has been read.
        query.setForwardOnly(true);
        // Exact decimals arrive as text and keep every digit (12.50 stays
        // 12.50); floating-point columns still arrive as numbers.
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        bool ran = false;
        // Without values the text is executed directly, skipping prepare.
        if (statement.values.isEmpty()) {
            ran = query.exec(statement.sql);
        } else {
            ran = query.prepare(statement.sql);
            if (ran) {
                for (const QVariant& value : statement.values) {
                    query.addBindValue(value);
                }
                ran = query.exec();
            }
        }
        if (!ran) {
            throw_statement_error(spec, query.lastError());
        }
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i) {
            result.columns << record.fieldName(i);
        }
        while (query.next()) {
            // The check comes before a row is converted. With max_rows 100 and 101 rows fetched,
            // the 101st next() succeeds while row_count is 100, so truncated is set and that row
            // is dropped. With max_rows 0, any first row marks the result as truncated.
            if (result.row_count == max_rows) {
                result.truncated = true;
                break;
            }
            Json row = Json::object();
            for (int i = 0; i < result.columns.size(); ++i) {
                // Keys are column names, so two columns with the same name leave one key holding
                // the later value.
                row[result.columns[i].toStdString()] = database_value_to_json(query.value(i));
            }
            result.rows.push_back(std::move(row));
            ++result.row_count;
        }
        // next() returns false both at the end of the rows and on a fetch error; only lastError
        // tells the two apart.
        if (query.lastError().isValid()) {
            throw_statement_error(spec, query.lastError());
        }
        // The result set is released before the rollback statement runs on the same connection.
        query.finish();
    } catch (...) {
        roll_back(db, spec);
        throw;
    }
    // A successful read is rolled back as well, so nothing done in the transaction is ever
    // committed.
    roll_back(db, spec);
    return result;
}

void check_database_connection(const DatabaseConnectionSpec& spec)
{
    ScopedConnection connection(spec);
    QSqlDatabase db = connection.db();
    // Opens the connection and runs one query with no transaction, reporting a failure as a
    // StatementError.
    run(db, QStringLiteral("SELECT 1"), QStringLiteral("StatementError"));
}
