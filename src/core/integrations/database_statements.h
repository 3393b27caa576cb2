#pragma once
// What the database action may send to a database: the canned requests of
// each dialect (list the tables, describe the columns, read a table), the
// assistant's own query with its named values bound, and the first,
// textual check every statement passes before a connection is opened. What
// a statement may call is judged by the read gate (database_read_gate.h);
// the database itself runs every statement in a read-only transaction
// (database_session.h). The list of known server functions here is a
// second line only.
#include "core/integrations/sql_lexer.h"
#include "utils/json.h"

#include <optional>

#include <QString>
#include <QList>
#include <QStringList>
#include <QVariantList>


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

SqlDialect sql_dialect_of(const QString& provider);

// A letter or "_" followed by letters, digits, "_", "$" or "#"; throws
// "{field} is required" / "{field} contains unsupported characters".
QString validate_identifier(const QString& value, const QString& field);

// Rewrites ":name" placeholders outside literals, quoted names, comments and
// PostgreSQL's "::" casts to "?" and lists their values, reading the text
// as `dialect` does (sql_lexer.h): every reading must find the same
// placeholders. A placeholder without a value is an error; values nobody
// names are not sent. With values, no other "?" may stand anywhere in the
// text: drivers that write their own markers ($1) do so by rules of their
// own, which may not agree with the server's on literals and comments.
PositionalStatement bind_positionally(const DatabaseStatement& statement, SqlDialect dialect);
