#pragma once
// What the database action may send to a database: the canned requests of
// each dialect (list the tables, describe the columns, read a table), the
// assistant's own query, and the read-only gate every statement passes
// before a connection is opened. The gate is the early refusal of writes:
// the database itself runs every statement in a read-only transaction
// (database_session.h). It is the only refusal of the server functions
// that act beyond the transaction (ending other sessions, writing server
// files), which the read-only transaction lets through.
#include "utils/json.h"

#include <QString>
#include <QVariantList>

#include <stdexcept>

// A request the action refuses before anything is sent; its text ends up in
// "Database action failed for {name}: {text}".
class DatabaseValueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit DatabaseValueError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// A statement with its named bind values (":name" in the text), in the
// order the action chose them.
struct DatabaseStatement {
    QString sql;
    Json binds = Json::object();
};

// The same statement with every ":name" replaced by "?" and the values in
// the order of the placeholders, as the SQL drivers bind them.
struct PositionalStatement {
    QString sql;
    QVariantList values;
};

// The provider of an integration key: trimmed, lower-cased, the legacy db_*
// keys mapped (db_postgres -> postgresql, ...); any other key unchanged.
QString canonical_database_provider(const QString& integration_key);

// The schema the canned requests use: the settings' own, else "public" on
// PostgreSQL, "dbo" on SQL Server, and the database name elsewhere.
QString database_default_schema(const QString& provider, const Json& database_config);

// The statement and bind values of `mode` (read_query, list_tables,
// inspect_schema, read_table, sample_table). Throws DatabaseValueError.
DatabaseStatement database_query_for_action(const QString& provider, const QString& mode, const Json& request,
                                            const Json& parameters, const Json& database_config, qint64 max_rows);

// Throws DatabaseValueError unless `sql` is one statement that begins like a
// read and names no writing or administrative keyword and no server function
// whose effect outlives the transaction; returns the statement without its
// trailing semicolons, as it is then sent.
QString validate_read_only_sql(const QString& sql);

// A letter or "_" followed by letters, digits, "_", "$" or "#"; throws
// "{field} is required" / "{field} contains unsupported characters".
QString validate_identifier(const QString& value, const QString& field);

// Rewrites ":name" placeholders outside literals, quoted names, comments and
// PostgreSQL's "::" casts to "?" and lists their values. A placeholder
// without a value is an error; values nobody names are not sent.
PositionalStatement bind_positionally(const DatabaseStatement& statement);
