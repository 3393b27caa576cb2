#include "core/integrations/database_session.h"

#include "core/integrations/database_catalog.h"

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

constexpr int kDatabaseThreads = 4;

QString connection_name()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("zentrova-database-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}


QString text_of(const QSqlError& error)
{
    QString text = error.databaseText().simplified();
    if (text.isEmpty()) {
        text = error.driverText().simplified();
    }
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// The ODBC driver manager's answers when the named driver is not installed.
bool names_missing_odbc_driver(const QString& text)
{
    return text.contains(QLatin1String("IM002")) || text.contains(QLatin1String("IM003")) ||
           text.contains(QLatin1String("Can't open lib")) ||
           text.contains(QLatin1String("Data source name not found"));
}

enum class Dialect { Postgres, Mysql, Odbc, Oracle };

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
        if (!QSqlDatabase::isDriverAvailable(spec.qt_driver)) {
            throw DatabaseDriverMissing(
                QStringLiteral("the %1 client driver (%2) is not installed").arg(spec.provider, spec.qt_driver).toStdString());
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(spec.qt_driver, name_);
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
            const QString text = text_of(error);
            if (spec.odbc() && names_missing_odbc_driver(text)) {
                throw DatabaseDriverMissing(text.toStdString());
            }
            throw DatabaseError(QStringLiteral("ConnectionError"), text);
        }
    }

    ~ScopedConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }

    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

private:
    QString name_;
};

void run(QSqlDatabase& db, const QString& sql, const QString& kind = QStringLiteral("TransactionError"))
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        throw DatabaseError(kind, text_of(query.lastError()));
    }
}

bool try_run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    return query.exec(sql);
}

// Sets the statement time-out of the session or transaction, and on MySQL
// the server-side row limit.
void limit_session(QSqlDatabase& db, const DatabaseConnectionSpec& spec, qint64 max_rows, int timeout_seconds)
{
    if (spec.provider == QLatin1String("postgresql")) {
        run(db, QStringLiteral("SET LOCAL statement_timeout = %1").arg(qint64(timeout_seconds) * 1000));
        return;
    }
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
            throw DatabaseError(QStringLiteral("TransactionError"), text_of(db.lastError()));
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
            throw DatabaseError(QStringLiteral("TransactionError"), text_of(db.lastError()));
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
        return one_of({"1456", "ORA-01456", "1031", "ORA-01031"});
    case Dialect::Odbc: {
        static const QRegularExpression words(
            QStringLiteral("\\bread[- ]only transaction\\b|\\bpermission denied\\b|\\binsufficient privilege"),
            QRegularExpression::CaseInsensitiveOption);
        return one_of({"1792", "1142", "1143", "1227", "1370", "229", "230", "262", "297", "300"}) ||
               words.match(text_of(error)).hasMatch();
    }
    }
    return false;
}

[[noreturn]] void throw_statement_error(const DatabaseConnectionSpec& spec, const QSqlError& error)
{
    if (refused_as_read_only(spec, error)) {
        throw DatabaseWriteRefused(QStringLiteral("StatementError"), text_of(error));
    }
    throw DatabaseError(QStringLiteral("StatementError"), text_of(error));
}

void roll_back(QSqlDatabase& db, const DatabaseConnectionSpec& spec)
{
    const Dialect dialect = dialect_of(spec);
    if (dialect == Dialect::Odbc || dialect == Dialect::Oracle) {
        db.rollback();
    } else {
        try_run(db, QStringLiteral("ROLLBACK"));
    }
}

// pg_catalog's volatile functions that act on nothing but their own answer
// (system and bernoulli are the TABLESAMPLE methods, named like calls).
const QStringList kHarmlessVolatile{QStringLiteral("random"),    QStringLiteral("clock_timestamp"),
                                    QStringLiteral("gen_random_uuid"), QStringLiteral("timeofday"),
                                    QStringLiteral("system"),    QStringLiteral("bernoulli")};

