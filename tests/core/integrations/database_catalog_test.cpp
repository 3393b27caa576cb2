// What Oracle and SQL Server statements may read, judged against a small
// catalogue: the relations a statement names, how Oracle resolves names
// and synonyms, and which catalogue rows may run.
#include "core/integrations/database_catalog.h"
#include "core/integrations/database_statements.h"

#include <gtest/gtest.h>

namespace {

// Builds one catalogue row from UTF-8 text; `maintained` defaults to false, and the tests set it
// only for SYS, sys and INFORMATION_SCHEMA rows. That flag is what lets a dictionary view such as
// SYS.ALL_TABLES run while a user's view is refused.
CatalogObject object(const char* owner, const char* name, const char* type, bool maintained = false)
{
    CatalogObject made;
    made.owner = QString::fromUtf8(owner);
    made.name = QString::fromUtf8(name);
    made.type = QString::fromUtf8(type);
    made.maintained = maintained;
    return made;
}

// A synonym is an ordinary row of type "SYNONYM" that also carries a target. An empty `link` keeps
// the target on the same database, while a non-empty one such as "LINK1" yields the "on another
// database" refusal for HR.REMOTE.
CatalogObject synonym(const char* owner, const char* name, const char* target_owner, const char* target_name,
                      const char* link = "", bool maintained = false)
{
    CatalogObject made = object(owner, name, "SYNONYM", maintained);
    made.target_owner = QString::fromUtf8(target_owner);
    made.target_name = QString::fromUtf8(target_name);
    made.target_link = QString::fromUtf8(link);
    return made;
}

// Takes the row by value and moves the definitions in, so it can wrap `object(...)` directly in
// the initializer lists. An empty QString definition stands for a computed column whose text the
// account cannot read, as dbo.Unseen expects.
CatalogObject with_computed(CatalogObject made, QStringList definitions)
{
    made.computed = std::move(definitions);
    return made;
}

// The text set here is quoted back in refusals, e.g. "reading HR.SECURED runs the function of a
// row security policy", so the expected strings depend on its exact wording.
CatalogObject with_code(CatalogObject made)
{
    made.runs_code = QStringLiteral("the function of a row security policy");
    return made;
}

// Oracle: the user HR, the dictionary of SYS reached through PUBLIC synonyms.
const QList<CatalogObject> kOracle{
    object("HR", "EMPLOYEES", "TABLE"),
    object("HR", "EMP_V", "VIEW"),
    object("HR", "SALES_MV", "TABLE"),
    object("HR", "SALES_MV", "MATERIALIZED VIEW"),
    object("HR", "KICK", "FUNCTION"),
    object("HR", "SEQ1", "SEQUENCE"),
    object("HR", "EMP_IDX", "INDEX"),
    object("HR", "Mixed", "TABLE"),
    synonym("HR", "EMP_SYN", "HR", "EMPLOYEES"),
    synonym("HR", "VIEW_SYN", "HR", "EMP_V"),
    synonym("HR", "FN_SYN", "HR", "KICK"),
    synonym("HR", "REMOTE", "SCOTT", "EMP", "LINK1"),
    synonym("HR", "LOOP", "HR", "LOOP"),
    // The user's own synonym comes before the PUBLIC one of that name.
    synonym("HR", "ORDERS", "HR", "EMP_V"),
    synonym("PUBLIC", "ORDERS", "SYS", "DUAL", "", true),
    with_code(object("HR", "SECURED", "TABLE")),
    with_computed(object("HR", "PRICED", "TABLE"), {QStringLiteral("\"PRICE\"*\"QTY\"")}),
    with_computed(object("HR", "SCORED", "TABLE"), {QStringLiteral("\"HR\".\"SCORE\"(\"X\")")}),
    object("SYS", "DUAL", "TABLE", true),
    synonym("PUBLIC", "DUAL", "SYS", "DUAL", "", true),
    object("SYS", "ALL_TABLES", "VIEW", true),
    synonym("PUBLIC", "ALL_TABLES", "SYS", "ALL_TABLES", "", true),
    object("SYS", "ALL_TAB_COLUMNS", "VIEW", true),
    synonym("PUBLIC", "ALL_TAB_COLUMNS", "SYS", "ALL_TAB_COLUMNS", "", true),
    object("SYS", "DBMS_RANDOM", "PACKAGE", true),
    synonym("PUBLIC", "DBMS_RANDOM", "SYS", "DBMS_RANDOM", "", true),
    synonym("PUBLIC", "PUBLIC_V", "HR", "EMP_V"),
    // A target this account cannot see.
    synonym("PUBLIC", "DBA_USERS", "SYS", "DBA_USERS", "", true),
};

// SQL Server: an unqualified name is the default schema's (dbo), as
// OBJECT_ID finds it, with case told apart as a case-sensitive collation
// does.
const QList<CatalogObject> kSqlServer{
    object("dbo", "Orders", "U"),
    object("dbo", "OrdersView", "V"),
    object("dbo", "OrdersSyn", "SN"),
    object("dbo", "Lines", "IF"),
    object("dbo", "Counter", "SO"),
    object("sys", "objects", "V", true),
    object("INFORMATION_SCHEMA", "TABLES", "V", true),
    object("INFORMATION_SCHEMA", "COLUMNS", "V", true),
    with_code(object("dbo", "Secured", "U")),
    with_computed(object("dbo", "Priced", "U"), {QStringLiteral("([Price]*[Qty])")}),
    with_computed(object("dbo", "Scored", "U"), {QStringLiteral("([dbo].[Score]([x]))")}),
    with_computed(object("dbo", "Unseen", "U"), {QString()}),
};

// Returns a lookup that filters `catalogue` by exact, case-sensitive QString equality on both name
// and owner. That is why SQL Server's "orders" finds nothing beside "Orders". `asked`, when given,
// must outlive the returned lambda, because only the pointer is captured.
CatalogLookup lookup_in(const QList<CatalogObject>& catalogue, const QString& default_schema, int* asked = nullptr)
{
    // The catalogue and default schema are captured by value, so the lambda stays valid after the
    // caller's arguments go away.
    return [catalogue, default_schema, asked](const QString& schema, const QString& name) {
        if (asked) ++*asked;
        QList<CatalogObject> found;
        for (const CatalogObject& candidate : catalogue) {
            // An empty schema stands for the default one: with default "dbo", ("", "Orders") finds
            // dbo.Orders. With an empty default, an unqualified lookup matches only rows whose
            // owner is empty, and no row here has one.
            if (candidate.name == name && candidate.owner == (schema.isEmpty() ? default_schema : schema)) {
                found << candidate;
            }
        }
        // Every matching row is returned, so HR.SALES_MV comes back twice, as a TABLE and as a
        // MATERIALIZED VIEW. No match gives an empty list rather than an error.
        return found;
    };
}

// The refusal of `sql`, or "" when it may run.
QString refusal_of(const char* sql, SqlDialect dialect)
{
    // Names are read first and judged second. A statement sql_names cannot read never reaches the
    // catalogue.
    const SqlNames names = sql_names(QString::fromUtf8(sql), dialect);
    const bool oracle = dialect == SqlDialect::Oracle;
    // HR is the connected user for both dialects, and "dbo" is the default schema for both. Oracle
    // names arrive folded to upper case, so they match the upper-case owners only when the code
    // under test asks with an owner.
    const auto refusal = catalog_reads_refusal(dialect, names, QStringLiteral("HR"),
                                               lookup_in(oracle ? kOracle : kSqlServer, QStringLiteral("dbo")));
    // No refusal becomes an empty string, which is what the tables compare against for statements
    // that may run.
    return refusal.value_or(QString());
}

}  // namespace

