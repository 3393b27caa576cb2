#include "core/integrations/database_read_gate.h"

#include "core/integrations/database_catalog.h"
#include "core/integrations/database_session.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// Oracle's and SQL Server's catalogues, asked what the relations and other
// names of a statement are (database_catalog.h judges the answers).

namespace {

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
            .arg(database_error_text(error)));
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

void oracle_reads(QSqlDatabase& db, const SqlNames& names)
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

void sql_server_reads(QSqlDatabase& db, const SqlNames& names)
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

}  // namespace

void check_oracle_catalogue(QSqlDatabase& db, const SqlNames& names)
{
    oracle_reads(db, names);
}

void check_sql_server_catalogue(QSqlDatabase& db, const SqlNames& names)
{
    sql_server_reads(db, names);
}