// What a statement may call in PostgreSQL: functions by name (every
// overload; an unqualified name in every schema of the search path, where
// the server looks it up), the functions behind operators of any schema, and
// whatever the rules of named views and the row security policies of named
// tables use, through views of views. Besides, what the server calls without
// the function being named: the function of a cast to a named type (or a
// type a view uses, or a domain's base type), of any implicit cast (applied
// to fit arguments, naming nothing), the CHECK constraints of domains the
// statement casts to or hands to or gets from its functions, and the
// support functions of aggregates (which take no volatility of their own).
// Where an implicit cast may apply cannot be told from the names (a UNION
// fits its branches to each other's types), so a volatile one stops every
// statement that names anything.
const QString kPostgresVolatileFunctions = QStringLiteral(
    "WITH RECURSIVE wanted AS ("
    " SELECT e->>0 AS kind, e->>1 AS nsp, e->>2 AS name"
    " FROM pg_catalog.json_array_elements(CAST(? AS pg_catalog.json)) AS e),"
    " parts AS ("
    " SELECT r.oid AS obj, r.ev_class AS rel, 'pg_catalog.pg_rewrite'::pg_catalog.regclass AS cls"
    " FROM pg_catalog.pg_rewrite r"
    " UNION ALL SELECT p.oid, p.polrelid, 'pg_catalog.pg_policy'::pg_catalog.regclass FROM pg_catalog.pg_policy p),"
    " rels(oid) AS ("
    " SELECT c.oid FROM pg_catalog.pg_class c JOIN wanted w ON w.kind = 'n' AND c.relname = w.name"
    " UNION SELECT d.refobjid FROM rels JOIN parts ON parts.rel = rels.oid"
    " JOIN pg_catalog.pg_depend d ON d.classid = parts.cls AND d.objid = parts.obj"
    " AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass),"
    " used AS ("
    " SELECT d.refclassid, d.refobjid FROM rels JOIN parts ON parts.rel = rels.oid"
    " JOIN pg_catalog.pg_depend d ON d.classid = parts.cls AND d.objid = parts.obj),"
    " functions(oid) AS ("
    " SELECT p.oid FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace"
    " JOIN wanted w ON w.kind = 'n' AND p.proname = w.name"
    " AND (n.nspname = w.nsp OR (w.nsp IS NULL AND n.nspname = ANY (pg_catalog.current_schemas(true))))"
    " UNION SELECT o.oprcode::pg_catalog.oid FROM pg_catalog.pg_operator o"
    " JOIN wanted w ON w.kind = 'o' AND o.oprname = w.name"
    " UNION SELECT refobjid FROM used WHERE refclassid = 'pg_catalog.pg_proc'::pg_catalog.regclass"
    " UNION SELECT o.oprcode::pg_catalog.oid FROM used JOIN pg_catalog.pg_operator o ON o.oid = used.refobjid"
    " WHERE used.refclassid = 'pg_catalog.pg_operator'::pg_catalog.regclass),"
    " cast_targets(oid) AS ("
    " SELECT t.oid FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace"
    " JOIN wanted w ON w.kind = 'n' AND t.typname = w.name"
    " AND (n.nspname = w.nsp OR (w.nsp IS NULL AND n.nspname = ANY (pg_catalog.current_schemas(true))))"
    " UNION SELECT refobjid FROM used WHERE refclassid = 'pg_catalog.pg_type'::pg_catalog.regclass"
    " UNION SELECT t.typbasetype FROM cast_targets c JOIN pg_catalog.pg_type t ON t.oid = c.oid"
    " WHERE t.typbasetype <> 0),"
    " checked_types(oid) AS ("
    " SELECT oid FROM cast_targets"
    " UNION SELECT a.t FROM functions f JOIN pg_catalog.pg_proc p ON p.oid = f.oid"
    " CROSS JOIN LATERAL pg_catalog.unnest(p.proargtypes::pg_catalog.oid[] || p.prorettype) AS a(t)"
    " UNION SELECT v.t FROM checked_types c JOIN pg_catalog.pg_type t ON t.oid = c.oid"
    " CROSS JOIN LATERAL (VALUES (t.typbasetype), (t.typelem)) AS v(t) WHERE v.t <> 0),"
    " checks AS ("
    " SELECT d.refclassid, d.refobjid FROM pg_catalog.pg_constraint con"
    " JOIN checked_types c ON c.oid = con.contypid"
    " JOIN pg_catalog.pg_depend d ON d.classid = 'pg_catalog.pg_constraint'::pg_catalog.regclass"
    " AND d.objid = con.oid),"
    " reached(oid) AS ("
    " SELECT oid FROM functions"
    " UNION SELECT c.castfunc FROM pg_catalog.pg_cast c WHERE c.castfunc <> 0"
    " AND (c.castcontext = 'i' OR c.casttarget IN (SELECT oid FROM cast_targets))"
    " UNION SELECT refobjid FROM checks WHERE refclassid = 'pg_catalog.pg_proc'::pg_catalog.regclass"
    " UNION SELECT o.oprcode::pg_catalog.oid FROM checks JOIN pg_catalog.pg_operator o ON o.oid = checks.refobjid"
    " WHERE checks.refclassid = 'pg_catalog.pg_operator'::pg_catalog.regclass),"
    " everything(oid) AS ("
    " SELECT oid FROM reached"
    " UNION SELECT v.f FROM reached r JOIN pg_catalog.pg_aggregate a ON a.aggfnoid = r.oid"
    " CROSS JOIN LATERAL (VALUES (a.aggtransfn::pg_catalog.oid), (a.aggfinalfn::pg_catalog.oid),"
    " (a.aggcombinefn::pg_catalog.oid), (a.aggserialfn::pg_catalog.oid), (a.aggdeserialfn::pg_catalog.oid),"
    " (a.aggmtransfn::pg_catalog.oid), (a.aggminvtransfn::pg_catalog.oid), (a.aggmfinalfn::pg_catalog.oid))"
    " AS v(f) WHERE v.f <> 0)"
    " SELECT DISTINCT n.nspname, p.proname FROM everything f JOIN pg_catalog.pg_proc p ON p.oid = f.oid"
    " JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace WHERE p.provolatile = 'v' ORDER BY 1, 2");

