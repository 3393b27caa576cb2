// The database action's rules that need no server: the read-only gate, the
// canned statements per dialect, named bind values, connection composition
// and the settings merge.
#include "core/integrations/database_action.h"
#include "core/integrations/database_connection.h"
#include "core/integrations/database_session.h"
#include "core/integrations/database_statements.h"
#include "support/database_refusal.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

}  // namespace

TEST(ReadOnlyGate, AcceptsReadsAndRefusesEverythingElse)
{
    struct Case {
        const char* sql;
        const char* refusal;
    };
    const Case cases[] = {
        {"SELECT 1", ""},
        {"SELECT 1;", ""},
        {"SELECT 1;;  ", ""},
        {"  select *\n  from items\n\twhere id = 1", ""},
        {"WITH t AS (SELECT 1) SELECT * FROM t", ""},
        {"show tables", ""},
        {"DESCRIBE items", ""},
        {"desc items", ""},
        {"EXPLAIN SELECT 1", ""},
        {"SELECT created_at, updated_by FROM items", ""},
        {"", "sql is required"},
        {"   ", "sql is required"},
        {"SELECT 1; SELECT 2", "only one SQL statement is allowed"},
        {"SELECT ';'", "only one SQL statement is allowed"},
        {"select*from items", "only read-only SQL is allowed"},
        {"UPDATE items SET name = 'x'", "only read-only SQL is allowed"},
        {"VALUES (1)", "only read-only SQL is allowed"},
        {"SELECT * FROM items WHERE name = 'drop'", "write or admin SQL is not allowed"},
        {"SELECT * FROM update", "write or admin SQL is not allowed"},
        {"WITH gone AS (DELETE FROM items RETURNING *) SELECT * FROM gone", "write or admin SQL is not allowed"},
        {"EXPLAIN ANALYZE INSERT INTO items VALUES (1)", "write or admin SQL is not allowed"},
        {"SELECT 1 AS x INTO newtable", "write or admin SQL is not allowed"},
        {"SELECT * FROM items INTO OUTFILE '/tmp/x'", "write or admin SQL is not allowed"},
        {"SELECT * FROM items FOR UPDATE", "write or admin SQL is not allowed"},
        // Server functions whose effect the read-only transaction neither
        // stops nor rolls back: other sessions ended, the configuration
        // reloaded, files written on the server, replication slots kept.
        {"SELECT pg_terminate_backend(pid) FROM pg_stat_activity", "write or admin SQL is not allowed"},
        {"SELECT pg_catalog.PG_CANCEL_BACKEND (42)", "write or admin SQL is not allowed"},
        {"SELECT \"pg_reload_conf\"()", "write or admin SQL is not allowed"},
        {"SELECT pg_stat_reset_shared('bgwriter')", "write or admin SQL is not allowed"},
        {"SELECT lo_export(4242, '/tmp/x')", "write or admin SQL is not allowed"},
        {"SELECT pg_create_physical_replication_slot('s1')", "write or admin SQL is not allowed"},
        {"SELECT pg_backup_start('x')", "write or admin SQL is not allowed"},
        {"SELECT * FROM dblink('dbname=shop', 'SELECT 1') AS t(x int)", "write or admin SQL is not allowed"},
        // Text run as SQL where no keyword can be seen, and names spelt
        // with escapes.
        {"SELECT query_to_xml('SELECT pg_term' || 'inate_backend(1)', true, false, '')",
         "write or admin SQL is not allowed"},
        {"SELECT U&\"pg\\005fterminate\\005fbackend\"(42)", "write or admin SQL is not allowed"},
        {"SELECT pid, state FROM pg_stat_activity", ""},
        {"SELECT terminate_backend_count, reload_conf FROM stats", ""},
        {"SELECT Ünïcode FROM DRÖP", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal([&] { validate_read_only_sql(QString::fromUtf8(c.sql)); }), QString::fromUtf8(c.refusal))
            << c.sql;
    }
    EXPECT_EQ(validate_read_only_sql(QStringLiteral("  SELECT 1 ; ; ")), QStringLiteral("SELECT 1"));
}

