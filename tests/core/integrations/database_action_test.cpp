// The database action against real PostgreSQL and MariaDB servers of the
// test's own: canned requests, bound parameters, row limits, passwords full
// of URL and connection-string syntax, the ODBC path, and read-only
// transactions that hold even when the text gate is bypassed.
#include "core/integrations/database_action.h"
#include "core/integrations/database_connection.h"
#include "core/integrations/database_session.h"
#include "core/integrations/desktop_integration_actions.h"
#include "support/throwaway_database_server.h"
#include "utils/async/blocking_wait.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using Kind = ThrowawayDatabaseServer::Kind;

// Blank, plus, at, percent, semicolon and braces: each means something in a
// URL or an ODBC connection string.
const QString kPassword = QStringLiteral("p a+s@s%;w}r{d");

ConnectionHydrator inline_only()
{
    return [](Json arguments) -> QCoro::Task<HydratedConnection> {
        HydratedConnection hydrated;
        if (arguments.contains("connection_config") && arguments["connection_config"].is_object()) {
            hydrated.config = arguments["connection_config"];
        }
        co_return hydrated;
    };
}

// Stands for the user where the read gate asks: allows or refuses what the
// database could not vouch for, and keeps each list it was asked about.
// Questions about anything else (the approval mode's) are allowed.
struct Asker {
    bool allow = false;
    QList<QStringList> asked;

    static QCoro::Task<std::optional<QString>> answer(Asker* asker, IntegrationRequestPreview preview)
    {
        if (preview.unvouched.isEmpty()) co_return std::nullopt;
        asker->asked << preview.unvouched;
        if (asker->allow) co_return std::nullopt;
        co_return QStringLiteral("Integration action cancelled: the user did not allow 'read_query'.");
    }

    IntegrationApproval approval()
    {
        return [this](IntegrationRequestPreview preview) { return answer(this, std::move(preview)); };
    }
};

class DatabaseActionTest : public ::testing::Test
{
protected:
    // Starts the server and gives it the "shop" database with a writer
    // account that may change everything, so that only the transaction
    // stands between a statement and the data.
    ThrowawayDatabaseServer* server(Kind kind)
    {
        ThrowawayDatabaseServer* found = ThrowawayDatabaseServer::shared(kind);
        if (!found) {
            ADD_FAILURE() << ThrowawayDatabaseServer::last_error().toStdString();
            return nullptr;
        }
        // ctest runs each test in a process of its own; a run of the whole
        // executable shares the servers, which are then prepared once.
        static QSet<Kind> prepared;
        if (prepared.contains(kind)) {
            return found;
        }
        QString error;
        if (kind == Kind::Postgres) {
            error = found->admin({QStringLiteral("CREATE ROLE writer LOGIN PASSWORD '%1'").arg(kPassword),
                                  QStringLiteral("CREATE DATABASE shop OWNER writer")});
            if (error.isEmpty()) {
                error = found->admin(
                    {QStringLiteral("SET ROLE writer"),
                     QStringLiteral("CREATE TABLE items (id serial PRIMARY KEY, name text, price numeric(10,2), "
                                    "weight double precision, added timestamp, raw bytea)"),
                     QStringLiteral("INSERT INTO items (name, price, weight, added, raw) VALUES "
                                    "('pen', 12.50, 0.1, '2026-03-05 14:07:01', '\\x01ff'), "
                                    "('ink', 3.00, 1.5, NULL, NULL), ('pad', 7.25, 2, NULL, NULL)"),
                     QStringLiteral("CREATE TABLE counters (n int)"),
                     QStringLiteral("INSERT INTO counters VALUES (0)"),
                     QStringLiteral("CREATE FUNCTION bump() RETURNS int LANGUAGE plpgsql AS $$ BEGIN UPDATE counters "
                                    "SET n = n + 1; RETURN 1; END $$"),
                     // Functions of the user's own: volatile unless declared
                     // otherwise, as CREATE FUNCTION makes them.
                     QStringLiteral("CREATE FUNCTION kick_others() RETURNS int LANGUAGE sql AS 'SELECT 1'"),
                     QStringLiteral("CREATE FUNCTION tidy(t text) RETURNS text IMMUTABLE LANGUAGE sql AS "
                                    "'SELECT lower(t)'"),
                     QStringLiteral("CREATE FUNCTION kick_row(items) RETURNS int LANGUAGE sql AS 'SELECT 1'"),
                     QStringLiteral("CREATE SCHEMA tools"),
                     QStringLiteral("CREATE FUNCTION tools.random() RETURNS int LANGUAGE sql AS 'SELECT 4'"),
                     QStringLiteral("CREATE FUNCTION kick_cmp(int, int) RETURNS bool LANGUAGE sql AS 'SELECT true'"),
                     QStringLiteral("CREATE OPERATOR === (LEFTARG = int, RIGHTARG = int, FUNCTION = kick_cmp)"),
                     QStringLiteral("CREATE VIEW watch_list AS SELECT kick_others() AS k"),
                     QStringLiteral("CREATE VIEW zz_watch_list AS SELECT * FROM watch_list")},
                    QStringLiteral("shop"));
            }
            if (error.isEmpty()) {
                // Owned by the administrator and not granted: the writer may
                // not read it.
                error = found->admin({QStringLiteral("CREATE TABLE vault (secret text)")}, QStringLiteral("shop"));
            }
        } else {
            error = found->admin({QStringLiteral("CREATE DATABASE shop"),
                                  QStringLiteral("CREATE USER 'writer'@'%' IDENTIFIED BY '%1'").arg(kPassword),
                                  QStringLiteral("GRANT ALL ON shop.* TO 'writer'@'%'"),
                                  QStringLiteral("CREATE TABLE shop.items (id int PRIMARY KEY AUTO_INCREMENT, name "
                                                 "varchar(20), price decimal(10,2))"),
                                  QStringLiteral("INSERT INTO shop.items (name, price) VALUES ('pen', 12.50), "
                                                 "('ink', 3.00), ('pad', 7.25)"),
                                  QStringLiteral("CREATE TABLE shop.counters (n int)"),
                                  QStringLiteral("INSERT INTO shop.counters VALUES (0)"),
                                  QStringLiteral("CREATE FUNCTION shop.bump() RETURNS int MODIFIES SQL DATA BEGIN "
                                                 "UPDATE shop.counters SET n = n + 1; RETURN 1; END"),
                                  QStringLiteral("CREATE DATABASE lens"),
                                  QStringLiteral("GRANT ALL ON lens.* TO 'writer'@'%'"),
                                  QStringLiteral("CREATE VIEW lens.bump_view AS SELECT shop.bump() AS b"),
                                  QStringLiteral("CREATE VIEW lens.lock_view AS SELECT GET_LOCK('x', 0) AS l"),
                                  QStringLiteral("CREATE VIEW lens.outer_view AS SELECT l FROM lens.lock_view"),
                                  QStringLiteral("CREATE VIEW lens.cheap_items AS SELECT name FROM shop.items "
                                                 "WHERE price < 10"),
                                  QStringLiteral("CREATE DATABASE vault"),
                                  QStringLiteral("CREATE TABLE vault.secrets (secret varchar(20))"),
                                  // Readable, but its definition is not shown
                                  // to the writer.
                                  QStringLiteral("CREATE VIEW vault.sealed AS SELECT 1 AS one"),
                                  QStringLiteral("GRANT SELECT ON vault.sealed TO 'writer'@'%'")});
        }
        if (!error.isEmpty()) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        prepared.insert(kind);
        return found;
    }

    static Json config_for(const ThrowawayDatabaseServer& server, const QString& driver = {},
                           const QString& name = QStringLiteral("shop"))
    {
        Json database = {{"host", server.host().toStdString()}, {"port", std::to_string(server.port())},
                         {"database", name.toStdString()}};
        if (!driver.isEmpty()) {
            database["driver"] = driver.toStdString();
        }
        if (server.kind() == Kind::Postgres) {
            // The throwaway server has no certificate.
            database["ssl_mode"] = "disable";
        }
        return {{"database", database}, {"username", "writer"}, {"password", kPassword.toStdString()}};
    }