[[noreturn]] void refuse_volatile(const QString& function)
{
    throw DatabaseWriteRefused(
        QStringLiteral("StatementError"),
        QStringLiteral("the statement may call %1, which the database does not mark as a function that only reads "
                       "(it may change data or act outside the transaction); only reads are allowed")
            .arg(function));
}

[[noreturn]] void refuse_unchecked(const QSqlError& error)
{
    throw DatabaseWriteRefused(
        QStringLiteral("StatementError"),
        QStringLiteral("the database could not be asked what the statement's functions do (%1); only reads are "
                       "allowed")
            .arg(text_of(error)));
}

// Every run of operator characters and each part of it: PostgreSQL splits
// some runs ("=-" is "=" then "-").
QStringList operator_names(const QStringList& runs)
{
    QStringList names;
    for (const QString& run : runs) {
        const qsizetype longest = std::min<qsizetype>(run.size(), 63);
        for (qsizetype from = 0; from < run.size(); ++from) {
            for (qsizetype length = 1; length <= longest && from + length <= run.size(); ++length) {
                const QString part = run.mid(from, length);
                if (!names.contains(part)) names << part;
            }
        }
    }
    return names;
}

void check_postgres_reads(QSqlDatabase& db, const SqlNames& names)
{
    Json wanted = Json::array();
    for (const SqlName& name : names.names) {
        wanted.push_back(Json::array({"n", name.schema.isEmpty() ? Json() : Json(name.schema.toStdString()),
                                      name.name.toStdString()}));
    }
    for (const QString& op : operator_names(names.operators)) {
        wanted.push_back(Json::array({"o", nullptr, op.toStdString()}));
    }
    if (wanted.empty()) return;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(kPostgresVolatileFunctions)) refuse_unchecked(query.lastError());
    query.addBindValue(QString::fromStdString(wanted.dump()));
    if (!query.exec()) refuse_unchecked(query.lastError());
    while (query.next()) {
        const QString schema = query.value(0).toString();
        const QString function = query.value(1).toString();
        if (schema == QLatin1String("pg_catalog") && kHarmlessVolatile.contains(function)) continue;
        refuse_volatile(schema + u'.' + function);
    }
}