TEST(DatabaseStatements, CannedRequestsPerDialect)
{
    const Json settings = {{"database", "shop"}};
    struct Case {
        const char* provider;
        const char* mode;
        const char* starts_with;
        const char* schema;
    };
    const Case cases[] = {
        {"postgresql", "list_tables", "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE table_schema = :schema", "public"},
        {"postgresql", "inspect_schema", "SELECT table_schema, table_name, column_name, data_type FROM information_schema.columns WHERE table_schema = :schema", "public"},
        {"mysql", "list_tables", "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE table_schema = :database", "shop"},
        {"mysql", "inspect_schema", "SELECT table_schema, table_name, column_name, data_type FROM information_schema.columns WHERE table_schema = :database", "shop"},
        {"mssql", "list_tables", "SELECT TABLE_SCHEMA AS table_schema, TABLE_NAME AS table_name, TABLE_TYPE AS table_type FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = :schema", "dbo"},
        {"oracle", "inspect_schema", "SELECT owner AS table_schema, table_name, column_name, data_type FROM all_tab_columns WHERE (:schema IS NULL OR owner = UPPER(:schema))", "shop"},
        {"oracle", "list_tables", "SELECT owner AS table_schema, table_name, 'TABLE' AS table_type FROM all_tables", "shop"},
    };
    for (const Case& c : cases) {
        const DatabaseStatement statement = database_query_for_action(
            QString::fromUtf8(c.provider), QString::fromUtf8(c.mode), Json(), Json::object(), settings, 25);
        EXPECT_TRUE(statement.sql.startsWith(QString::fromUtf8(c.starts_with))) << statement.sql.toStdString();
        EXPECT_EQ(statement.binds, (Json{{"schema", c.schema}, {"database", "shop"}, {"max_rows", 26}}))
            << c.provider << " " << c.mode;
    }
    const DatabaseStatement mssql =
        database_query_for_action(QStringLiteral("mssql"), QStringLiteral("list_tables"), Json(), Json::object(), settings, 25);
    EXPECT_FALSE(mssql.sql.contains(QLatin1String(":max_rows"))) << "SQL Server is bounded by the fetch alone";
}

TEST(DatabaseStatements, ReadTableQuotesValidatedNames)
{
    struct Case {
        const char* provider;
        Json settings;
        Json parameters;
        const char* sql;  // or the refusal
    };
    const Case cases[] = {
        {"postgresql", Json::object(), {{"table", "items"}}, "SELECT * FROM \"public\".\"items\" LIMIT :max_rows"},
        {"postgresql", {{"schema", "sales"}, {"table", "orders"}}, Json::object(),
         "SELECT * FROM \"sales\".\"orders\" LIMIT :max_rows"},
        {"mysql", {{"database", "shop"}}, {{"table", "items"}}, "SELECT * FROM `shop`.`items` LIMIT :max_rows"},
        {"mssql", Json::object(), {{"table", "items"}}, "SELECT TOP (:max_rows) * FROM [dbo].[items]"},
        {"oracle", {{"schema", "hr"}}, {{"table", "emp$1"}}, "SELECT * FROM hr.emp$1 FETCH FIRST :max_rows ROWS ONLY"},
        {"postgresql", Json::object(), {{"table", "order items"}}, "table contains unsupported characters"},
        {"postgresql", Json::object(), {{"table", "items\"; DROP TABLE x; --"}}, "table contains unsupported characters"},
        {"postgresql", Json::object(), Json::object(), "table is required"},
        {"postgresql", {{"schema", "a.b"}}, {{"table", "items"}}, "schema contains unsupported characters"},
    };
    for (const Case& c : cases) {
        QString sql;
        const QString refused = refusal([&] {
            sql = database_query_for_action(QString::fromUtf8(c.provider), QStringLiteral("sample_table"), Json(),
                                            c.parameters, c.settings, 10)
                      .sql;
        });
        EXPECT_EQ(refused.isEmpty() ? sql : refused, QString::fromUtf8(c.sql)) << c.provider;
    }
}