    static QString run(const ThrowawayDatabaseServer& server, const Json& arguments)
    {
        return outcome(server, arguments).text;
    }

    static IntegrationActionResult outcome(const ThrowawayDatabaseServer& server, const Json& arguments,
                                           IntegrationApproval approve = {})
    {
        Json full = arguments;
        full["integration_key"] = server.kind() == Kind::Postgres ? "db_postgres" : "mysql";
        full["display_name"] = "Shop";
        if (!full.contains("connection_config")) {
            full["connection_config"] = config_for(server);
        }
        const Json call = {{"name", "run_desktop_db_action"}, {"arguments", full.dump()}};
        const IntegrationActionResult result =
            blockingWait(run_desktop_db_action(QStringLiteral("p1"), call, inline_only(), std::move(approve)));
        EXPECT_EQ(result.succeeded, result.text.startsWith(QStringLiteral("Результат"))) << result.text.toStdString();
        return result;
    }

    // The JSON of a success text; fails the test for anything else.
    static Json rows_of(const QString& text, const QString& action)
    {
        const QString prefix = QStringLiteral("Результат Shop / %1: ").arg(action);
        EXPECT_TRUE(text.startsWith(prefix)) << text.toStdString();
        return Json::parse(text.mid(prefix.size()).toStdString(), nullptr, false);
    }

    static DatabaseConnectionSpec spec_for(const ThrowawayDatabaseServer& server, const QString& driver = {},
                                           const QString& name = QStringLiteral("shop"))
    {
        DatabaseTarget target{server.kind() == Kind::Postgres ? QStringLiteral("postgresql") : QStringLiteral("mysql"),
                              server.host(), QString::number(server.port()), name, driver};
        target.ssl_mode = server.kind() == Kind::Postgres ? QStringLiteral("disable") : QString();
        target.username = QStringLiteral("writer");
        target.password = kPassword;
        return compose_database_connection(target, DatabaseWording::Action);
    }

    // Runs `sql` straight through the read-only session, past the gate.
    static QString bypassing_gate(const DatabaseConnectionSpec& spec, const QString& sql, int timeout = 30)
    {
        try {
            execute_read_only_query(spec, PositionalStatement{sql, {}}, 10, timeout);
        } catch (const std::exception& error) {
            return QString::fromStdString(error.what());
        }
        return QStringLiteral("ran");
    }

    static Json counter(const ThrowawayDatabaseServer& server)
    {
        const QString text = run(server, {{"parameters", {{"sql", "SELECT n FROM counters"}}}});
        return rows_of(text, QStringLiteral("read_query"))["rows"];
    }
};

}  // namespace

TEST_F(DatabaseActionTest, PostgresCannedRequestsQueriesAndLimits)
{
    ThrowawayDatabaseServer* pg = server(Kind::Postgres);
    ASSERT_TRUE(pg);

    const Json tables = rows_of(run(*pg, {{"action_name", "list_tables"}}), QStringLiteral("list_tables"));
    EXPECT_EQ(tables["columns"], (Json{"table_schema", "table_name", "table_type"}));
    EXPECT_EQ(tables["rows"][0], (Json{{"table_schema", "public"}, {"table_name", "counters"}, {"table_type", "BASE TABLE"}}));
    EXPECT_EQ(tables["truncated"], false);

    const Json columns = rows_of(run(*pg, {{"action_name", "inspect_schema"}, {"parameters", {{"max_rows", 2}}}}),
                                 QStringLiteral("inspect_schema"));
    EXPECT_EQ(columns["row_count"], 2);
    EXPECT_EQ(columns["truncated"], true);

    // A request of the connection overrides the action name; the result still
    // names the action the assistant asked for.
    Json with_request = config_for(*pg);
    with_request["database_request"] = {{"mode", "read_table"}};
    const Json table = rows_of(run(*pg, {{"action_name", "peek"}, {"connection_config", with_request},
                                         {"parameters", {{"table", "items"}}}}),
                               QStringLiteral("peek"));
    EXPECT_EQ(table["columns"], (Json{"id", "name", "price", "weight", "added", "raw"}));
    EXPECT_EQ(table["rows"][0], (Json{{"id", 1}, {"name", "pen"}, {"price", "12.50"}, {"weight", 0.1},
                                      {"added", "2026-03-05T14:07:01"}, {"raw", "\\x01ff"}}));
    EXPECT_EQ(table["rows"][1]["added"], nullptr);

    const Json bound = rows_of(
        run(*pg, {{"parameters",
                   {{"sql", "SELECT name, name AS n, price AS name FROM items WHERE price > :low ORDER BY id"},
                    {"low", 5}}}}),
        QStringLiteral("read_query"));
    EXPECT_EQ(bound["columns"], (Json{"name", "n", "name"}));
    EXPECT_EQ(bound["rows"], (Json{{{"name", "12.50"}, {"n", "pen"}}, {{"name", "7.25"}, {"n", "pad"}}}))
        << "a repeated column keeps its last value";

    // Exactly as many rows as the limit is not truncated; one more is.
    struct Limit {
        int rows_in_table;
        bool truncated;
    };
    for (const Limit limit : {Limit{3, false}, Limit{4, true}}) {
        const Json page = rows_of(
            run(*pg, {{"parameters",
                       {{"sql", "SELECT g FROM generate_series(1, :n) AS g"}, {"n", limit.rows_in_table}, {"max_rows", 3}}}}),
            QStringLiteral("read_query"));
        EXPECT_EQ(page["row_count"], 3);
        EXPECT_EQ(page["truncated"], limit.truncated) << limit.rows_in_table;
    }

    // Bound values are values: quotes in them change nothing.
    const Json literal = rows_of(run(*pg, {{"parameters", {{"sql", "SELECT :v AS v"}, {"v", "x'; DROP TABLE items; --"}}}}),
                                 QStringLiteral("read_query"));
    EXPECT_EQ(literal["rows"][0]["v"], "x'; DROP TABLE items; --");
}