// The names a statement reaches in MariaDB/MySQL: its own, and those of
// the definitions of the views it names, through views of views (a view
// calls its functions with the statement that reads it). A view whose
// definition this account cannot read cannot be judged.
SqlNames with_mysql_views(QSqlDatabase& db, const SqlNames& statement)
{
    struct View {
        QString schema;
        QString name;
        QString definition;
    };
    QSqlQuery listing(db);
    listing.setForwardOnly(true);
    if (!listing.exec(QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME, VIEW_DEFINITION, DATABASE() "
                                     "FROM information_schema.VIEWS"))) {
        refuse_unchecked(listing.lastError());
    }
    QList<View> views;
    QString current;
    while (listing.next()) {
        views.push_back({listing.value(0).toString(), listing.value(1).toString(), listing.value(2).toString()});
        current = listing.value(3).toString();
    }
    SqlNames all = statement;
    QList<bool> read(views.size(), false);
    // The list grows while it is walked: each definition read adds its names.
    for (qsizetype i = 0; i < all.names.size(); ++i) {
        // A name of a view stands alone (the default database's) or follows
        // its database's name; after anything else it is a column.
        const SqlName name = all.names[i];
        const QString schema = name.qualifier.isEmpty() ? current : name.qualifier;
        for (qsizetype v = 0; v < views.size(); ++v) {
            const View& view = views[v];
            if (read[v] || view.name.compare(name.name, Qt::CaseInsensitive) != 0 ||
                view.schema.compare(schema, Qt::CaseInsensitive) != 0) {
                continue;
            }
            read[v] = true;
            const QString shown = view.schema + u'.' + view.name;
            if (view.definition.trimmed().isEmpty()) {
                throw DatabaseWriteRefused(
                    QStringLiteral("StatementError"),
                    QStringLiteral("the statement reads the view %1, whose definition this account may not see, so "
                                   "what it calls cannot be judged; only reads are allowed")
                        .arg(shown));
            }
            SqlNames used;
            try {
                used = sql_names(view.definition, SqlDialect::Mysql);
            } catch (const DatabaseValueError& error) {
                throw DatabaseWriteRefused(
                    QStringLiteral("StatementError"),
                    QStringLiteral("the definition of the view %1 cannot be judged (%2); only reads are allowed")
                        .arg(shown, QString::fromUtf8(error.what())));
            }
            all.names += used.names;
            all.operators += used.operators;
        }
    }
    return all;
}