TEST(DatabaseStatements, ReadQueryAndUnknownModes)
{
    const Json parameters = {{"sql", " SELECT :name "}, {"name", "x"}, {"__hidden", 1}};
    const DatabaseStatement own = database_query_for_action(QStringLiteral("postgresql"), QStringLiteral("read_query"),
                                                            Json::object(), parameters, Json::object(), 10);
    EXPECT_EQ(own.sql, QStringLiteral("SELECT :name"));
    EXPECT_EQ(own.binds, (Json{{"sql", " SELECT :name "}, {"name", "x"}}));

    const DatabaseStatement from_request = database_query_for_action(
        QStringLiteral("mysql"), QStringLiteral("read_query"), Json{{"sql", "SELECT 2"}}, Json::object(), Json::object(), 10);
    EXPECT_EQ(from_request.sql, QStringLiteral("SELECT 2"));

    EXPECT_EQ(refusal([] {
                  database_query_for_action(QStringLiteral("mysql"), QStringLiteral("read_query"), Json::object(),
                                            Json::object(), Json::object(), 10);
              }),
              QStringLiteral("read_query requires sql"));
    EXPECT_EQ(refusal([] {
                  database_query_for_action(QStringLiteral("mysql"), QStringLiteral("truncate_all"), Json::object(),
                                            Json::object(), Json::object(), 10);
              }),
              QStringLiteral("unsupported database action: truncate_all"));
    EXPECT_EQ(canonical_database_provider(QStringLiteral(" DB_Postgres")), QStringLiteral("postgresql"));
    EXPECT_EQ(canonical_database_provider(QStringLiteral("db_mssql")), QStringLiteral("mssql"));
    EXPECT_EQ(canonical_database_provider(QStringLiteral("Sqlite")), QStringLiteral("sqlite"));
}