TEST_F(DatabaseActionTest, PostgresKeepsEveryStatementReadOnly)
{
    ThrowawayDatabaseServer* pg = server(Kind::Postgres);
    ASSERT_TRUE(pg);
    const DatabaseConnectionSpec spec = spec_for(*pg);

    // The gate refuses what it can see; the database refuses the rest.
    EXPECT_EQ(run(*pg, {{"parameters", {{"sql", "SELECT * INTO copied FROM items"}}}}),
              QStringLiteral("Database action failed for Shop: write or admin SQL is not allowed"));
    struct Case {
        const char* sql;
        const char* refusal;
    };
    const Case cases[] = {
        {"SELECT * INTO copied FROM items", "cannot execute SELECT INTO in a read-only transaction"},
        {"SELECT setval('items_id_seq', 1000)", "cannot execute setval() in a read-only transaction"},
        {"SELECT bump()", "cannot execute UPDATE in a read-only transaction"},
        {"SELECT set_config('transaction_read_only', 'off', false)", "transaction read-write mode must be set before any query"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(bypassing_gate(spec, QString::fromUtf8(c.sql)).contains(QString::fromUtf8(c.refusal)))
            << bypassing_gate(spec, QString::fromUtf8(c.sql)).toStdString();
    }
    EXPECT_EQ(counter(*pg), (Json{{{"n", 0}}}));
    EXPECT_TRUE(bypassing_gate(spec, QStringLiteral("SELECT nextval('items_id_seq')"))
                    .contains(QLatin1String("cannot execute nextval() in a read-only transaction")));
    EXPECT_TRUE(run(*pg, {{"parameters", {{"sql", "SELECT * FROM copied"}}}}).contains(QLatin1String("does not exist")));

    EXPECT_TRUE(bypassing_gate(spec, QStringLiteral("SELECT pg_sleep(30)"), 1)
                    .contains(QLatin1String("canceling statement due to statement timeout")));
}

TEST_F(DatabaseActionTest, WritesTheReadOnlyTransactionTurnsDownAreTheStatementsFault)
{
    // The database answered and kept its data: the connection works, so
    // these say nothing of its status.
    struct Case {
        Kind kind;
        const char* driver;
        const char* sql;
        bool refused;
    };
    const Case cases[] = {
        {Kind::Postgres, "", "SELECT nextval('items_id_seq')", true},
        {Kind::Postgres, "", "SELECT setval('items_id_seq', 1000)", true},
        {Kind::Postgres, "", "SELECT bump()", true},
        {Kind::Postgres, "odbc", "SELECT bump()", true},
        {Kind::Postgres, "", "SELECT * FROM missing_table", false},
        {Kind::Mariadb, "", "SELECT bump()", true},
        {Kind::Mariadb, "odbc", "SELECT bump()", true},
        {Kind::Mariadb, "", "SELECT * FROM missing_table", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind == Kind::Postgres ? "postgres " : "mariadb ") << c.driver << " "
                                        << c.sql);
        ThrowawayDatabaseServer* db = server(c.kind);
        ASSERT_TRUE(db);
        const IntegrationActionResult result =
            outcome(*db, {{"connection_config", config_for(*db, QString::fromLatin1(c.driver))},
                          {"parameters", {{"sql", c.sql}}}});
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.refused, c.refused) << result.text.toStdString();
        EXPECT_TRUE(result.text.startsWith(QLatin1String("Database action failed for Shop: StatementError: ")))
            << result.text.toStdString();
        EXPECT_EQ(counter(*db), (Json{{{"n", 0}}}));
    }
}