void check_mysql_reads(QSqlDatabase& db, const SqlNames& statement)
{
    const SqlNames names = with_mysql_views(db, statement);
    const auto named = [&names](const QString& schema, const QString& function) {
        for (const SqlName& name : names.names) {
            if (name.name.compare(function, Qt::CaseInsensitive) != 0) continue;
            if (name.schema.isEmpty() || schema.isEmpty() || name.schema.compare(schema, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    };
    QSqlQuery routines(db);
    routines.setForwardOnly(true);
    if (!routines.exec(QStringLiteral("SELECT ROUTINE_SCHEMA, ROUTINE_NAME FROM information_schema.ROUTINES "
                                      "WHERE ROUTINE_TYPE = 'FUNCTION'"))) {
        refuse_unchecked(routines.lastError());
    }
    while (routines.next()) {
        if (named(routines.value(0).toString(), routines.value(1).toString())) {
            refuse_volatile(routines.value(0).toString() + u'.' + routines.value(1).toString());
        }
    }
    // Loadable functions (a library's code run by the server) are listed
    // only to accounts that may read the mysql schema; elsewhere the
    // read-only transaction and the list above are what is left.
    QSqlQuery loadable(db);
    loadable.setForwardOnly(true);
    if (loadable.exec(QStringLiteral("SELECT name FROM mysql.func"))) {
        while (loadable.next()) {
            if (named(QString(), loadable.value(0).toString())) refuse_volatile(loadable.value(0).toString());
        }
    }
    // Every other call must be a built-in function known to compute only
    // from its arguments: the server keeps no record a client can read of
    // which of its own functions act (named locks, waits on replication,
    // the functions plugins and components add).
    if (const std::optional<QString> call = first_unlisted_call(names, SqlDialect::Mysql)) {
        throw DatabaseWriteRefused(QStringLiteral("StatementError"),
                                   QStringLiteral("the statement may call %1, which is not one of the built-in "
                                                  "functions known only to compute from their arguments; only "
                                                  "reads are allowed")
                                       .arg(*call));
    }
}

// One object of Oracle's catalogue with its synonym's target and what runs
// when it is read: row security (VPD) policies, audit handlers of
// fine-grained auditing, and the access driver of external tables.
const QString kOracleObjects = QStringLiteral(
    "SELECT o.owner, o.object_name, o.object_type, o.oracle_maintained, s.table_owner, s.table_name, s.db_link,"
    " (SELECT COUNT(*) FROM all_policies p WHERE p.object_owner = o.owner AND p.object_name = o.object_name"
    " AND p.enable = 'YES'),"
    " (SELECT COUNT(*) FROM all_audit_policies a WHERE a.object_schema = o.owner AND a.object_name = o.object_name"
    " AND a.enabled = 'YES' AND a.pf_function IS NOT NULL),"
    " (SELECT COUNT(*) FROM all_external_tables e WHERE e.owner = o.owner AND e.table_name = o.object_name)"
    " FROM all_objects o LEFT JOIN all_synonyms s ON o.object_type = 'SYNONYM' AND s.owner = o.owner"
    " AND s.synonym_name = o.object_name"
    " WHERE o.owner = ? AND o.object_name = ? AND o.subobject_name IS NULL");

// The expressions of a table's virtual columns (the hidden ones of
// function-based indexes are read by no statement that does not name them).
const QString kOracleVirtualColumns = QStringLiteral(
    "SELECT data_default FROM all_tab_cols WHERE owner = ? AND table_name = ? AND virtual_column = 'YES'"
    " AND hidden_column = 'NO'");

// The object a name means to SQL Server, found the way the server finds
// it (OBJECT_ID: the default schema, then dbo, and sys for system views),
// with the row security predicates bound to it.
const QString kSqlServerObject = QStringLiteral(
    "SELECT SCHEMA_NAME(o.schema_id), o.name, o.type, o.is_ms_shipped,"
    " (SELECT COUNT(*) FROM sys.security_predicates p JOIN sys.security_policies sp ON sp.object_id = p.object_id"
    " WHERE p.target_object_id = o.object_id AND sp.is_enabled = 1)"
    " FROM sys.all_objects o WHERE o.object_id = OBJECT_ID(?)");

const QString kSqlServerComputedColumns =
    QStringLiteral("SELECT c.definition FROM sys.computed_columns c WHERE c.object_id = OBJECT_ID(?)");

[[noreturn]] void refuse_uncatalogued(const QSqlError& error)
{
    throw DatabaseWriteRefused(
        QStringLiteral("StatementError"),
        QStringLiteral("the database's catalogue could not be asked what the statement reads (%1); only reads are "
                       "allowed")
            .arg(text_of(error)));
}

QSqlQuery catalog_query(QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) refuse_uncatalogued(query.lastError());
    for (const QVariant& value : values) query.addBindValue(value);
    if (!query.exec()) refuse_uncatalogued(query.lastError());
    return query;
}

QStringList computed_definitions(QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QStringList definitions;
    QSqlQuery query = catalog_query(db, sql, values);
    while (query.next()) definitions << query.value(0).toString();
    if (query.lastError().isValid()) refuse_uncatalogued(query.lastError());
    return definitions;
}

QString code_of_oracle_table(const QSqlQuery& row)
{
    if (row.value(7).toLongLong() > 0) return QStringLiteral("the function of a row security policy");
    if (row.value(8).toLongLong() > 0) return QStringLiteral("the handler of a fine-grained audit policy");
    if (row.value(9).toLongLong() > 0) {
        return QStringLiteral("the access driver of an external table (which may run a program on the server)");
    }
    return {};
}

void check_oracle_reads(QSqlDatabase& db, const SqlNames& names)
{
    QString current;
    {
        QSqlQuery schema =
            catalog_query(db, QStringLiteral("SELECT SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA') FROM dual"), {});
        if (!schema.next()) refuse_uncatalogued(schema.lastError());
        current = schema.value(0).toString();
    }
    QHash<QPair<QString, QString>, QList<CatalogObject>> seen;
    const CatalogLookup lookup = [&db, &seen](const QString& owner, const QString& name) {
        const QPair<QString, QString> key{owner, name};
        if (const auto it = seen.constFind(key); it != seen.constEnd()) return *it;
        QList<CatalogObject> objects;
        // Each query is done with before the next one starts: a driver may
        // hold one open result per connection.
        QSqlQuery row = catalog_query(db, kOracleObjects, {owner, name});
        while (row.next()) {
            CatalogObject object;
            object.owner = row.value(0).toString();
            object.name = row.value(1).toString();
            object.type = row.value(2).toString();
            object.maintained = row.value(3).toString() == QLatin1String("Y");
            object.target_owner = row.value(4).toString();
            object.target_name = row.value(5).toString();
            object.target_link = row.value(6).toString();
            object.runs_code = code_of_oracle_table(row);
            objects << object;
        }
        if (row.lastError().isValid()) refuse_uncatalogued(row.lastError());
        row.finish();
        for (CatalogObject& object : objects) {
            if (object.type == QLatin1String("TABLE")) {
                object.computed = computed_definitions(db, kOracleVirtualColumns, {object.owner, object.name});
            }
        }
        seen.insert(key, objects);
        return objects;
    };
    if (const auto refusal = catalog_reads_refusal(SqlDialect::Oracle, names, current, lookup)) {
        throw DatabaseWriteRefused(QStringLiteral("StatementError"), *refusal);
    }
}

// A name for OBJECT_ID, each part in brackets: the server reads the value
// as a name, never as SQL.
QString bracketed(const QString& part)
{
    return u'[' + QString(part).replace(QStringLiteral("]"), QStringLiteral("]]")) + u']';
}

void check_sql_server_reads(QSqlDatabase& db, const SqlNames& names)
{
    QHash<QString, QList<CatalogObject>> seen;
    const CatalogLookup lookup = [&db, &seen](const QString& schema, const QString& name) {
        const QString wanted = schema.isEmpty() ? bracketed(name) : bracketed(schema) + u'.' + bracketed(name);
        if (const auto it = seen.constFind(wanted); it != seen.constEnd()) return *it;
        QList<CatalogObject> objects;
        QSqlQuery row = catalog_query(db, kSqlServerObject, {wanted});
        while (row.next()) {
            CatalogObject object;
            object.owner = row.value(0).toString();
            object.name = row.value(1).toString();
            object.type = row.value(2).toString().trimmed();
            object.maintained = row.value(3).toBool();
            if (row.value(4).toLongLong() > 0) {
                object.runs_code = QStringLiteral("the predicate of a row security policy");
            }
            objects << object;
        }
        if (row.lastError().isValid()) refuse_uncatalogued(row.lastError());
        row.finish();
        for (CatalogObject& object : objects) {
            if (object.type == QLatin1String("U")) {
                object.computed = computed_definitions(db, kSqlServerComputedColumns, {wanted});
            }
        }
        seen.insert(wanted, objects);
        return objects;
    };
    if (const auto refusal = catalog_reads_refusal(SqlDialect::SqlServer, names, QString(), lookup)) {
        throw DatabaseWriteRefused(QStringLiteral("StatementError"), *refusal);
    }
}

QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

Json DatabaseQueryResult::to_json() const
{
    Json names = Json::array();
    for (const QString& column : columns) {
        names.push_back(column.toStdString());
    }
    return Json{{"columns", names}, {"rows", rows}, {"row_count", row_count}, {"truncated", truncated}};
}

QThreadPool* database_pool()
{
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
        return ("\\x" + value.toByteArray().toHex()).toStdString();
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate).toStdString();
    case QMetaType::QTime: {
        const QTime time = value.toTime();
        return time.toString(time.msec() ? Qt::ISODateWithMs : Qt::ISODate).toStdString();
    }
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        return moment.toString(moment.time().msec() ? Qt::ISODateWithMs : Qt::ISODate).toStdString();
    }
    default:
        return value.toString().toStdString();
    }
}