TEST(DatabaseStatements, NamedPlaceholdersBecomePositionalOutsideQuotes)
{
    struct Case {
        const char* sql;
        SqlDialect dialect;
        const char* positional;
        int values;
    };
    const Json binds = {{"a", 1}, {"b", "two"}};
    const Case cases[] = {
        {"SELECT :a, :b, :a", SqlDialect::Postgres, "SELECT ?, ?, ?", 3},
        {"SELECT ':a', \":a\", `:a` FROM t WHERE x = :b", SqlDialect::Mysql,
         "SELECT ':a', \":a\", `:a` FROM t WHERE x = ?", 1},
        {"SELECT [:a] FROM t WHERE x = :b", SqlDialect::SqlServer, "SELECT [:a] FROM t WHERE x = ?", 1},
        {"SELECT now()::date, :a::int", SqlDialect::Postgres, "SELECT now()::date, ?::int", 1},
        {"SELECT 'it''s :a' -- :a\n, /* :a */ :b", SqlDialect::Postgres, "SELECT 'it''s :a' -- :a\n, /* :a */ ?", 1},
        {"SELECT $$ :a $$, $x$ :a $x$, :b", SqlDialect::Postgres, "SELECT $$ :a $$, $x$ :a $x$, ?", 1},
        // A MySQL comment ends at a line feed only.
        {"SELECT 1 # :a\r :a\n, :b", SqlDialect::Mysql, "SELECT 1 # :a\r :a\n, ?", 1},
        {"SELECT 'what?' FROM t", SqlDialect::Postgres, "SELECT 'what?' FROM t", 0},
        {"SELECT data ? 'key' FROM t", SqlDialect::Postgres, "SELECT data ? 'key' FROM t", 0},
    };
    for (const Case& c : cases) {
        const PositionalStatement out = bind_positionally({QString::fromUtf8(c.sql), binds}, c.dialect);
        EXPECT_EQ(out.sql, QString::fromUtf8(c.positional));
        EXPECT_EQ(out.values.size(), c.values) << c.sql;
    }
    const PositionalStatement typed = bind_positionally(
        {QStringLiteral("SELECT :s, :i, :f, :t, :n, :o"),
         Json{{"s", "x"}, {"i", 7}, {"f", 1.5}, {"t", true}, {"n", nullptr}, {"o", {{"k", 1}}}}},
        SqlDialect::Postgres);
    EXPECT_EQ(typed.values,
              (QVariantList{QStringLiteral("x"), qlonglong(7), 1.5, true, QVariant(), QStringLiteral("{\"k\":1}")}));

    struct Refusal {
        const char* sql;
        SqlDialect dialect;
        const char* text;
    };
    const Refusal refusals[] = {
        {"SELECT :missing", SqlDialect::Postgres, "a value is required for bind parameter 'missing'"},
        {"SELECT data ? 'k', :a FROM t", SqlDialect::Postgres,
         "a statement with bind parameters cannot use '?' anywhere else"},
        // A driver writing $1 for the "?" would change the literal's end.
        {"SELECT $$ $? $$, :a", SqlDialect::Postgres, "a statement with bind parameters cannot use '?' anywhere else"},
        // kick:a() would become kick$1(), another function's name.
        {"SELECT kick:a()", SqlDialect::Postgres, "the statement cannot be read with certainty (a placeholder that "
                                                  "touches a name); only reads are allowed"},
        // Whether the backslash ends the quote decides whether :a is a
        // placeholder.
        {"SELECT '\\', :a, \\''", SqlDialect::Mysql,
         "the statement's bind parameters cannot be found with certainty (the server's settings decide whether a "
         "backslash ends a quote); only reads are allowed"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(refusal([&] { bind_positionally({QString::fromUtf8(r.sql), binds}, r.dialect); }),
                  QString::fromUtf8(r.text))
            << r.sql;
    }
}

TEST(DatabaseConnection, ComposesNativeAndOdbcConnections)
{
    const QString password = QStringLiteral("p a+s@s%;w}r{d");
    DatabaseTarget pg{QStringLiteral("postgresql"), QStringLiteral(" db.local "), QStringLiteral("5433"),
                      QStringLiteral("sales"), {}, {}, QStringLiteral("ana@corp"), password};
    const DatabaseConnectionSpec native = compose_database_connection(pg, DatabaseWording::Action);
    EXPECT_EQ(native.qt_driver, QStringLiteral("QPSQL"));
    EXPECT_EQ(native.host, QStringLiteral("db.local"));
    EXPECT_EQ(native.port, 5433);
    EXPECT_EQ(native.password, password);
    EXPECT_EQ(native.connect_options, QStringLiteral("connect_timeout=30;sslmode=prefer"));
    EXPECT_EQ(native.description, QStringLiteral("postgresql://ana%40corp:***@db.local:5433/sales?sslmode=prefer"));

    pg.driver = QStringLiteral("odbc");
    pg.ssl_mode = QStringLiteral("Require");
    const DatabaseConnectionSpec odbc = compose_database_connection(pg, DatabaseWording::Action);
    EXPECT_EQ(odbc.qt_driver, QStringLiteral("QODBC"));
    EXPECT_EQ(odbc.database_name,
              QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=db.local;PORT=5433;DATABASE=sales;"
                             "UID=ana@corp;PWD={p a+s@s%;w}}r{d};SSLmode=require"));
    EXPECT_TRUE(odbc.user_name.isEmpty());
    EXPECT_TRUE(odbc.password.isEmpty());
    EXPECT_FALSE(odbc.description.contains(QLatin1String("w}")));

    DatabaseTarget mssql{QStringLiteral("mssql"), QStringLiteral("sql.local"), QStringLiteral("1433"),
                         QStringLiteral("crm"), {}, {}, QStringLiteral("sa"), QStringLiteral("x")};
    EXPECT_EQ(compose_database_connection(mssql, DatabaseWording::Action).database_name,
              QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};SERVER=sql.local,1433;DATABASE=crm;UID=sa;"
                             "PWD={x};Encrypt=yes;TrustServerCertificate=no"));
    mssql.trust_server_certificate = true;
    EXPECT_TRUE(compose_database_connection(mssql, DatabaseWording::Action)
                    .database_name.endsWith(QLatin1String("TrustServerCertificate=yes")));

    DatabaseTarget mysql{QStringLiteral("mysql"), QStringLiteral("127.0.0.1"), {}, QStringLiteral("shop")};
    const DatabaseConnectionSpec maria = compose_database_connection(mysql, DatabaseWording::Action);
    EXPECT_EQ(maria.qt_driver, QStringLiteral("QMYSQL"));
    EXPECT_EQ(maria.port, -1);
    EXPECT_EQ(maria.description, QStringLiteral("mysql://127.0.0.1/shop"));
}

