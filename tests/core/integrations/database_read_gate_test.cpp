// The read gate's judgement of a statement's text, dialect by dialect: the
// names every reading of it shows (read as each server reads it), the
// built-in functions allowed where the database keeps no record, and SQL
// Server's one-SELECT rule, as a table of batches.
#include "core/integrations/database_read_gate.h"
#include "support/database_refusal.h"

#include <gtest/gtest.h>

namespace {

QStringList calls_of(const QString& sql, SqlDialect dialect)
{
    QStringList found;
    for (const SqlName& name : sql_names(sql, dialect).names) {
        if (name.called) found << (name.schema.isEmpty() ? QString() : name.schema + u'.') + name.name;
    }
    return found;
}

}  // namespace

TEST(SqlNames, EveryNameAStatementMayCallIsFoundAndNothingHidesOne)
{
    const auto names_of = [](const QString& sql, SqlDialect dialect) {
        QStringList found;
        for (const SqlName& name : sql_names(sql, dialect).names) {
            found << (name.schema.isEmpty() ? QString() : name.schema + u'.') + name.name + (name.called ? "()" : "");
        }
        return found;
    };
    struct Case {
        const char* sql;
        SqlDialect dialect;
        QStringList expected;
    };
    const Case cases[] = {
        // Unquoted names folded, quoted ones kept; a call qualified by its schema.
        {"SELECT Pg_Sleep(1), \"MiXed\"(), S.F (x)", SqlDialect::Postgres,
         {"select", "pg_sleep()", "MiXed()", "s", "s.f()", "x"}},
        // Comments (nested in PostgreSQL), literals and dollar quotes hide
        // nothing and show nothing.
        {"SELECT /* a /* b */ kick() */ 'f()' , $t$ g() $t$, $$h()$$ -- i()\n, j()", SqlDialect::Postgres,
         {"select", "j()"}},
        // A backslash may or may not escape the quote: both readings count.
        {"SELECT 'a\\', k() --'", SqlDialect::Postgres, {"select", "k()"}},
        {"SELECT E'\\'', k()", SqlDialect::Postgres, {"select", "k()"}},
        // MySQL runs what its executable comments hold; "#" starts a comment.
        {"SELECT 1 /*!50000 , f() */, `g`() # h()", SqlDialect::Mysql, {"select", "f()", "g()"}},
        {"SELECT \"f()\"", SqlDialect::Mysql, {"select"}},
        {"SELECT 1--1, f()", SqlDialect::Mysql, {"select", "f()"}},
        {"SELECT 1 -- a\r, f()", SqlDialect::Postgres, {"select", "f()"}},
        // Oracle folds to upper case and has q'[...]' literals.
        {"select q'[ f() ]', nvl(a, 1), \"x\".g() from dual", SqlDialect::Oracle,
         {"SELECT", "NVL()", "A", "x", "x.G()", "FROM", "DUAL"}},
        {"SELECT [dbo].[f](1)", SqlDialect::SqlServer, {"select", "dbo", "dbo.f()"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names_of(QString::fromUtf8(c.sql), c.dialect), c.expected) << c.sql;
    }
    EXPECT_EQ(sql_names(QStringLiteral("SELECT a=-b, c || d"), SqlDialect::Postgres).operators,
              (QStringList{"=-", "||"}));
    for (const char* unreadable : {"SELECT U&\"d\\0061t\"()", "SELECT 'open", "SELECT /* open", "SELECT $x$ open",
                                   "SELECT 1or f()"}) {
        EXPECT_TRUE(refusal([&] { sql_names(QString::fromUtf8(unreadable), SqlDialect::Postgres); })
                        .startsWith(QLatin1String("the statement cannot be read with certainty")))
            << unreadable;
    }
}

TEST(SqlNames, ReadsCallOnlyTheListedBuiltinsOfTheirDialect)
{
    struct Case {
        const char* sql;
        SqlDialect dialect;
        const char* called;  // null: allowed
    };
    const Case cases[] = {
        {"SELECT COUNT(*), UPPER(name), COALESCE(a, 1) FROM t WHERE id IN (1, 2) AND EXISTS (SELECT 1)",
         SqlDialect::SqlServer, nullptr},
        {"SELECT ROW_NUMBER() OVER (PARTITION BY a ORDER BY b), LEN(x), ISNULL(y, 0) FROM t", SqlDialect::SqlServer,
         nullptr},
        {"SELECT dbo.kick_others()", SqlDialect::SqlServer, "dbo.kick_others"},
        {"SELECT * FROM OPENROWSET('SQLNCLI', 'x', 'y')", SqlDialect::SqlServer, "openrowset"},
        {"SELECT NVL(a, 0), TO_CHAR(d, 'YYYY') FROM t FETCH FIRST 5 ROWS ONLY", SqlDialect::Oracle, nullptr},
        {"SELECT UTL_HTTP.REQUEST('http://x') FROM dual", SqlDialect::Oracle, "UTL_HTTP.REQUEST"},
        {"SELECT my_pkg_fn(1) FROM dual", SqlDialect::Oracle, "MY_PKG_FN"},
        {"SELECT a DIV 2, IF(b, 1, 0), CAST(c AS DECIMAL(5, 2)), DATE_FORMAT(NOW(), '%Y') FROM t", SqlDialect::Mysql,
         nullptr},
        {"SELECT GROUP_REPLICATION_SET_AS_PRIMARY('x')", SqlDialect::Mysql, "group_replication_set_as_primary"},
        {"SELECT Get_Lock('x', 0)", SqlDialect::Mysql, "get_lock"},
    };
    for (const Case& c : cases) {
        const QString text = refusal(
            [&] { check_calls_are_builtin(sql_names(QString::fromUtf8(c.sql), c.dialect), c.dialect); });
        if (!c.called) {
            EXPECT_EQ(text, QString()) << c.sql;
        } else {
            EXPECT_TRUE(text.startsWith(QStringLiteral("the statement calls %1,").arg(QString::fromLatin1(c.called))))
                << c.sql << ": " << text.toStdString();
        }
    }
}


TEST(SqlNames, TheServersReadingOfNamesCommentsAndQuotesIsKept)
{
    // Each text hides a call from a reader that ends a literal, comment or
    // name elsewhere than the server does; the call must be found.
    struct Case {
        const char* sql;
        SqlDialect dialect;
        const char* call;
    };
    const Case cases[] = {
        // Every character from U+0080 up continues a PostgreSQL name, so
        // "€$q$" is one name and no dollar quote begins.
        {"SELECT 1 AS €$q$, kick_others(), $q$x$q$", SqlDialect::Postgres, "kick_others"},
        {"SELECT 1 AS a\u00a0$q$, kick_others(), $q$x$q$", SqlDialect::Postgres, "kick_others"},
        {"SELECT 1 AS я$q$, kick_others(), $q$x$q$", SqlDialect::Postgres, "kick_others"},
        {"SELECT 1 AS \u2003$q$, kick_others(), $q$x$q$", SqlDialect::Postgres, "kick_others"},
        {"SELECT 1 AS 😀$q$, kick_others(), $q$x$q$", SqlDialect::Postgres, "kick_others"},
        {"SELECT 1 AS x\u00a0$$, kick_others(), $$y$$", SqlDialect::Postgres, "kick_others"},
        // A dollar-quote tag may hold any of them too.
        {"SELECT $€$ x $€$, kick_others()", SqlDialect::Postgres, "kick_others"},
        // PostgreSQL ends a line comment at a carriage return.
        {"SELECT 1 -- a\r, kick_others()", SqlDialect::Postgres, "kick_others"},
        // MySQL ends "#" and "-- " comments at a line feed only.
        {"SELECT 1 # x\r' \n, sleep(3) #'", SqlDialect::Mysql, "sleep"},
        {"SELECT 1 -- x\r' \n, sleep(3) -- '", SqlDialect::Mysql, "sleep"},
        // "--" before a no-break space is no MySQL comment: MySQL's blanks
        // are ASCII.
        {"SELECT 1 --\u00a0x, sleep(3)", SqlDialect::Mysql, "sleep"},
        // A MySQL name may hold any character up to U+FFFF.
        {"SELECT 1 AS €x, sleep(3)", SqlDialect::Mysql, "sleep"},
        // Executable and versioned comments are read as code.
        {"SELECT 1 /*!50000 , sleep(3) */", SqlDialect::Mysql, "sleep"},
        {"SELECT 1 /*M!100000 , sleep(3) */", SqlDialect::Mysql, "sleep"},
        // A backslash may or may not end a MySQL quote: both readings count.
        {"SELECT 'a\\', sleep(1) #'", SqlDialect::Mysql, "sleep"},
        {"SELECT \"a\\\", sleep(1) #\"", SqlDialect::Mysql, "sleep"},
        // T-SQL nests block comments.
        {"SELECT 1 /* /* */ ' */ , dbo.evil() --'", SqlDialect::SqlServer, "dbo.evil"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(calls_of(QString::fromUtf8(c.sql), c.dialect).contains(QString::fromUtf8(c.call))) << c.sql;
    }
    // Where the readings cannot be told apart, the text is refused.
    const Case unreadable[] = {
        // A versioned comment whose body, read as code, would end elsewhere
        // than the comment does.
        {"SELECT 1 /*M!999999 ' */, sleep(3) #'", SqlDialect::Mysql, nullptr},
        {"SELECT 1 /*!99999 # */, sleep(3)\n */", SqlDialect::Mysql, nullptr},
        {"SELECT 1 /*!99999 /* */, sleep(3) */", SqlDialect::Mysql, nullptr},
        // A version number that runs into a name.
        {"SELECT 1 /*!500011x() */", SqlDialect::Mysql, nullptr},
        // A carriage return alone, where it is not known to end the comment.
        {"SELECT 1 -- a\r, dbo.evil()", SqlDialect::SqlServer, nullptr},
        {"SELECT 1 FROM dual -- a\r, evil()", SqlDialect::Oracle, nullptr},
        // Characters outside ASCII that are no letters, outside literals.
        {"SELECT 1 AS a\u00a0b", SqlDialect::SqlServer, nullptr},
        {"SELECT 1 AS a\u00a0b FROM dual", SqlDialect::Oracle, nullptr},
        {"SELECT $action", SqlDialect::SqlServer, nullptr},
        {"SELECT {fn user()}", SqlDialect::SqlServer, nullptr},
    };
    for (const Case& c : unreadable) {
        EXPECT_TRUE(refusal([&] { sql_names(QString::fromUtf8(c.sql), c.dialect); })
                        .startsWith(QLatin1String("the statement cannot be read with certainty")))
            << c.sql;
    }
    // Names in Russian stay names, unquoted or not.
    EXPECT_EQ(calls_of(QStringLiteral("SELECT сумма(цена) FROM заказы"), SqlDialect::Postgres),
              QStringList{QStringLiteral("сумма")});
}

TEST(SqlServerBatch, OnlyOneSelectRuns)
{
    struct Case {
        const char* sql;
        const char* refused_at;  // null: one SELECT
    };
    const Case cases[] = {
        {"SELECT 1", nullptr},
        {"SELECT TOP (10) name, COUNT(*) AS n FROM dbo.items i WITH (NOLOCK) LEFT OUTER JOIN dbo.tags t ON t.id = "
         "i.tag WHERE i.price BETWEEN 1 AND 5 AND i.name NOT LIKE 'x%' GROUP BY name HAVING COUNT(*) > 1 ORDER BY n DESC",
         nullptr},
        {"WITH c (a) AS (SELECT 1) SELECT a FROM c UNION ALL SELECT 2 EXCEPT (SELECT 3)", nullptr},
        {"SELECT CASE WHEN a IS NULL THEN 0 ELSE 1 END AS flag, CAST(b AS int) b2, [key], 'x' 'label' FROM t "
         "ORDER BY 1 OFFSET 0 ROWS FETCH NEXT 5 ROWS ONLY",
         nullptr},
        {"SELECT DISTINCT x, ROW_NUMBER() OVER (PARTITION BY y ORDER BY z) AS r FROM t CROSS APPLY (SELECT 1 AS q) AS z "
         "OUTER APPLY (SELECT 2 AS w) w2",
         nullptr},
        {"SELECT name FROM sys.objects FOR JSON PATH, ROOT('x')", nullptr},
        {"SELECT @n = COUNT(*) FROM t WHERE a IN (1, 2) AND NOT b = 3 OR c IS NOT NULL", nullptr},
        {"SELECT d AT TIME ZONE 'UTC' AS utc, n COLLATE Latin1_General_CI_AS AS n2 FROM t", nullptr},
        {"SELECT TOP (?) * FROM [dbo].[items]", nullptr},
        {"SELECT TABLE_SCHEMA AS table_schema, TABLE_NAME AS table_name, TABLE_TYPE AS table_type FROM "
         "INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_SCHEMA, TABLE_NAME",
         nullptr},
        // A second statement after a complete SELECT.
        {"SELECT 1 AS a KILL 55", "KILL"},
        {"SELECT 1 AS a COMMIT SHUTDOWN WITH NOWAIT", "COMMIT"},
        {"SELECT 1 AS a DBCC FREEPROCCACHE", "DBCC"},
        {"SELECT 1 AS a WAITFOR DELAY '00:10'", "WAITFOR"},
        {"SELECT 1 KILL 55", "KILL"},
        {"SELECT 1 a b", "b"},
        {"SELECT * FROM t SHUTDOWN", "SHUTDOWN"},
        {"SELECT * FROM t x DBCC FREEPROCCACHE", "DBCC"},
        {"SELECT * FROM t WHERE a = 1 RECONFIGURE", "RECONFIGURE"},
        {"SELECT * FROM t ORDER BY a BACKUP DATABASE d TO DISK = 'x'", "BACKUP"},
        {"SELECT 1 UNION SELECT 2 PRINT 'x'", "PRINT"},
        {"SELECT a FROM t THROW 50000, 'x', 1", "THROW"},
        {"SELECT a FROM t WITH x AS (SELECT 1) SELECT * FROM x", "WITH"},
        {"SELECT 1 (SELECT 2)", "("},
        {"SELECT * FROM t (SELECT 2)", "SELECT"},
        {"SELECT 1 x: SELECT 2", ":"},
        {"SELECT 1 @x", "@x"},
        // Forms this reading does not know, or that change something.
        {"SELECT NEXT VALUE FOR dbo.counter", "NEXT"},
        {"SELECT * FROM t PIVOT (SUM(a) FOR b IN ([x])) p", "PIVOT"},
        {"SELECT geography::Point(1, 2, 4326)", ":"},
        {"SELECT 1 AS", "its end"},
    };
    for (const Case& c : cases) {
        const QString text = refusal([&] { check_single_select(QString::fromUtf8(c.sql)); });
        if (!c.refused_at) {
            EXPECT_EQ(text, QString()) << c.sql;
            continue;
        }
        const QString at = QString::fromUtf8(c.refused_at);
        EXPECT_EQ(text, QStringLiteral("on SQL Server the whole text must be one SELECT, and it cannot be read as one "
                                       "at %1 (T-SQL runs statements written one after another); only reads are "
                                       "allowed")
                            .arg(at == QLatin1String("its end") ? at : u'"' + at + u'"'))
            << c.sql;
    }
}
