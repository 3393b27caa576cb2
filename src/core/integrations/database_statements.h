#pragma once
// What the database action may send to a database: the canned requests of
// each dialect (list the tables, describe the columns, read a table), the
// assistant's own query, and the read-only gate every statement passes
// before a connection is opened. The gate is the early refusal of writes:
// the database itself runs every statement in a read-only transaction
// (database_session.h), and what the database reports of the functions a
// statement names decides whether it may act beyond that transaction
// (check_reported_reads). The list of known server functions here is a
// second line only.
#include "utils/json.h"

#include <optional>

#include <QString>
#include <QList>
#include <QStringList>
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

// The SQL dialect whose lexical rules a statement is read by.
enum class SqlDialect { Postgres, Mysql, Oracle, SqlServer };

SqlDialect sql_dialect_of(const QString& provider);

// A name a statement uses: `schema` is set only where the name is called
// as a qualified function ("s.f("); every other name, unqualified calls
// included, may be any schema's.
struct SqlName {
    QString schema;
    QString name;
    bool called = false;  // followed by "("
    // The name before the dot of "q.name", whatever it names (a schema, a
    // table, an alias); empty for a name that stands alone.
    QString qualifier;
    bool operator==(const SqlName&) const = default;
};

// What a statement names, as the database's catalogue would spell it:
// comments and literals skipped (MySQL's executable comments read as code),
// unquoted names folded as the dialect folds them (ASCII lower case;
// Oracle upper case), quoted names as written. A backslash in a plain
// literal is read both ways (escape or not), so what either reading could
// call is listed. Throws DatabaseValueError where the text cannot be read
// with certainty (an unterminated literal, comment or quoted name, a name
// spelt with Unicode escapes).
// A dotted name as a statement writes it ("t", "s.t", "db..t" with a part
// left empty), each part as the catalogue spells it (SQL Server: as
// written, since its collation decides whether case counts).
struct SqlPath {
    QStringList parts;
    // It stands where a FROM clause reads a relation: after FROM, JOIN,
    // APPLY or a comma between them.
    bool relation = false;
    bool called = false;  // followed by "("
    bool operator==(const SqlPath&) const = default;
};

struct SqlNames {
    QList<SqlName> names;
    QStringList operators;  // runs of operator characters
    QList<SqlPath> paths;
    // Relations the statement defines itself (WITH name AS (...)).
    QStringList defined;
};
SqlNames sql_names(const QString& sql, SqlDialect dialect);

// The first call of the statement that is neither a built-in function of
// the dialect's list of those that only compute from their arguments nor a
// key word written like a call (IN (...), OVER (...)); none if all are.
std::optional<QString> first_unlisted_call(const SqlNames& names, SqlDialect dialect);

// Oracle and SQL Server keep no record a client can trust of what a stored
// function does, so a read there calls nothing but the listed built-in
// functions. Throws DatabaseValueError naming the first other call.
void check_calls_are_builtin(const SqlNames& names, SqlDialect dialect);

// A letter or "_" followed by letters, digits, "_", "$" or "#"; throws
// "{field} is required" / "{field} contains unsupported characters".
QString validate_identifier(const QString& value, const QString& field);

// Rewrites ":name" placeholders outside literals, quoted names, comments and
// PostgreSQL's "::" casts to "?" and lists their values. A placeholder
// without a value is an error; values nobody names are not sent.
PositionalStatement bind_positionally(const DatabaseStatement& statement);