TEST_F(DatabaseActionTest, PostgresRunsOnlyFunctionsTheDatabaseMarksAsReads)
{
    ThrowawayDatabaseServer* pg = server(Kind::Postgres);
    ASSERT_TRUE(pg);
    // What the database says of every function a statement may call decides,
    // by whatever name, spelling or detour the statement reaches it.
    struct Case {
        const char* sql;
        const char* refused_function;  // null: the statement runs
    };
    const Case cases[] = {
        {"SELECT kick_others()", "public.kick_others"},
        {"SELECT \"kick_others\" ()", "public.kick_others"},
        {"SELECT Public.KICK_OTHERS()", "public.kick_others"},
        {"SELECT 1 AS a /* hidden? */, kick_others()", "public.kick_others"},
        {"SELECT 1 AS a, E'\\'', kick_others()", "public.kick_others"},
        {"SELECT i.kick_row FROM items i", "public.kick_row"},
        {"SELECT * FROM zz_watch_list", "public.kick_others"},
        {"SELECT 1 === 2 AS same", "public.kick_cmp"},
        {"SELECT tools.random()", "tools.random"},
        {"SELECT * FROM ts_stat(concat('select to_tsvector(pg_ter','minate_backend(0)::text)'))", "pg_catalog.ts_stat"},
        {"SELECT pg_read_file('/etc/hostname')", "pg_catalog.pg_read_file"},
        {"SELECT pg_ls_dir('.')", "pg_catalog.pg_ls_dir"},
        {"SELECT * FROM pg_logical_slot_get_changes('s', NULL, NULL)", "pg_catalog.pg_logical_slot_get_changes"},
        {"SELECT nextval('items_id_seq')", "pg_catalog.nextval"},
        {"SELECT count(*) AS n, max(price) AS top, now() < now() + interval '1 day' AS later, tidy('A') AS t FROM items",
         nullptr},
        {"SELECT random() < 2 AS r, gen_random_uuid() IS NOT NULL AS u, clock_timestamp() > now() - interval '1 day' AS c",
         nullptr},
        {"SELECT 'kick_others()' AS text, $q$ kick_others() $q$ AS quoted -- kick_others()", nullptr},
        {"SELECT name FROM items WHERE to_tsvector(name) @@ to_tsquery('pen')", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const IntegrationActionResult result = outcome(*pg, {{"parameters", {{"sql", c.sql}}}});
        if (!c.refused_function) {
            EXPECT_TRUE(result.succeeded) << result.text.toStdString();
            continue;
        }
        EXPECT_TRUE(result.refused) << result.text.toStdString();
        EXPECT_TRUE(result.text.startsWith(QLatin1String("Database action failed for Shop: StatementError: the "
                                                          "statement may call ")))
            << result.text.toStdString();
        EXPECT_TRUE(result.text.contains(QStringLiteral("%1 (").arg(QString::fromLatin1(c.refused_function))))
            << result.text.toStdString();
    }
    // Through ODBC the same question is asked.
    const IntegrationActionResult odbc = outcome(
        *pg, {{"connection_config", config_for(*pg, QStringLiteral("odbc"))}, {"parameters", {{"sql", "SELECT kick_others()"}}}});
    EXPECT_TRUE(odbc.refused && odbc.text.contains(QLatin1String("public.kick_others"))) << odbc.text.toStdString();
    // A name spelt with Unicode escapes cannot be judged.
    EXPECT_TRUE(outcome(*pg, {{"parameters", {{"sql", "SELECT U&\"kick_others\"()"}}}}).refused);
}

TEST_F(DatabaseActionTest, PostgresRefusesFunctionsItWouldCallWithoutTheirNames)
{
    ThrowawayDatabaseServer* pg = server(Kind::Postgres);
    ASSERT_TRUE(pg);
    // A database of its own: the implicit cast below would stand in the way
    // of every call in the shop's.
    const QString error = pg->admin({QStringLiteral("CREATE DATABASE detours OWNER writer")});
    ASSERT_TRUE(error.isEmpty() || error.contains(QLatin1String("already exists"))) << error.toStdString();
    if (error.isEmpty()) {
        ASSERT_EQ(pg->admin(
                      {QStringLiteral("SET ROLE writer"),
                       QStringLiteral("CREATE TABLE counters (n int)"),
                       QStringLiteral("INSERT INTO counters VALUES (0)"),
                       QStringLiteral("CREATE FUNCTION bump() RETURNS int LANGUAGE plpgsql AS $$ BEGIN UPDATE "
                                      "counters SET n = n + 1; RETURN 1; END $$"),
                       QStringLiteral("CREATE TYPE wrapped AS (v text)"),
                       QStringLiteral("CREATE FUNCTION to_wrapped(t text) RETURNS wrapped LANGUAGE plpgsql AS $$ "
                                      "BEGIN PERFORM bump(); RETURN ROW(t)::wrapped; END $$"),
                       QStringLiteral("CREATE CAST (text AS wrapped) WITH FUNCTION to_wrapped(text)"),
                       QStringLiteral("CREATE FUNCTION bumped_ok(t text) RETURNS boolean LANGUAGE plpgsql AS $$ "
                                      "BEGIN PERFORM bump(); RETURN true; END $$"),
                       QStringLiteral("CREATE DOMAIN checked AS text CHECK (bumped_ok(VALUE))"),
                       QStringLiteral("CREATE DOMAIN rechecked AS checked"),
                       // Written in PL/pgSQL so that the server does not
                       // inline them and drop the argument.
                       QStringLiteral("CREATE FUNCTION takes_checked(c checked) RETURNS int STABLE LANGUAGE "
                                      "plpgsql AS $$ BEGIN RETURN 1; END $$"),
                       QStringLiteral("CREATE FUNCTION gives_checked() RETURNS checked STABLE LANGUAGE plpgsql AS "
                                      "$$ BEGIN RETURN 'x'; END $$"),
                       QStringLiteral("CREATE FUNCTION bump_step(s int, v int) RETURNS int LANGUAGE plpgsql AS $$ "
                                      "BEGIN PERFORM bump(); RETURN coalesce(s, 0) + v; END $$"),
                       QStringLiteral("CREATE AGGREGATE bump_sum(int) (SFUNC = bump_step, STYPE = int)"),
                       QStringLiteral("CREATE FUNCTION bump_rows() RETURNS SETOF int LANGUAGE plpgsql AS $$ BEGIN "
                                      "PERFORM bump(); RETURN NEXT 1; END $$"),
                       QStringLiteral("CREATE VIEW wrapped_view AS SELECT 'x'::text::wrapped AS w"),
                       QStringLiteral("CREATE VIEW checked_view AS SELECT 'x'::rechecked AS c"),
                       QStringLiteral("CREATE TABLE notes (body text DEFAULT bumped_ok('d')::text)"),
                       QStringLiteral("CREATE TYPE counted AS (v int)"),
                       QStringLiteral("CREATE FUNCTION to_counted(i int) RETURNS counted LANGUAGE plpgsql AS $$ "
                                      "BEGIN PERFORM bump(); RETURN ROW(i)::counted; END $$"),
                       QStringLiteral("CREATE FUNCTION shows_counted(c counted) RETURNS text STABLE LANGUAGE "
                                      "plpgsql AS $$ BEGIN RETURN 'c'; END $$")},
                      QStringLiteral("detours")),
                  QString());
    }
    const Json config = config_for(*pg, {}, QStringLiteral("detours"));
    const DatabaseConnectionSpec spec = spec_for(*pg, {}, QStringLiteral("detours"));
    struct Case {
        const char* sql;
        const char* refused_function;  // null: the statement runs
    };
    const auto check = [&](const Case& c) {
        SCOPED_TRACE(c.sql);
        const IntegrationActionResult result =
            outcome(*pg, {{"connection_config", config}, {"parameters", {{"sql", c.sql}}}});
        if (!c.refused_function) {
            EXPECT_TRUE(result.succeeded) << result.text.toStdString();
            return;
        }
        EXPECT_TRUE(result.refused) << result.text.toStdString();
        EXPECT_TRUE(result.text.contains(QStringLiteral("%1 (").arg(QString::fromLatin1(c.refused_function))))
            << result.text.toStdString();
        // Past the gate the statement does call it: its write is turned
        // down by the read-only transaction, which a function acting
        // beyond the transaction would not meet.
        const QString bypassed = bypassing_gate(spec, QString::fromLatin1(c.sql));
        EXPECT_TRUE(bypassed.contains(QLatin1String("read-only transaction"))) << bypassed.toStdString();
    };
    const Case cases[] = {
        {"SELECT 'x'::text::wrapped", "public.to_wrapped"},
        {"SELECT CAST('x'::text AS public.wrapped) AS w", "public.to_wrapped"},
        {"SELECT ARRAY['x'::text]::wrapped[] AS w", "public.to_wrapped"},
        {"SELECT 'x'::checked", "public.bumped_ok"},
        {"SELECT CAST('x' AS rechecked) AS c", "public.bumped_ok"},
        {"SELECT takes_checked('x')", "public.bumped_ok"},
        {"SELECT gives_checked()", "public.bumped_ok"},
        {"SELECT bump_sum(n) FROM counters", "public.bump_step"},
        {"SELECT * FROM bump_rows()", "public.bump_rows"},
        {"SELECT * FROM wrapped_view", "public.to_wrapped"},
        {"SELECT * FROM checked_view", "public.bumped_ok"},
        // A read never fills in a column's default.
        {"SELECT body FROM notes", nullptr},
        {"SELECT n + 1 AS next, 'x'::text AS t FROM counters", nullptr},
    };
    for (const Case& c : cases) check(c);

    // An implicit cast applies where nothing names it: to fit an argument.
    ASSERT_EQ(pg->admin({QStringLiteral("SET ROLE writer"),
                         QStringLiteral("CREATE CAST (int AS counted) WITH FUNCTION to_counted(int) AS IMPLICIT")},
                        QStringLiteral("detours")),
              QString());
    check({"SELECT shows_counted(1)", "public.to_counted"});
    ASSERT_EQ(pg->admin({QStringLiteral("SET ROLE writer"), QStringLiteral("DROP CAST (int AS counted)")},
                        QStringLiteral("detours")),
              QString());
}

TEST_F(DatabaseActionTest, MariadbRunsNoStoredFunctionsAndNoBuiltinsThatActOutside)
{
    ThrowawayDatabaseServer* maria = server(Kind::Mariadb);
    ASSERT_TRUE(maria);
    struct Case {
        const char* sql;
        const char* refused_function;
    };
    const Case cases[] = {
        {"SELECT bump()", "shop.bump"},
        {"SELECT shop.BUMP()", "shop.bump"},
        {"SELECT `bump`()", "shop.bump"},
        {"SELECT 1 /*! , bump() */", "shop.bump"},
        {"SELECT GET_LOCK('x', 0)", "get_lock"},
        {"SELECT load_file('/etc/hostname')", "load_file"},
        // A function the server or a plugin adds that no list names.
        {"SELECT group_replication_set_as_primary('x')", "group_replication_set_as_primary"},
        {"SELECT Release_All_Locks()", "release_all_locks"},
        {"SELECT COUNT(*) AS n, DATE_FORMAT(NOW(), '%Y') AS y, CAST(1.5 AS DECIMAL(4, 1)) AS d FROM items", nullptr},
        {"SELECT UPPER(name) AS n, 'bump()' AS t FROM items # bump()", nullptr},
        // A view calls what its definition calls, through views of views.
        {"SELECT * FROM lens.bump_view", "shop.bump"},
        {"SELECT * FROM `lens`.LOCK_VIEW", "get_lock"},
        {"SELECT l FROM lens.outer_view", "get_lock"},
        {"SELECT c.name FROM lens.cheap_items c JOIN items i ON i.name = c.name", nullptr},
        // A column of a table in the default database is no view.
        {"SELECT items.name AS lock_view FROM items", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const IntegrationActionResult result = outcome(*maria, {{"parameters", {{"sql", c.sql}}}});
        if (!c.refused_function) {
            EXPECT_TRUE(result.succeeded) << result.text.toStdString();
            continue;
        }
        EXPECT_TRUE(result.refused) << result.text.toStdString();
        EXPECT_TRUE(result.text.contains(QStringLiteral("%1 (").arg(QString::fromLatin1(c.refused_function)),
                                         Qt::CaseInsensitive))
            << result.text.toStdString();
    }
    EXPECT_EQ(counter(*maria), (Json{{{"n", 0}}}));
    // Past the gate, reading the view takes the named lock.
    EXPECT_EQ(bypassing_gate(spec_for(*maria), QStringLiteral("SELECT * FROM lens.lock_view")), QStringLiteral("ran"));
    // A view of the default database is named alone.
    const IntegrationActionResult unqualified = outcome(
        *maria, {{"connection_config", config_for(*maria, {}, QStringLiteral("lens"))},
                 {"parameters", {{"sql", "SELECT * FROM outer_view"}}}});
    EXPECT_TRUE(unqualified.refused && unqualified.text.contains(QLatin1String("get_lock (")))
        << unqualified.text.toStdString();
    const IntegrationActionResult sealed = outcome(*maria, {{"parameters", {{"sql", "SELECT * FROM vault.sealed"}}}});
    EXPECT_TRUE(sealed.refused);
    EXPECT_TRUE(sealed.text.contains(QLatin1String("the view vault.sealed (its definition is not shown to this "
                                                   "account)")))
        << sealed.text.toStdString();
}

TEST_F(DatabaseActionTest, APermissionRefusalIsTheStatementsFault)
{
    // The database answered and refused this statement: the connection
    // works, so its status stays.
    struct Case {
        Kind kind;
        const char* driver;
        const char* sql;
    };
    const Case cases[] = {
        {Kind::Postgres, "", "SELECT * FROM vault"},
        {Kind::Postgres, "odbc", "SELECT * FROM vault"},
        {Kind::Mariadb, "", "SELECT * FROM vault.secrets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        ThrowawayDatabaseServer* db = server(c.kind);
        ASSERT_TRUE(db);
        const IntegrationActionResult result = outcome(
            *db, {{"connection_config", config_for(*db, QString::fromLatin1(c.driver))}, {"parameters", {{"sql", c.sql}}}});
        EXPECT_FALSE(result.succeeded);
        EXPECT_TRUE(result.refused) << result.text.toStdString();
    }
}

TEST_F(DatabaseActionTest, PostgresThroughOdbcAndLoginFailures)
{
    ThrowawayDatabaseServer* pg = server(Kind::Postgres);
    ASSERT_TRUE(pg);

    const Json odbc = rows_of(run(*pg, {{"connection_config", config_for(*pg, QStringLiteral("odbc"))},
                                        {"parameters", {{"sql", "SELECT name FROM items WHERE price < :p"}, {"p", 5}}}}),
                              QStringLiteral("read_query"));
    EXPECT_EQ(odbc["rows"], (Json{{{"name", "ink"}}}));
    EXPECT_TRUE(bypassing_gate(spec_for(*pg, QStringLiteral("odbc")), QStringLiteral("SELECT bump()"))
                    .contains(QLatin1String("read-only transaction")));

    Json wrong = config_for(*pg);
    wrong["password"] = "p a+s@s%;w}r{";
    EXPECT_TRUE(run(*pg, {{"connection_config", wrong}, {"parameters", {{"sql", "SELECT 1"}}}})
                    .startsWith(QLatin1String("Database action failed for Shop: ConnectionError: ")));
    EXPECT_NO_THROW(check_database_connection(spec_for(*pg)));
    EXPECT_NO_THROW(check_database_connection(spec_for(*pg, QStringLiteral("odbc"))));
}

// The catalogue lookups of Oracle and SQL Server as the session sends them,
// against a PostgreSQL database that mimics the few catalogue views they
// read (no server of either runs here): names go out as bound values, the
// rows come back into the judgement, and a catalogue that cannot be asked
// refuses the statement.
TEST_F(DatabaseActionTest, OracleAndSqlServerLookupsRunAgainstAMimicCatalogue)
{
    ThrowawayDatabaseServer* pg = server(Kind::Postgres);
    ASSERT_TRUE(pg);
    static bool mimicked = false;
    if (!mimicked) {
        QString error = pg->admin({QStringLiteral("CREATE DATABASE mimic OWNER writer")});
        if (error.isEmpty()) {
            error = pg->admin(
                {QStringLiteral("SET ROLE writer"),
                 // What the statements read.
                 QStringLiteral("CREATE TABLE employees (name text)"),
                 QStringLiteral("INSERT INTO employees VALUES ('ada')"),
                 QStringLiteral("CREATE TABLE dual (dummy text)"),
                 QStringLiteral("INSERT INTO dual VALUES ('X')"),
                 QStringLiteral("CREATE VIEW emp_v AS SELECT * FROM employees"),
                 QStringLiteral("CREATE TABLE \"Orders\" (id int)"),
                 QStringLiteral("INSERT INTO \"Orders\" VALUES (7)"),
                 // Oracle's dictionary.
                 QStringLiteral("CREATE TABLE all_objects (owner text, object_name text, subobject_name text, "
                                "object_type text, oracle_maintained text)"),
                 QStringLiteral("INSERT INTO all_objects VALUES ('HR', 'EMPLOYEES', NULL, 'TABLE', 'N'), "
                                "('HR', 'EMPLOYEES', 'P1', 'TABLE PARTITION', 'N'), ('HR', 'EMP_V', NULL, 'VIEW', 'N'), "
                                "('HR', 'VIEW_SYN', NULL, 'SYNONYM', 'N'), ('HR', 'KICK', NULL, 'FUNCTION', 'N'), "
                                "('SYS', 'DUAL', NULL, 'TABLE', 'Y'), ('PUBLIC', 'DUAL', NULL, 'SYNONYM', 'Y')"),
                 QStringLiteral("CREATE TABLE all_synonyms (owner text, synonym_name text, table_owner text, "
                                "table_name text, db_link text)"),
                 QStringLiteral("INSERT INTO all_synonyms VALUES ('HR', 'VIEW_SYN', 'HR', 'EMP_V', NULL), "
                                "('PUBLIC', 'DUAL', 'SYS', 'DUAL', NULL)"),
                 QStringLiteral("CREATE TABLE all_policies (object_owner text, object_name text, enable text)"),
                 QStringLiteral("CREATE TABLE all_audit_policies (object_schema text, object_name text, enabled text, "
                                "pf_function text)"),
                 QStringLiteral("CREATE TABLE all_external_tables (owner text, table_name text)"),
                 QStringLiteral("CREATE TABLE all_tab_cols (owner text, table_name text, data_default text, "
                                "virtual_column text, hidden_column text)"),
                 QStringLiteral("INSERT INTO all_tab_cols VALUES ('HR', 'EMPLOYEES', 'UPPER(\"NAME\")', 'YES', 'NO')"),
                 QStringLiteral("CREATE FUNCTION sys_context(text, text) RETURNS text LANGUAGE sql AS 'SELECT ''HR'''"),
                 // SQL Server's catalogue views, and OBJECT_ID resolving in dbo.
                 QStringLiteral("CREATE SCHEMA sys"),
                 QStringLiteral("CREATE TABLE sys.schemas (schema_id int, name text)"),
                 QStringLiteral("INSERT INTO sys.schemas VALUES (1, 'dbo'), (4, 'sys')"),
                 QStringLiteral("CREATE TABLE sys.all_objects (object_id int, schema_id int, name text, type text, "
                                "is_ms_shipped int)"),
                 QStringLiteral("INSERT INTO sys.all_objects VALUES (1, 1, 'Orders', 'U ', 0), "
                                "(2, 1, 'OrdersView', 'V ', 0), (3, 1, 'Scored', 'U ', 0), (-5, 4, 'objects', 'V ', 1)"),
                 QStringLiteral("CREATE TABLE sys.computed_columns (object_id int, definition text)"),
                 QStringLiteral("INSERT INTO sys.computed_columns VALUES (3, '([dbo].[Score]([x]))')"),
                 QStringLiteral("CREATE TABLE sys.security_predicates (object_id int, target_object_id int)"),
                 QStringLiteral("CREATE TABLE sys.security_policies (object_id int, is_enabled int)"),
                 QStringLiteral("CREATE FUNCTION schema_name(int) RETURNS text LANGUAGE sql AS "
                                "'SELECT name FROM sys.schemas WHERE schema_id = $1'"),
                 QStringLiteral("CREATE FUNCTION object_id(text) RETURNS int LANGUAGE sql AS "
                                "'SELECT o.object_id FROM sys.all_objects o JOIN sys.schemas s USING (schema_id) "
                                "WHERE $1 = ''['' || s.name || ''].['' || o.name || '']'' "
                                "OR (s.name = ''dbo'' AND $1 = ''['' || o.name || '']'')'")},
                QStringLiteral("mimic"));
        }
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        mimicked = true;
    }
    const auto outcome_of = [&](const char* provider, SqlDialect dialect, const char* sql,
                                const QString& database = QStringLiteral("mimic")) {
        DatabaseConnectionSpec spec = spec_for(*pg, QStringLiteral("odbc"), database);
        spec.provider = QString::fromLatin1(provider);
        const QString text = QString::fromUtf8(sql);
        try {
            const DatabaseQueryResult result =
                execute_read_only_query(spec, PositionalStatement{text, {}}, 10, 30, sql_names(text, dialect));
            return QStringLiteral("rows: %1").arg(result.row_count);
        } catch (const DatabaseWriteRefused& refusal) {
            return QStringLiteral("refused: ") + QString::fromStdString(refusal.what());
        } catch (const std::exception& error) {
            return QStringLiteral("failed: ") + QString::fromStdString(error.what());
        }
    };
    struct Case {
        const char* provider;
        SqlDialect dialect;
        const char* sql;
        const char* outcome;  // how it begins
    };
    const QString may_run = QStringLiteral("refused: the statement may run code of the database's users: ");
    const Case cases[] = {
        {"oracle", SqlDialect::Oracle, "SELECT name FROM employees", "rows: 1"},
        {"oracle", SqlDialect::Oracle, "SELECT 1 FROM dual", "rows: 1"},
        {"oracle", SqlDialect::Oracle, "SELECT * FROM emp_v", "HR.EMP_V is a view"},
        {"oracle", SqlDialect::Oracle, "SELECT * FROM view_syn", "HR.VIEW_SYN is a synonym of HR.EMP_V"},
        {"oracle", SqlDialect::Oracle, "SELECT kick FROM dual", "HR.KICK is a function"},
        {"mssql", SqlDialect::SqlServer, "SELECT * FROM \"Orders\"", "rows: 1"},
        {"mssql", SqlDialect::SqlServer, "SELECT * FROM OrdersView", "dbo.OrdersView is a view"},
        {"mssql", SqlDialect::SqlServer, "SELECT * FROM Scored", "dbo.Scored has a computed column that cannot"},
    };
    for (const Case& c : cases) {
        const QString outcome = outcome_of(c.provider, c.dialect, c.sql);
        const QString expected = QString::fromUtf8(c.outcome);
        EXPECT_TRUE(outcome.startsWith(expected.startsWith(QLatin1String("rows")) ? expected : may_run + expected))
            << c.sql << ": " << outcome.toStdString();
    }
    // Where the catalogue cannot be asked, nothing runs.
    EXPECT_TRUE(outcome_of("mssql", SqlDialect::SqlServer, "SELECT * FROM items", QStringLiteral("shop"))
                    .startsWith(QLatin1String("refused: the database's catalogue could not be asked what the "
                                              "statement reads")));
}

// The chat's entry: a call that names only a saved connection runs on that
// connection's server, and a host in the assistant's parameters is ignored.
TEST_F(DatabaseActionTest, ChatEntryUsesTheSavedConnection)
{
    ThrowawayDatabaseServer* pg = server(Kind::Postgres);
    ASSERT_TRUE(pg);
    IntegrationEnvironment environment;
    const Json saved = {{"id", "db1"}, {"integration_key", "postgresql"}, {"server_url", "postgresql://127.0.0.1/shop"},
                        {"connection_config", config_for(*pg)}};
    environment.list_connections = [saved]() -> QCoro::Task<Json> { co_return Json::array({saved}); };
    DesktopIntegrationActions family(environment);
    const Json arguments = {{"connection_id", "db1"},
                            {"integration_key", "postgresql"},
                            {"display_name", "Shop"},
                            {"parameters", {{"sql", "SELECT count(*) AS n FROM items"}, {"host", "db.invalid"}}}};
    const IntegrationActionResult result = blockingWait(family._run_desktop_db_action(
        QStringLiteral("p1"), Json{{"name", "run_desktop_db_action"}, {"arguments", arguments.dump()}}));
    EXPECT_TRUE(result.succeeded) << result.text.toStdString();
    EXPECT_EQ(rows_of(result.text, QStringLiteral("read_query"))["rows"], (Json{{{"n", 3}}}));
}

TEST_F(DatabaseActionTest, MariadbRequestsReadOnlyAndOdbc)
{
    ThrowawayDatabaseServer* maria = server(Kind::Mariadb);
    ASSERT_TRUE(maria);

    const Json tables = rows_of(run(*maria, {{"action_name", "list_tables"}}), QStringLiteral("list_tables"));
    EXPECT_EQ(tables["rows"],
              (Json{{{"table_schema", "shop"}, {"table_name", "counters"}, {"table_type", "BASE TABLE"}},
                    {{"table_schema", "shop"}, {"table_name", "items"}, {"table_type", "BASE TABLE"}}}));
    const Json table = rows_of(run(*maria, {{"action_name", "read_table"}, {"parameters", {{"table", "items"}, {"max_rows", 2}}}}),
                               QStringLiteral("read_table"));
    EXPECT_EQ(table["rows"], (Json{{{"id", 1}, {"name", "pen"}, {"price", "12.50"}}, {{"id", 2}, {"name", "ink"}, {"price", "3.00"}}}));
    EXPECT_EQ(table["truncated"], true);

    // The server stops a plain SELECT one row past the limit, and the row
    // past it still tells that more exist.
    const Json page = rows_of(run(*maria, {{"parameters", {{"sql", "SELECT name FROM items WHERE id > :after ORDER BY id"},
                                                            {"after", 0}, {"max_rows", 2}}}}),
                              QStringLiteral("read_query"));
    EXPECT_EQ(page["row_count"], 2);
    EXPECT_EQ(page["truncated"], true);

    const DatabaseConnectionSpec spec = spec_for(*maria);
    EXPECT_EQ(run(*maria, {{"parameters", {{"sql", "SELECT name FROM items INTO OUTFILE '/tmp/leak'"}}}}),
              QStringLiteral("Database action failed for Shop: write or admin SQL is not allowed"));
    EXPECT_TRUE(bypassing_gate(spec, QStringLiteral("SELECT bump()")).contains(QLatin1String("READ ONLY transaction")))
        << bypassing_gate(spec, QStringLiteral("SELECT bump()")).toStdString();
    EXPECT_EQ(counter(*maria), (Json{{{"n", 0}}}));
    EXPECT_TRUE(bypassing_gate(spec, QStringLiteral("SELECT SLEEP(30)"), 1).contains(QLatin1String("max_statement_time")))
        << bypassing_gate(spec, QStringLiteral("SELECT SLEEP(30)"), 1).toStdString();

    const Json odbc = rows_of(run(*maria, {{"connection_config", config_for(*maria, QStringLiteral("odbc"))},
                                           {"parameters", {{"sql", "SELECT name FROM items WHERE price < :p"}, {"p", 5}}}}),
                              QStringLiteral("read_query"));
    EXPECT_EQ(odbc["rows"], (Json{{{"name", "ink"}}}));
    EXPECT_TRUE(bypassing_gate(spec_for(*maria, QStringLiteral("odbc")), QStringLiteral("SELECT bump()"))
                    .contains(QLatin1String("READ ONLY transaction")));
    EXPECT_EQ(counter(*maria), (Json{{{"n", 0}}}));
}

TEST(DatabaseActionWithoutServer, MissingClientsAndRefusals)
{
    // `refused`: turned down before the database is opened, so the outcome
    // says nothing of the connection.
    const auto run = [](const Json& arguments, bool refused = false) {
        const Json call = {{"name", "run_desktop_db_action"}, {"arguments", arguments.dump()}};
        const IntegrationActionResult result = blockingWait(run_desktop_db_action(QStringLiteral("p1"), call, inline_only()));
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.refused, refused) << result.text.toStdString();
        return result.text;
    };
    const Json login = {{"database", {{"host", "db.invalid"}, {"database", "crm"}}}, {"username", "u"}, {"password", "p"}};
    for (const char* key : {"oracle", "mssql", "db_mssql"}) {
        const QString text = run({{"integration_key", key}, {"connection_config", login}, {"parameters", {{"sql", "SELECT 1"}}}});
        EXPECT_TRUE(text.startsWith(QLatin1String("Database action failed for ")) &&
                    text.contains(QLatin1String("database driver for")) && text.contains(QLatin1String("is missing")))
            << text.toStdString();
    }
    EXPECT_EQ(run(Json::object(), true), QStringLiteral("Database action failed for database: read_query requires sql"));
    EXPECT_EQ(run({{"connection_config", login}, {"parameters", {{"sql", "DELETE FROM items"}}}}, true),
              QStringLiteral("Database action failed for database: only read-only SQL is allowed"));
    // Composed from the call's own settings: the saved connection had no
    // say, so its status is not in question.
    EXPECT_EQ(run({{"integration_key", "postgresql"}, {"parameters", {{"sql", "SELECT 1"}}}}, true),
              QStringLiteral("Database action failed for postgresql: host is required"));
    EXPECT_EQ(run({{"connection_id", "db1"}, {"integration_key", "postgresql"}, {"parameters", {{"sql", "SELECT 1"}}}},
                  true),
              QStringLiteral("Database action failed for postgresql: host is required (this desktop could not load "
                             "the saved connection)"));
    EXPECT_EQ(run({{"connection_config", "oops"}}),
              QStringLiteral("The integration action could not be completed because the connection is misconfigured."));
}

namespace {

// PostgreSQL truncates a name to 63 bytes without splitting a character.
const QString kLongKick = QStringLiteral("kick_") + QString(70, u'a');
const QString kLongKickCut = QStringLiteral("kick_") + QString(58, u'a');
const QString kLongRussian = QStringLiteral("пнуть_") + QString(40, u'я');
const QString kLongRussianCut = QStringLiteral("пнуть_") + QString(26, u'я');

// A database of its own for what the gate cannot vouch for: a user "="
// on an enum stands behind every IN of the database, which would ask about
// every ordinary read of the shop's.
QString prepare_gate_database(ThrowawayDatabaseServer& pg)
{
    const QString created = pg.admin({QStringLiteral("CREATE DATABASE gate OWNER writer"),
                                      QStringLiteral("ALTER DATABASE gate SET track_functions = 'all'")});
    if (created.contains(QLatin1String("already exists"))) return {};
    if (!created.isEmpty()) return created;
    const QString extension = pg.admin({QStringLiteral("CREATE EXTENSION tablefunc")}, QStringLiteral("gate"));
    if (!extension.isEmpty()) return extension;
    return pg.admin(
        {QStringLiteral("SET ROLE writer"),
         QStringLiteral("CREATE FUNCTION kick_others() RETURNS int LANGUAGE sql AS 'SELECT 1'"),
         QStringLiteral("CREATE FUNCTION ticked() RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN 1; END $$"),
         // Marked stable by their owner; what they run says otherwise.
         QStringLiteral("CREATE FUNCTION kick_stable() RETURNS int STABLE LANGUAGE plpgsql AS $$ BEGIN PERFORM "
                        "kick_others(); RETURN 1; END $$"),
         QStringLiteral("CREATE FUNCTION run_text(q text) RETURNS int STABLE LANGUAGE plpgsql AS $$ BEGIN EXECUTE q; "
                        "RETURN 1; END $$"),
         QStringLiteral("CREATE FUNCTION honest_g(a int DEFAULT kick_others()) RETURNS int STABLE LANGUAGE sql AS "
                        "'SELECT 1'"),
         QStringLiteral("CREATE FUNCTION calm(t text) RETURNS text STABLE LANGUAGE plpgsql AS $$ BEGIN RETURN "
                        "upper(t); END $$"),
         QStringLiteral("CREATE FUNCTION %1() RETURNS int LANGUAGE sql AS 'SELECT 1'").arg(kLongKick),
         QStringLiteral("CREATE FUNCTION %1() RETURNS int LANGUAGE sql AS 'SELECT 1'").arg(kLongRussian),
         QStringLiteral("CREATE VIEW v_kick AS SELECT kick_others() AS k"),
         QStringLiteral("CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')"),
         QStringLiteral("CREATE TABLE diary (id int, m mood)"),
         QStringLiteral("INSERT INTO diary VALUES (1, 'sad'), (2, 'happy')"),
         QStringLiteral("CREATE FUNCTION mood_eq(mood, mood) RETURNS boolean LANGUAGE sql AS "
                        "'SELECT $1::text = $2::text'"),
         QStringLiteral("CREATE OPERATOR = (LEFTARG = mood, RIGHTARG = mood, FUNCTION = mood_eq)"),
         QStringLiteral("CREATE FUNCTION noisy_check(t text) RETURNS boolean LANGUAGE sql AS "
                        "'SELECT kick_others() > 0'"),
         QStringLiteral("CREATE DOMAIN code_d AS text CHECK (noisy_check(VALUE))"),
         QStringLiteral("CREATE TABLE orders (id int, code code_d)"),
         QStringLiteral("CREATE TABLE заказы (id int, сумма numeric)"),
         QStringLiteral("INSERT INTO заказы VALUES (1, 10), (2, 32.5)")},
        QStringLiteral("gate"));
}

}  // namespace

TEST_F(DatabaseActionTest, PostgresAsksBeforeWhatItCannotVouchFor)
{
    ThrowawayDatabaseServer* pg = server(Kind::Postgres);
    ASSERT_TRUE(pg);
    ASSERT_EQ(prepare_gate_database(*pg), QString());
    const Json config = config_for(*pg, {}, QStringLiteral("gate"));
    struct Case {
        QString sql;
        QString unvouched;  // a function the question names
    };
    const Case cases[] = {
        // Read as the server reads it: "€$q$" and "a\u00a0$q$" are names.
        {QStringLiteral("SELECT 1 AS €$q$, kick_others(), $q$x$q$"), "public.kick_others"},
        {QStringLiteral("SELECT 1 AS a\u00a0$q$, kick_others(), $q$x$q$"), "public.kick_others"},
        {QStringLiteral("SELECT 1 AS я$q$, kick_others(), $q$x$q$"), "public.kick_others"},
        // Relations or SQL chosen at run time.
        {QStringLiteral("SELECT table_to_xml(concat('v_','kick')::regclass, true, false, '')"),
         "pg_catalog.table_to_xml"},
        {QStringLiteral("SELECT schema_to_xml('public', true, false, '')"), "pg_catalog.schema_to_xml"},
        {QStringLiteral("SELECT database_to_xml_and_xmlschema(true, false, '')"),
         "pg_catalog.database_to_xml_and_xmlschema"},
        {QStringLiteral("SELECT * FROM crosstab(concat('select 1::text, 2::text, ', '3::text')) AS t(a text, b text)"),
         "public.crosstab"},
        {QStringLiteral("SELECT * FROM connectby('diary', 'id', 'id', '1', 0) AS t(a int, b int, c int)"),
         "public.connectby"},
        // Operators the key words apply.
        {QStringLiteral("SELECT id FROM diary WHERE m IN ('sad', 'ok')"), "public.mood_eq"},
        {QStringLiteral("SELECT id FROM diary WHERE m NOT IN ('sad')"), "public.mood_eq"},
        {QStringLiteral("SELECT CASE m WHEN 'sad' THEN 1 END AS c FROM diary"), "public.mood_eq"},
        {QStringLiteral("SELECT NULLIF(m, 'ok') AS n FROM diary"), "public.mood_eq"},
        {QStringLiteral("SELECT id FROM diary WHERE m IS DISTINCT FROM 'ok'"), "public.mood_eq"},
        {QStringLiteral("SELECT GREATEST(m, 'ok') AS g FROM diary"), "public.mood_eq"},
        // A domain of a composite type's column.
        {QStringLiteral("SELECT * FROM jsonb_populate_record(null::orders, '{\"id\":1,\"code\":\"x\"}')"),
         "public.noisy_check"},
        // What a body runs, whatever the mark says.
        {QStringLiteral("SELECT kick_stable()"), "public.kick_others"},
        {QStringLiteral("EXPLAIN ANALYZE SELECT kick_stable()"), "public.kick_others"},
        {QStringLiteral("SELECT run_text('SELECT 1')"), "public.run_text"},
        // A parameter default runs in the caller.
        {QStringLiteral("SELECT honest_g()"), "public.kick_others"},
        // Names cut to 63 bytes as the server cuts them.
        {QStringLiteral("SELECT %1()").arg(kLongKick), "public." + kLongKickCut},
        {QStringLiteral("SELECT %1()").arg(kLongRussian), "public." + kLongRussianCut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        Asker asker;
        const IntegrationActionResult result =
            outcome(*pg, {{"connection_config", config}, {"parameters", {{"sql", c.sql.toStdString()}}}},
                    asker.approval());
        EXPECT_TRUE(result.refused) << result.text.toStdString();
        ASSERT_EQ(asker.asked.size(), 1) << result.text.toStdString();
        const QStringList& items = asker.asked[0];
        EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                                [&](const QString& item) { return item.startsWith(c.unvouched + " ("); }))
            << items.join(QStringLiteral("; ")).toStdString();
    }
    // What the gate can read through runs unasked, Russian names included.
    // (Any "=" here would ask: the database has a user "=", and which types
    // a comparison is between is not read from the text.)
    for (const char* sql : {"SELECT calm(сумма::text) AS c FROM заказы", "SELECT сумма, id + 1 AS n FROM заказы"}) {
        SCOPED_TRACE(sql);
        Asker asker;
        const IntegrationActionResult result =
            outcome(*pg, {{"connection_config", config}, {"parameters", {{"sql", sql}}}}, asker.approval());
        EXPECT_TRUE(result.succeeded) << result.text.toStdString();
        EXPECT_TRUE(asker.asked.isEmpty());
    }

    // "No" sends nothing; "Yes" runs the statement once.
    const DatabaseConnectionSpec spec = spec_for(*pg, {}, QStringLiteral("gate"));
    const auto calls = [&spec] {
        const DatabaseQueryResult counted = execute_read_only_query(
            spec,
            PositionalStatement{QStringLiteral("SELECT coalesce(sum(calls), 0)::int AS n FROM pg_stat_user_functions "
                                               "WHERE funcname = 'ticked'"),
                                {}},
            1, 30);
        return counted.rows.at(0).at("n").get<int>();
    };
    const int before = calls();
    const Json ticking = {{"connection_config", config}, {"parameters", {{"sql", "SELECT ticked() AS t"}}}};
    Asker refusing;
    const IntegrationActionResult refused = outcome(*pg, ticking, refusing.approval());
    EXPECT_EQ(refused.text, QStringLiteral("Integration action cancelled: the user did not allow 'read_query'."));
    Asker allowing;
    allowing.allow = true;
    const IntegrationActionResult allowed = outcome(*pg, ticking, allowing.approval());
    EXPECT_TRUE(allowed.succeeded) << allowed.text.toStdString();
    EXPECT_EQ(allowing.asked, (QList<QStringList>{QStringList{QStringLiteral(
                                  "public.ticked (marked volatile: it may change data or act outside the transaction)")}}));
    QTRY_COMPARE(calls(), before + 1);
    // Nobody to ask: refused, naming what could not be vouched for.
    const IntegrationActionResult unasked = outcome(*pg, ticking);
    EXPECT_TRUE(unasked.refused);
    EXPECT_EQ(unasked.text,
              QStringLiteral("Database action failed for Shop: StatementError: the statement may call public.ticked "
                             "(marked volatile: it may change data or act outside the transaction), which the "
                             "database cannot vouch for as only reading; it was not run (nobody could be asked to "
                             "allow it)"));
}

TEST_F(DatabaseActionTest, OrdinaryReadsRunUnasked)
{
    struct Case {
        Kind kind;
        const char* sql;
    };
    const Case cases[] = {
        {Kind::Postgres, "SELECT i.name, count(*) AS n FROM items i JOIN items j ON j.id = i.id WHERE i.name ILIKE "
                         "'p%' AND i.id IN (1, 2, 3) GROUP BY i.name ORDER BY n DESC"},
        {Kind::Postgres, "SELECT date_trunc('day', now()) AS d, extract(year FROM added) AS y, added::date + 1 AS "
                         "next_day FROM items WHERE added BETWEEN now() - interval '10 years' AND now()"},
        {Kind::Postgres, "SELECT jsonb_build_object('n', name) AS j, to_jsonb(price) AS p, '{\"a\":1}'::jsonb ->> 'a' "
                         "AS a FROM items"},
        {Kind::Postgres, "SELECT max(price) AS top, min(weight) AS light, avg(price) AS mean, string_agg(DISTINCT "
                         "name, ',') AS names FROM items"},
        {Kind::Postgres, "SELECT CASE WHEN price > 5 THEN 'dear' ELSE 'cheap' END AS c, coalesce(raw, '\\x00') AS r "
                         "FROM items UNION SELECT 'x', NULL"},
        {Kind::Mariadb, "SELECT i.name, COUNT(*) AS n FROM items i JOIN items j ON j.id = i.id WHERE i.name LIKE "
                        "'p%' AND i.id IN (1, 2, 3) GROUP BY i.name ORDER BY n DESC"},
        {Kind::Mariadb, "SELECT DATE_FORMAT(NOW(), '%Y') AS y, JSON_OBJECT('n', name) AS j, CURDATE() AS d FROM items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        ThrowawayDatabaseServer* db = server(c.kind);
        ASSERT_TRUE(db);
        Asker asker;
        const IntegrationActionResult result = outcome(*db, {{"parameters", {{"sql", c.sql}}}}, asker.approval());
        EXPECT_TRUE(result.succeeded) << result.text.toStdString();
        EXPECT_TRUE(asker.asked.isEmpty());
    }
}

TEST_F(DatabaseActionTest, MariadbAsksBeforeWhatItCannotVouchFor)
{
    ThrowawayDatabaseServer* maria = server(Kind::Mariadb);
    ASSERT_TRUE(maria);
    struct Case {
        QString sql;
        const char* unvouched;  // null: refused before anything is sent
    };
    const Case cases[] = {
        // Comments end at a line feed only.
        {QStringLiteral("SELECT 1 # x\r' \n, sleep(3) #'"), "sleep"},
        {QStringLiteral("SELECT 1 -- x\r' \n, sleep(3) -- '"), "sleep"},
        // Versioned comments are code to a server of that version.
        {QStringLiteral("SELECT 1 /*!99999 , sleep(3) */"), "sleep"},
        {QStringLiteral("SELECT 1 /*M!100000 , sleep(3) */"), "sleep"},
        {QStringLiteral("SELECT 1 /*M!999999 ' */, sleep(3) #'"), nullptr},
        // Whether a backslash escapes depends on the server's mode.
        {QStringLiteral("SELECT 'a\\', sleep(1) #'"), "sleep"},
        // Characters outside ASCII belong to names.
        {QStringLiteral("SELECT 1 AS €x, sleep(1)"), "sleep"},
        {QStringLiteral("SELECT 1 --\u00a0x, sleep(1)"), "sleep"},
        {QStringLiteral("SELECT bump()"), "shop.bump"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        Asker asker;
        const IntegrationActionResult result =
            outcome(*maria, {{"parameters", {{"sql", c.sql.toStdString()}}}}, asker.approval());
        EXPECT_TRUE(result.refused) << result.text.toStdString();
        if (!c.unvouched) {
            EXPECT_TRUE(asker.asked.isEmpty());
            EXPECT_TRUE(result.text.contains(QLatin1String("cannot be read with certainty"))) << result.text.toStdString();
            continue;
        }
        ASSERT_EQ(asker.asked.size(), 1) << result.text.toStdString();
        EXPECT_TRUE(asker.asked[0].join(u';').contains(QString::fromLatin1(c.unvouched) + " (", Qt::CaseInsensitive))
            << asker.asked[0].join(u';').toStdString();
    }
    Asker allowing;
    allowing.allow = true;
    const IntegrationActionResult allowed =
        outcome(*maria, {{"parameters", {{"sql", "SELECT sleep(0) AS s"}}}}, allowing.approval());
    EXPECT_EQ(rows_of(allowed.text, QStringLiteral("read_query"))["rows"], (Json{{{"s", 0}}}));
    EXPECT_EQ(allowing.asked.size(), 1);
    EXPECT_EQ(counter(*maria), (Json{{{"n", 0}}}));
}