// Lists only the paths marked as relations, not column names or aliases. Those are the names a
// catalogue judgement has to resolve.
TEST(SqlNames, RelationsAreWhatFromAndJoinRead)
{
    const auto relations_of = [](const char* sql, SqlDialect dialect) {
        QStringList found;
        const SqlNames names = sql_names(QString::fromUtf8(sql), dialect);
        for (const SqlPath& path : names.paths) {
            // Parts are joined with '.', and "()" marks a relation that is called, as in SQL
            // Server's "dbo.Lines()" under CROSS APPLY. Empty parts survive the join, so "db..t"
            // keeps its missing schema.
            if (path.relation) found << path.parts.join(u'.') + (path.called ? "()" : "");
        }
        // Names defined by WITH are reported separately. Their uses, e.g. RECENT and OLDER, still
        // appear among the relations above.
        for (const QString& defined : names.defined) found << "defined " + defined;
        return found;
    };
    struct Case {
        const char* sql;
        SqlDialect dialect;
        QStringList expected;
    };
    // In the first case, aliases a and b and the ORDER BY columns are not relations. The
    // subquery's W is, and Oracle folds hr.emp to "HR.EMP".
    const Case cases[] = {
        {"SELECT a.x, b.y FROM hr.emp a JOIN dept b ON a.d = b.d, loc WHERE a.x IN (SELECT z FROM w) ORDER BY a.x, b.y",
         SqlDialect::Oracle,
         {"HR.EMP", "DEPT", "LOC", "W"}},
        // FROM inside a call is no clause; a subquery or join in parentheses is.
        {"SELECT EXTRACT(YEAR FROM d), TRIM(LEADING '0' FROM c) FROM (t1 JOIN t2 ON t1.i = t2.i), (SELECT 1 FROM dual)",
         SqlDialect::Oracle,
         {"T1", "T2", "DUAL"}},
        {"WITH recent AS (SELECT * FROM emp), older AS (SELECT 1 FROM dual) SELECT * FROM recent, older",
         SqlDialect::Oracle,
         {"EMP", "DUAL", "RECENT", "OLDER", "defined RECENT", "defined OLDER"}},
        {"SELECT * FROM \"Mixed\" m, lateral (SELECT 1 FROM dual) x", SqlDialect::Oracle, {"Mixed", "DUAL"}},
        {"SELECT a FROM t UNION SELECT b FROM u GROUP BY b, c", SqlDialect::Oracle, {"T", "U"}},
        // SQL Server keeps the case as written and reads brackets; APPLY
        // reads a relation too.
        {"SELECT TOP (5) o.Id FROM [Sales].[Orders] AS o WITH (NOLOCK) CROSS APPLY dbo.Lines(o.Id) l, Other",
         SqlDialect::SqlServer,
         {"Sales.Orders", "dbo.Lines()", "Other"}},
        {"SELECT * FROM db..t JOIN srv.db.dbo.u ON 1 = 1", SqlDialect::SqlServer, {"db..t", "srv.db.dbo.u"}},
    };
    // Each failure is tagged with its statement, since every case shares one assertion.
    for (const Case& c : cases) {
        EXPECT_EQ(relations_of(c.sql, c.dialect), c.expected) << c.sql;
    }
}