void check_reported_reads(QSqlDatabase& db, const DatabaseConnectionSpec& spec, const SqlNames& names)
{
    if (spec.provider == QLatin1String("postgresql")) {
        check_postgres_reads(db, names);
    } else if (spec.provider == QLatin1String("mysql")) {
        check_mysql_reads(db, names);
    } else if (spec.provider == QLatin1String("oracle")) {
        check_oracle_reads(db, names);
    } else if (spec.provider == QLatin1String("mssql")) {
        check_sql_server_reads(db, names);
    }
}

DatabaseQueryResult execute_read_only_query(const DatabaseConnectionSpec& spec, const PositionalStatement& statement,
                                            qint64 max_rows, int statement_timeout_seconds,
                                            const std::optional<SqlNames>& names)
{
    ScopedConnection connection(spec);
    QSqlDatabase db = connection.db();
    DatabaseQueryResult result;
    begin_read_only(db, spec, max_rows, statement_timeout_seconds);
    try {
        if (names) check_reported_reads(db, spec, *names);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // Exact decimals arrive as text and keep every digit (12.50 stays
        // 12.50); floating-point columns still arrive as numbers.
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        bool ran = false;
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
            if (result.row_count == max_rows) {
                result.truncated = true;
                break;
            }
            Json row = Json::object();
            for (int i = 0; i < result.columns.size(); ++i) {
                row[result.columns[i].toStdString()] = database_value_to_json(query.value(i));
            }
            result.rows.push_back(std::move(row));
            ++result.row_count;
        }
        if (query.lastError().isValid()) {
            throw_statement_error(spec, query.lastError());
        }
        query.finish();
    } catch (...) {
        roll_back(db, spec);
        throw;
    }
    roll_back(db, spec);
    return result;
}

void check_database_connection(const DatabaseConnectionSpec& spec)
{
    ScopedConnection connection(spec);
    QSqlDatabase db = connection.db();
    run(db, QStringLiteral("SELECT 1"), QStringLiteral("StatementError"));
}
