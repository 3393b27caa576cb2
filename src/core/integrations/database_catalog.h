#pragma once
// What a statement reads on Oracle and SQL Server, judged by the database's
// own catalogue. Neither keeps a record a client could trust of what a
// function or a view's definition does, so a read there names only what
// the catalogue shows to call no code of the database's users: tables (on
// Oracle also materialized views, whose rows are stored) and the tables and
// views the database itself maintains. Views of users, synonyms of
// anything else, functions, sequences, packages, remote objects and
// relations the catalogue does not show are refused.
#include "core/integrations/database_read_gate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One object of the catalogue as a lookup found it.
struct CatalogObject {
    QString owner;  // Oracle: the owner; SQL Server: the schema
    QString name;
    // Oracle: ALL_OBJECTS.OBJECT_TYPE ("TABLE", "VIEW", "SYNONYM", ...);
    // SQL Server: sys.all_objects.type ("U", "V", "SN", ...).
    QString type;
    // ALL_OBJECTS.ORACLE_MAINTAINED = 'Y'; sys.all_objects.is_ms_shipped = 1.
    bool maintained = false;
    // An Oracle synonym's target (ALL_SYNONYMS).
    QString target_owner;
    QString target_name;
    QString target_link;
    // What runs whenever the object is read ("the function of a row
    // security policy"), empty where the catalogue shows nothing.
    QString runs_code;
    // The definitions of its computed (virtual) columns, which run when a
    // row is read; an empty one this account may not see.
    QStringList computed;
};

// The objects called `name` in `schema` that this account can see. Oracle
// asks with an owner always; on SQL Server an empty schema leaves the name
// to the server's own resolution. Throws where the catalogue cannot be
// asked, which refuses the statement.
using CatalogLookup = std::function<QList<CatalogObject>(const QString& schema, const QString& name)>;

// Why reading `object` may run code of the database's users, or nothing
// when the catalogue shows that it does not.
std::optional<QString> catalog_object_refusal(SqlDialect dialect, const CatalogObject& object);

// Why the statement may not run, or nothing when every name it uses is
// judged harmless. Oracle resolves an unqualified name in `current_schema`,
// then among PUBLIC synonyms, and follows synonyms to their targets.
// Relations (what FROM and JOIN read) must be found; any other name is
// judged only where the catalogue knows it (a column is no object, but an
// Oracle function or sequence is called without parentheses).
std::optional<QString> catalog_reads_refusal(SqlDialect dialect, const SqlNames& names, const QString& current_schema,
                                             const CatalogLookup& lookup);