// Each statement runs through `refusal_of` against kOracle with HR as the user.
TEST(DatabaseCatalog, OracleReadsOnlyTablesAndTheDictionary)
{
    struct Case {
        const char* sql;
        const char* refusal;  // a part of the refusal; "" where the statement may run
    };
    // The expected refusals are fragments, so one case checks only the part of the message it is
    // about. For example, the DBA_USERS case checks the synonym and its unseen target, not the
    // rest of the sentence.
    const Case cases[] = {
        {"SELECT * FROM employees", ""},
        {"SELECT e.first_name FROM hr.employees e WHERE e.id > 3", ""},
        {"SELECT * FROM sales_mv", ""},
        {"SELECT * FROM \"Mixed\"", ""},
        {"SELECT * FROM emp_syn", ""},
        {"SELECT priced.total FROM priced", ""},
        // The dictionary through PUBLIC synonyms, and the canned requests.
        {"SELECT 1 FROM dual", ""},
        {"SELECT owner, table_name FROM all_tables JOIN sys.all_tab_columns USING (owner, table_name)", ""},
        {"SELECT owner AS table_schema, table_name, column_name, data_type FROM all_tab_columns WHERE (? IS NULL OR "
         "owner = UPPER(?)) ORDER BY owner, table_name, column_id FETCH FIRST ? ROWS ONLY",
         ""},
        {"WITH emp_v AS (SELECT * FROM employees) SELECT * FROM emp_v", ""},
        // Views of users run what their definitions call.
        {"SELECT * FROM emp_v", "HR.EMP_V is a view"},
        {"SELECT * FROM hr.emp_v", "HR.EMP_V is a view"},
        {"SELECT * FROM view_syn", "HR.VIEW_SYN is a synonym of HR.EMP_V: HR.EMP_V is a view"},
        {"SELECT * FROM public_v", "PUBLIC.PUBLIC_V is a synonym of HR.EMP_V: HR.EMP_V is a view"},
        {"SELECT * FROM orders", "HR.ORDERS is a synonym of HR.EMP_V"},
        // Functions, packages and sequences, called without parentheses.
        {"SELECT kick FROM dual", "HR.KICK is a function, not a table"},
        {"SELECT fn_syn FROM dual", "HR.FN_SYN is a synonym of HR.KICK: HR.KICK is a function"},
        {"SELECT seq1.nextval FROM dual", "HR.SEQ1 is a sequence"},
        {"SELECT dbms_random.value FROM dual", "SYS.DBMS_RANDOM is a package"},
        {"SELECT sys.dbms_random.value FROM dual", "SYS.DBMS_RANDOM is a package"},
        // Other databases.
        {"SELECT * FROM remote", "HR.REMOTE is a synonym of SCOTT.EMP@LINK1, on another database"},
        {"SELECT * FROM emp@link1", "through a database link"},
        // What the catalogue does not show cannot be judged.
        {"SELECT * FROM missing", "reads MISSING, which the database's catalogue does not show"},
        {"SELECT * FROM emp_idx", "reads EMP_IDX, which the database's catalogue does not show"},
        {"SELECT * FROM dba_users", "PUBLIC.DBA_USERS (a synonym of SYS.DBA_USERS), which"},
        {"SELECT * FROM loop", "HR.LOOP leads through more synonyms than can be followed"},
        // Tables whose reading runs code.
        {"SELECT * FROM secured", "reading HR.SECURED runs the function of a row security policy"},
        {"SELECT * FROM scored", "HR.SCORED has a computed column that cannot be judged (the statement calls HR.SCORE"},
    };
    // Every case is judged on its own, so a statement's refusal does not depend on the cases
    // before it.
    for (const Case& c : cases) {
        const QString refusal = refusal_of(c.sql, SqlDialect::Oracle);
        // An empty expected fragment demands no refusal at all. Any other fragment must occur
        // somewhere in the refusal text.
        if (*c.refusal == '\0') {
            EXPECT_EQ(refusal, QString()) << c.sql;
        } else {
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal))) << c.sql << ": " << refusal.toStdString();
        }
    }
}

