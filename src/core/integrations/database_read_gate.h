#pragma once
// The read gate: whether a statement the assistant asked for may run on the
// user's database without the user being asked. A statement runs unasked
// only when everything it can reach is vouched for; what cannot be read
// with certainty is refused, and what can be read but not vouched for is
// asked before anything runs (under every approval mode).
//
// The text is read by sql_lexer.h, the same reading that binds its values.
// What it may reach is judged dialect by dialect:
//  - database_read_gate.cpp: the names a statement uses in every reading,
//    and the built-in functions of MySQL, Oracle and SQL Server known only
//    to compute from their arguments.
//  - database_read_gate_postgres.cpp: the catalogue says what every name,
//    operator, cast, domain and aggregate leads to; pg_catalog's own
//    non-volatile functions are vouched for, but for those that read
//    relations or run SQL chosen at run time; a function of anyone else
//    only where its SQL or PL/pgSQL body, judged the same way, is.
//  - database_read_gate_mysql.cpp: no stored or loadable function, and
//    only the listed built-ins, through the views a statement reads.
//  - database_read_gate_sqlserver.cpp: the whole text is one SELECT (T-SQL
//    runs a batch of statements written one after another).
//  - database_read_gate_catalogues.cpp: on Oracle and SQL Server the
//    relations read are tables or the database's own, as their catalogues
//    show (judged by database_catalog.h).
#include "core/integrations/sql_lexer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

class QSqlDatabase;
class QSqlError;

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

// What a statement names in any of its readings, as the database's
// catalogue would spell it: comments and literals skipped (MySQL's
// executable comments read as code), unquoted names folded as the dialect
// folds them, quoted names as written.
struct SqlNames {
    QList<SqlName> names;
    QStringList operators;  // runs of operator characters
    QList<SqlPath> paths;
    // Relations the statement defines itself (WITH name AS (...)).
    QStringList defined;
};

// Throws DatabaseValueError where the text cannot be read with certainty.
SqlNames sql_names(const QString& sql, SqlDialect dialect);

// The first call of the statement that is neither a built-in function of
// the dialect's list of those that only compute from their arguments nor a
// key word written like a call (IN (...), OVER (...)); none if all are.
std::optional<QString> first_unlisted_call(const SqlNames& names, SqlDialect dialect);

// Oracle and SQL Server keep no record a client can trust of what a stored
// function does, so a read there calls nothing but the listed built-in
// functions. Throws DatabaseValueError naming the first other call.
void check_calls_are_builtin(const SqlNames& names, SqlDialect dialect);

// SQL Server runs every statement of a batch, written one after another
// with no separator. Throws DatabaseValueError unless the whole text is one
// SELECT: read by what the SELECT grammar allows at each place, anything
// that could end it and begin another statement refuses it, and so does
// any form of SELECT this reading does not know.
void check_single_select(const QString& sql);

// What a statement is judged by before a connection is opened: refuses what
// its text alone shows (DatabaseValueError) and returns the names to look
// up once connected.
SqlNames judge_statement_text(const QString& sql, SqlDialect dialect);

// The statement may reach what the database cannot vouch for; it runs only
// once the user allowed each of `unvouched` ("public.kick_others (marked
// volatile)").
class DatabaseNeedsConsent : public std::runtime_error
{
public:
    explicit DatabaseNeedsConsent(QStringList unvouched)
        : std::runtime_error(unvouched.join(QStringLiteral("; ")).toStdString()), unvouched_(std::move(unvouched))
    {
    }
    const QStringList& unvouched() const { return unvouched_; }

private:
    QStringList unvouched_;
};

// Asks the database, inside the statement's own read-only transaction, what
// `names` can reach, and lists what it cannot vouch for (empty: the
// statement may run unasked). Throws DatabaseWriteRefused where the
// catalogue cannot be asked or (Oracle, SQL Server) where it shows the
// statement reads more than tables and the database's own views.
QStringList unvouched_reads(QSqlDatabase& db, const QString& provider, const SqlNames& names);

// The dialects' own parts, each in its file.
QStringList postgres_unvouched(QSqlDatabase& db, const SqlNames& names);
QStringList mysql_unvouched(QSqlDatabase& db, const SqlNames& names);
void check_oracle_catalogue(QSqlDatabase& db, const SqlNames& names);
void check_sql_server_catalogue(QSqlDatabase& db, const SqlNames& names);

// The server's own words for a failed query, else the driver's.
QString database_error_text(const QSqlError& error);

// The catalogue could not be asked what a statement's functions do: what
// cannot be judged counts as a change.
[[noreturn]] void refuse_unasked_functions(const QSqlError& error);