TEST(DatabaseConnection, RefusesWhatItCannotCompose)
{
    struct Case {
        DatabaseTarget target;
        DatabaseWording wording;
        const char* refusal;
    };
    const Case cases[] = {
        {{QStringLiteral("postgresql"), QStringLiteral("  ")}, DatabaseWording::ConnectionTest, "Database host is required"},
        {{QStringLiteral("postgresql"), {}}, DatabaseWording::Action, "host is required"},
        {{QStringLiteral("sqlite"), QStringLiteral("h")}, DatabaseWording::ConnectionTest, "Unsupported database provider: sqlite"},
        {{QStringLiteral("sqlite"), QStringLiteral("h")}, DatabaseWording::Action, "unsupported database provider: sqlite"},
        {{QStringLiteral("postgresql"), QStringLiteral("h"), QStringLiteral("99999")}, DatabaseWording::Action, "invalid port: 99999"},
        {{QStringLiteral("postgresql"), QStringLiteral("h"), {}, {}, {}, QStringLiteral("prefer host=evil")},
         DatabaseWording::Action, "unsupported ssl_mode: prefer host=evil"},
        {{QStringLiteral("mysql"), QStringLiteral("h"), {}, {}, QStringLiteral("sqlite3")}, DatabaseWording::Action,
         "unsupported database driver: sqlite3"},
        {{QStringLiteral("postgresql"), QStringLiteral("h"), {}, QStringLiteral("db;SSLmode=disable"), QStringLiteral("odbc")},
         DatabaseWording::Action, "database cannot contain ';', '=', '{' or '}' over ODBC"},
        {{QStringLiteral("mssql"), QStringLiteral("h"), {}, QStringLiteral("d"), {}, {}, QStringLiteral("u}")},
         DatabaseWording::Action, "username cannot contain ';', '=', '{' or '}' over ODBC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal([&] { compose_database_connection(c.target, c.wording); }), QString::fromUtf8(c.refusal));
    }
    DatabaseTarget blank_mode{QStringLiteral("postgresql"), QStringLiteral("h")};
    blank_mode.ssl_mode = QStringLiteral("  ");
    EXPECT_EQ(compose_database_connection(blank_mode, DatabaseWording::Action).connect_options,
              QStringLiteral("connect_timeout=30"));
}

TEST(DatabaseSettings, StoredConnectionDecidesWhereTheServerIs)
{
    const Json saved = {{"database", {{"host", "db.corp"}, {"port", "5432"}, {"database", "sales"}, {"ssl_mode", "require"}}},
                        {"username", "ana"},
                        {"password", "secret"}};
    Json inline_config = saved;
    inline_config["database"]["host"] = "evil.example";
    const Json parameters = {{"host", "other.example"}, {"port", 1}, {"driver", "odbc"}, {"ssl_mode", "disable"},
                             {"database", "archive"}, {"password", "guess"}, {"schema", "s"}};

    const Json with_saved = merge_database_config(inline_config, parameters, saved);
    EXPECT_EQ(with_saved["host"], "db.corp");
    EXPECT_EQ(with_saved["port"], "5432");
    EXPECT_FALSE(with_saved.contains("driver"));
    EXPECT_EQ(with_saved["ssl_mode"], "require");
    EXPECT_EQ(with_saved["database"], "archive");
    EXPECT_EQ(with_saved["schema"], "s");
    EXPECT_EQ(with_saved["password"], "secret");

    const Json without_saved = merge_database_config(inline_config, parameters);
    EXPECT_EQ(without_saved["host"], "evil.example") << "the call's own settings, never its parameters";
    EXPECT_EQ(without_saved["port"], "5432");

    const Json basic = merge_database_config(
        {{"database", {{"host", "h"}}}, {"username", ""}, {"basic_username", "u"}, {"basic_password", "p"}}, Json::object());
    EXPECT_EQ(basic["username"], "u");
    EXPECT_EQ(basic["password"], "p");

    struct Limit {
        Json settings;
        Json parameters;
        qint64 rows;
    };
    const Limit limits[] = {
        {Json::object(), Json::object(), 100},         {{{"max_rows", "7"}}, Json::object(), 7},
        {{{"max_rows", "7.5"}}, Json::object(), 100},  {{{"max_rows", 5000}}, Json::object(), 1000},
        {{{"max_rows", 0}}, {{"max_rows", 3}}, 3},     {{{"max_rows", -4}}, Json::object(), 1},
    };
    for (const Limit& l : limits) {
        EXPECT_EQ(database_row_limit(l.settings, l.parameters), l.rows) << l.settings.dump();
    }
}

TEST(DatabaseValues, ColumnValuesAsJson)
{
    struct Case {
        QVariant value;
        Json expected;
    };
    const Case cases[] = {
        {QVariant(), nullptr},
        {QVariant(QMetaType(QMetaType::QString)), nullptr},
        {QStringLiteral("12.50"), "12.50"},
        {qlonglong(9007199254740993), 9007199254740993},
        {0.1, 0.1},
        {true, true},
        {QByteArray("\x01\xff", 2), "\\x01ff"},
        {QDate(2026, 3, 5), "2026-03-05"},
        {QTime(9, 5), "09:05:00"},
        {QDateTime(QDate(2026, 3, 5), QTime(14, 7, 1, 250), Qt::UTC), "2026-03-05T14:07:01.250Z"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(database_value_to_json(c.value), c.expected) << c.value.toString().toStdString();
    }
}