// Runs against kSqlServer, where an unqualified name resolves in dbo and case must match exactly.
TEST(DatabaseCatalog, SqlServerReadsOnlyTablesAndShippedViews)
{
    struct Case {
        const char* sql;
        const char* refusal;
    };
    // dbo.Priced may be read because its computed definition "([Price]*[Qty])" calls nothing.
    // dbo.Scored's definition calls dbo.Score, so it is refused.
    const Case cases[] = {
        {"SELECT * FROM Orders", ""},
        {"SELECT TOP (5) o.Id FROM [dbo].[Orders] AS o WITH (NOLOCK) WHERE o.Id > 1", ""},
        {"SELECT * FROM sys.objects", ""},
        {"SELECT TABLE_SCHEMA AS table_schema, TABLE_NAME AS table_name, TABLE_TYPE AS table_type FROM "
         "INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_SCHEMA, TABLE_NAME",
         ""},
        {"SELECT TOP (?) * FROM [dbo].[Priced]", ""},
        {"SELECT * FROM OrdersView", "dbo.OrdersView is a view"},
        {"SELECT * FROM dbo.OrdersSyn", "dbo.OrdersSyn is a synonym, not a table"},
        {"SELECT * FROM Lines", "dbo.Lines is a table-valued function"},
        {"SELECT NEXT VALUE FOR Counter", "dbo.Counter is a sequence"},
        // Names are the server's to compare: a case-sensitive database has
        // no "orders".
        {"SELECT * FROM orders", "reads orders, which the database's catalogue does not show"},
        {"SELECT * FROM Missing", "which the database's catalogue does not show"},
        {"SELECT * FROM ##Shared", "reads ##Shared, which the database's catalogue does not show"},
        {"SELECT * FROM Shop.dbo.Orders", "reads Shop.dbo.Orders, a relation of another database or server"},
        {"SELECT * FROM Remote.Shop.dbo.Orders", "a relation of another database or server"},
        {"SELECT * FROM Shop..Orders", "reads Shop..Orders, a relation of another database or server"},
        {"SELECT NEXT VALUE FOR Shop.dbo.Counter", "names Shop.dbo.Counter, which may be an object of another"},
        {"SELECT dbo.Orders.Id FROM dbo.Orders", ""},
        {"SELECT * FROM Secured", "reading dbo.Secured runs the function of a row security policy"},
        {"SELECT * FROM Scored", "dbo.Scored has a computed column that cannot be judged"},
        {"SELECT * FROM Unseen", "dbo.Unseen has a computed column whose definition this account may not see"},
    };
    // Shares the same pass/fragment rule as the Oracle table above.
    for (const Case& c : cases) {
        const QString refusal = refusal_of(c.sql, SqlDialect::SqlServer);
        if (*c.refusal == '\0') {
            EXPECT_EQ(refusal, QString()) << c.sql;
        } else {
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal))) << c.sql << ": " << refusal.toStdString();
        }
    }
}

// Judges single rows with `catalog_object_refusal`, without parsing any statement. A row "runs"
// exactly when no refusal is returned.
TEST(DatabaseCatalog, RowsThatMayRun)
{
    struct Case {
        SqlDialect dialect;
        CatalogObject row;
        bool runs;
    };
    // The maintained flag decides views, admitting SYS.ALL_TABLES and refusing HR.V. A maintained
    // package, SYS.DBMS_LOCK, is still refused. A plain table with `runs_code` set is refused too.
    const Case cases[] = {
        {SqlDialect::Oracle, object("HR", "T", "TABLE"), true},
        {SqlDialect::Oracle, object("HR", "M", "MATERIALIZED VIEW"), true},
        {SqlDialect::Oracle, object("SYS", "ALL_TABLES", "VIEW", true), true},
        {SqlDialect::Oracle, object("HR", "V", "VIEW"), false},
        {SqlDialect::Oracle, object("SYS", "DBMS_LOCK", "PACKAGE", true), false},
        {SqlDialect::Oracle, object("HR", "TY", "TYPE"), false},
        {SqlDialect::Oracle, with_code(object("HR", "T", "TABLE")), false},
        {SqlDialect::SqlServer, object("dbo", "T", "U"), true},
        {SqlDialect::SqlServer, object("sys", "tables", "V", true), true},
        {SqlDialect::SqlServer, object("dbo", "V", "V"), false},
        {SqlDialect::SqlServer, object("dbo", "F", "TF"), false},
        {SqlDialect::SqlServer, object("dbo", "F", "FT"), false},
        {SqlDialect::SqlServer, object("sys", "sp_x", "X", true), false},
        {SqlDialect::SqlServer, object("dbo", "Q", "SQ"), false},
    };
    for (const Case& c : cases) {
        // Owner, name and type identify the failing row, since rows in different cases can share a
        // name, such as HR.T.
        EXPECT_EQ(!catalog_object_refusal(c.dialect, c.row).has_value(), c.runs)
            << c.row.owner.toStdString() << "." << c.row.name.toStdString() << " " << c.row.type.toStdString();
    }
}

// The statement repeats EMPLOYEES, E and E.ID, so a lookup per occurrence would exceed the bound.
// The default schema is empty, so only lookups that name an owner can find EMPLOYEES, and the
// statement must still pass.
TEST(DatabaseCatalog, EachNameIsLookedUpOnceAndAFailedLookupRefuses)
{
    // Counts calls made through the lookup built below.
    int asked = 0;
    const SqlNames names =
        sql_names(QStringLiteral("SELECT e.id, e.id, employees.id FROM employees e, employees"), SqlDialect::Oracle);
    EXPECT_FALSE(catalog_reads_refusal(SqlDialect::Oracle, names, QStringLiteral("HR"),
                                       lookup_in(kOracle, QString(), &asked)));
    // EMPLOYEES, E, ID, E.ID and EMPLOYEES.ID, each in HR and then among
    // PUBLIC synonyms where HR has none.
    EXPECT_LE(asked, 10);

    // Stands for a database error while reading the catalogue. It throws on the first lookup,
    // whatever is asked.
    const CatalogLookup failing = [](const QString&, const QString&) -> QList<CatalogObject> {
        throw std::runtime_error("ORA-00942: table or view does not exist");
    };
    // The lookup's exception must reach the caller unchanged in type, rather than being swallowed
    // and treated as an empty result that lets the statement run.
    EXPECT_THROW(catalog_reads_refusal(SqlDialect::Oracle, names, QStringLiteral("HR"), failing), std::runtime_error);
}
