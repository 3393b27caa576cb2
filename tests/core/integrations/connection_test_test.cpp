// The desktop connection test: headers, probe addresses and time-outs by
// table; REST and MCP probes against loopback stand-ins with their phases,
// verdicts and metadata; redirects that change origin lose the credentials.
#include "core/integrations/connection_test.h"
#include "core/integrations/mcp_standin.h"
#include "core/integrations/rest_standin.h"
#include "support/throwaway_database_server.h"
#include "utils/async/blocking_wait.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// An environment with no stored connections and both API bases pointing at api_base, so probes
// that ignore the server URL go there.
IntegrationEnvironment environment(const QString& api_base = QStringLiteral("https://api.figma.com"))
{
    IntegrationEnvironment env;
    env.list_connections = []() -> QCoro::Task<Json> { co_return Json::array(); };
    env.figma_api_base = api_base;
    env.github_api_base = api_base;
    return env;
}

// What one run yields: the result, plus the phases and their details in call order.
struct TestRun {
    Json result;
    QStringList phases;
    QList<Json> details;
};

TestRun test_connection(const Json& payload, const IntegrationEnvironment& env = environment())
{
    TestRun run;
    // blockingWait runs the coroutine to its end and returns its result, or rethrows what it
    // threw.
    run.result = blockingWait(mcp_connection_test(
        payload,
        [&run](const QString& phase, const std::optional<Json>& details) {
            run.phases << phase;
            run.details << details.value_or(Json());
        },
        env));
    return run;
}

QByteArray header(const HttpHeaders& headers, const char* name)
{
    // An absent header reads as empty, so callers cannot tell it apart from an empty value.
    return http_header(headers, name).value_or(QByteArray());
}

}  // namespace

TEST(ConnectionTestRules, HeadersProbesAndTimeouts)
{
    // The custom headers hold an Authorization of their own, a number and a null, and the bearer
    // token has blanks around it.
    const Json custom = {{"headers", {{"Authorization", "mine"}, {"X-Team", 7}, {"X-Null", nullptr}}},
                         {"bearer_token", " tok "}};
    // The trimmed token wins over the custom Authorization, so "mine" becomes "Bearer tok".
    EXPECT_EQ(header(_build_external_connection_headers("jira", "bearer", custom), "Authorization"), "Bearer tok");
    // Numbers are written as text, and null headers are dropped.
    EXPECT_EQ(header(_build_external_connection_headers("jira", "bearer", custom), "X-Team"), "7");
    EXPECT_FALSE(http_header(_build_external_connection_headers("jira", "bearer", custom), "X-Null"));
    // These keys put the bare token into their own header instead of Authorization.
    EXPECT_EQ(header(_build_external_connection_headers("gitlab", "bearer", custom), "PRIVATE-TOKEN"), "tok");
    EXPECT_EQ(header(_build_external_connection_headers("figma", "bearer", custom), "X-Figma-Token"), "tok");
    // A token made only of blanks trims to nothing, so no Bearer value is built.
    EXPECT_EQ(header(_build_external_connection_headers("jira", "bearer", {{"bearer_token", "  "}}), "Authorization"),
              "");
    // A null basic_username falls back to username, and the password keeps its colon, so the pair
    // is u:p:w before base64.
    EXPECT_EQ(header(_build_external_connection_headers(
                         "jira", "basic", {{"basic_username", nullptr}, {"username", "u"}, {"password", "p:w"}}),
                     "Authorization"),
              "Basic " + QByteArray("u:p:w").toBase64());
    // The summary keeps header names and the scheme word but masks every value, and the dropped
    // null header is not listed.
    EXPECT_EQ(_safe_headers_summary(_build_external_connection_headers("jira", "bearer", custom)),
              QStringLiteral("Authorization=Bearer ***, X-Team=***"));

    const IntegrationEnvironment env = environment(QStringLiteral("https://api.test"));
    struct Probe {
        const char* key;
        const char* server;
        const char* probe;
    };
    // Each row gives a key, the configured server and the expected probe. The figma key, and the
    // github key on its public host written in mixed case, ignore the server and use the
    // environment's base. A github key on any other host gets /api/v3/user. A trailing slash on
    // the server is not doubled. custom_http probes the server URL as it is, query included.
    const Probe probes[] = {
        {"figma", "https://anything.example", "https://api.test/v1/me"},
        {"jira", "https://jira.example/base", "https://jira.example/base/rest/api/2/myself"},
        {"confluence", "https://c.example/wiki/", "https://c.example/wiki/rest/api/user/current"},
        {"github", "https://WWW.GitHub.com", "https://api.test/user"},
        {"github", "https://git.corp.example", "https://git.corp.example/api/v3/user"},
        {"gitlab", "https://gitlab.example", "https://gitlab.example/api/v4/user"},
        {"custom_http", "https://api.example/health?x=1", "https://api.example/health?x=1"},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(_resolve_connection_probe_url(p.key, p.server, env).toString(), QString::fromUtf8(p.probe));
    }

    struct Timeout {
        Json value;
        int seconds;
    };
    // A missing value or zero gives the default 15. 100 is cut to 30 and 2 is raised to 5. The
    // string "12" is parsed, and 7.9 truncates to 7.
    const Timeout timeouts[] = {{nullptr, 15}, {0, 15}, {100, 30}, {2, 5}, {"12", 12}, {7.9, 7}};
    for (const Timeout& t : timeouts) {
        EXPECT_EQ(connection_test_timeout_seconds({{"timeout_seconds", t.value}}), t.seconds) << t.value.dump();
    }
    EXPECT_EQ(connection_test_timeout_seconds(Json::object()), 15);
    // A string that is not a number throws instead of falling back to the default.
    EXPECT_THROW(connection_test_timeout_seconds({{"timeout_seconds", "soon"}}), std::invalid_argument);
}

TEST(ConnectionTest, RestProbeVerdictsAndPhases)
{
    RestStandin jira;
    jira.json("/rest/api/2/myself", {{"name", "ana"}});
    jira.json("/rest/api/2/project", Json::array({{{"id", "1"}, {"key", "ZEN"}, {"name", "Zentrova"}}}));
    const Json base = {{"integration_key", "jira"}, {"server_url", jira.base().toStdString()}, {"auth_type", "bearer"},
                       {"connection_config", {{"bearer_token", "secret"}}}};
    const TestRun ok = test_connection(base);
    EXPECT_EQ(ok.result["ok"], true);
    EXPECT_EQ(ok.result["status"], "connected");
    EXPECT_EQ(ok.result["message"], "Connection verified");
    EXPECT_EQ(ok.result["http_status"], 200);
    EXPECT_EQ(ok.result["probe_url"], (jira.base() + QStringLiteral("/rest/api/2/myself")).toStdString());
    EXPECT_EQ(ok.result["service_metadata"]["provider"], "jira");
    // A passing REST test walks four phases, and the details of the last one equal the service
    // metadata in the result.
    EXPECT_EQ(ok.phases, (QStringList{"connecting", "connected", "syncing_metadata", "metadata_synced"}));
    EXPECT_EQ(ok.details.last(), ok.result["service_metadata"]);
    // The bearer token reaches the service as an Authorization header.
    EXPECT_EQ(jira.server.requests().first().header("Authorization"), "Bearer secret");

    struct Verdict {
        int status;
        const char* verdict;
        const char* message;
    };
    // 401 and 403 are authentication failures and 500 is an unexpected response, while 304 still
    // counts as connected. Only the connected case carries metadata, and every case names the
    // probe URL and its HTTP status.
    for (const Verdict v : {Verdict{401, "auth_failed", "Authentication failed"},
                            Verdict{403, "auth_failed", "Authentication failed"},
                            Verdict{500, "invalid_response", "Unexpected response: HTTP 500"},
                            Verdict{304, "connected", "Connection verified"}}) {
        RestStandin service;
        service.json("/rest/api/2/myself", Json::object(), v.status);
        Json payload = base;
        payload["server_url"] = service.base().toStdString();
        const TestRun run = test_connection(payload);
        EXPECT_EQ(run.result["status"], v.verdict) << v.status;
        EXPECT_EQ(run.result["message"], v.message);
        EXPECT_EQ(run.result["http_status"], v.status);
        EXPECT_TRUE(run.result.contains("probe_url"));
        EXPECT_EQ(run.result.contains("service_metadata"), v.status == 304);
    }

    Json closed = base;
    // Nothing is expected to answer here, so the probe fails before any HTTP status exists.
    closed["server_url"] = "http://127.0.0.1:9";
    const TestRun unreachable = test_connection(closed);
    EXPECT_EQ(unreachable.result["status"], "unreachable");
    EXPECT_TRUE(QString::fromStdString(unreachable.result["message"]).startsWith(QLatin1String("Service unreachable: ")));
    // With no response there is no probe_url, and the phases stop after connecting.
    EXPECT_FALSE(unreachable.result.contains("probe_url"));
    EXPECT_EQ(unreachable.phases, QStringList{"connecting"});

    // A server URL made only of blanks is rejected with an exception rather than a result.
    EXPECT_THROW(blockingWait(mcp_connection_test({{"integration_key", "jira"}, {"server_url", " "}}, {}, environment())),
                 std::invalid_argument);
}

// What this desktop will not send is said to be the connection's own fault:
// nothing reaches the service, and the result leaves the status alone.
TEST(ConnectionTest, SettingsThatCannotBeSentAreRefusedLocally)
{
    RestStandin jira;
    jira.json("/rest/api/2/myself", {{"name", "ana"}});
    struct Case {
        const char* name;
        Json payload;
        const char* message;
    };
    // Each row carries a header value holding CR LF or NUL, once on a REST key and once on an MCP
    // key.
    const Case cases[] = {
        {"a header holding a line break",
         {{"integration_key", "jira"},
          {"server_url", jira.base().toStdString()},
          {"connection_config", {{"headers", {{"X-Crlf", "a\r\nInjected: yes"}}}}}},
         "The connection's own settings are invalid: the header X-Crlf holds a line break or NUL. Nothing was sent."},
        {"an MCP header holding a NUL",
         {{"integration_key", "custom_mcp"},
          {"kind", "custom_mcp"},
          {"server_url", jira.base().toStdString()},
          {"connection_config", {{"headers", {{"X-Nul", std::string("a\0b", 3)}}}}}},
         "The connection's own settings are invalid: the header X-Nul holds a line break or NUL. Nothing was sent."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestRun run = test_connection(c.payload);
        EXPECT_EQ(run.result["ok"], false);
        // refused marks a local refusal, which is kept apart from an unreachable service.
        EXPECT_EQ(run.result["refused"], true);
        EXPECT_EQ(run.result["message"], c.message);
        EXPECT_NE(run.result["status"], "unreachable");
        EXPECT_EQ(run.phases, QStringList{"connecting"});
    }
    // Neither row reached the service.
    EXPECT_TRUE(jira.server.requests().isEmpty());
}

TEST(ConnectionTest, RedirectToAnotherOriginDropsCredentials)
{
    RestStandin elsewhere;
    elsewhere.json("/landing", {{"ok", true}});
    RestStandin service;
    LoopbackHttpServer::Response moved;
    moved.status = 302;
    // The root answers 302 with a Location on the other test service, which is a different origin.
    moved.headers.append({"Location", (elsewhere.base() + QStringLiteral("/landing")).toUtf8()});
    service.routes.insert("/", moved);
    const Json payload = {{"integration_key", "custom_http"},
                          {"server_url", (service.base() + QStringLiteral("/")).toStdString()},
                          {"auth_type", "basic"},
                          {"connection_config",
                           {{"username", "u"}, {"password", "p"}, {"headers", {{"X-Api-Key", "k"}}}}}};
    const TestRun run = test_connection(payload);
    EXPECT_EQ(run.result["status"], "connected");
    ASSERT_EQ(elsewhere.server.requests().size(), 1);
    // The first hop carries the basic credentials built from username and password.
    EXPECT_EQ(service.server.requests().first().header("Authorization"), "Basic " + QByteArray("u:p").toBase64());
    // The hop to the other origin carries neither Authorization nor the custom X-Api-Key, yet the
    // landing's answer still makes the test pass.
    EXPECT_TRUE(elsewhere.server.requests().first().header("Authorization").isEmpty());
    EXPECT_TRUE(elsewhere.server.requests().first().header("X-Api-Key").isEmpty());
}

TEST(ConnectionTest, McpProbeAndToolMetadata)
{
    // The same probe runs against each of these three server modes, and each must end connected
    // with the same phases.
    for (const McpStandin::Mode mode : {McpStandin::Mode::Json, McpStandin::Mode::SessionRequired,
                                        McpStandin::Mode::EventStream}) {
        McpStandin mcp(mode);
        const TestRun run = test_connection({{"integration_key", "custom_mcp"},
                                         {"kind", "standard_mcp"},
                                         {"server_url", mcp.url().toStdString()}});
        EXPECT_EQ(run.result["status"], "connected") << int(mode);
        EXPECT_EQ(run.result["http_status"], 200);
        // MCP results carry no probe_url, and the tool list goes into service_metadata.
        EXPECT_FALSE(run.result.contains("probe_url"));
        EXPECT_EQ(run.result["service_metadata"]["provider"], "mcp");
        EXPECT_EQ(run.result["service_metadata"]["tools"][0]["name"], "search");
        EXPECT_EQ(run.phases, (QStringList{"connecting", "connected", "syncing_metadata", "metadata_synced"}));
        // The first method the server receives is initialize.
        EXPECT_EQ(mcp.methods().first(), QStringLiteral("initialize"));
        EXPECT_EQ(run.result["message"], "Connection verified. Tools found: search, fail.");
    }

    // A passing test says what the server offers.
    struct Listing {
        Json tools;
        const char* message;
    };
    Json many = Json::array();
    // Fourteen tools, named t1 to t14.
    for (int i = 1; i <= 14; ++i) {
        many.push_back({{"name", "t" + std::to_string(i)}});
    }
    // An empty list gets its own sentence. With fourteen tools, twelve names are listed and the
    // remaining 14 - 12 = 2 are counted.
    const Listing listings[] = {
        {Json::array(), "Connection verified, but the server offers no tools."},
        {many, "Connection verified. Tools found: t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12 and 2 more."},
    };
    for (const Listing& listing : listings) {
        McpStandin mcp;
        mcp.tools = listing.tools;
        const TestRun run = test_connection({{"integration_key", "custom_mcp"},
                                             {"kind", "standard_mcp"},
                                             {"server_url", mcp.url().toStdString()}});
        EXPECT_EQ(run.result["status"], "connected");
        EXPECT_EQ(run.result["message"], listing.message);
    }

    McpStandin guarded(McpStandin::Mode::AuthRequired);
    // This payload gives the mode through connection_metadata and has no kind field.
    const Json payload = {{"integration_key", "custom_mcp"},
                          {"connection_metadata", {{"connection_mode", "custom_mcp"}}},
                          {"server_url", guarded.url().toStdString()}};
    // Without credentials the guarded server refuses and the verdict is auth_failed; adding a
    // bearer token gets through.
    EXPECT_EQ(test_connection(payload).result["status"], "auth_failed");
    Json with_token = payload;
    with_token["auth_type"] = "bearer";
    with_token["connection_config"] = {{"bearer_token", "secret"}};
    EXPECT_EQ(test_connection(with_token).result["status"], "connected");
}

TEST(ConnectionTest, DatabaseSelectOneOnRealServers)
{
    using Kind = ThrowawayDatabaseServer::Kind;
    // The password mixes blanks with characters that carry meaning in URLs and connection strings,
    // so it only works if it is passed on unaltered.
    const QString password = QStringLiteral("t e+s@t%;p{w}");
    for (const Kind kind : {Kind::Postgres, Kind::Mariadb}) {
        // The shared servers outlive a single test, so the role and database are created once per
        // kind in each process. A second CREATE would fail because the objects already exist.
        ThrowawayDatabaseServer* server = ThrowawayDatabaseServer::shared(kind);
        ASSERT_TRUE(server) << ThrowawayDatabaseServer::last_error().toStdString();
        static QSet<Kind> prepared;
        if (!prepared.contains(kind)) {
            const QString error =
                kind == Kind::Postgres
                    ? server->admin({QStringLiteral("CREATE ROLE tester LOGIN PASSWORD '%1'").arg(password),
                                     QStringLiteral("CREATE DATABASE probe OWNER tester")})
                    : server->admin({QStringLiteral("CREATE DATABASE probe"),
                                     QStringLiteral("CREATE USER 'tester'@'%' IDENTIFIED BY '%1'").arg(password),
                                     QStringLiteral("GRANT ALL ON probe.* TO 'tester'@'%'")});
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            prepared.insert(kind);
        }
        // The port is passed as a string.
        Json database = {{"host", server->host().toStdString()}, {"port", std::to_string(server->port())},
                         {"database", "probe"}};
        if (kind == Kind::Postgres) {
            // Only the Postgres payload sets ssl_mode.
            database["ssl_mode"] = "disable";
        }
        const Json payload = {{"integration_key", kind == Kind::Postgres ? "postgresql" : "mysql"},
                              {"kind", "database"},
                              {"server_url", "db://placeholder"},
                              {"connection_config",
                               {{"database", database}, {"username", "tester"}, {"password", password.toStdString()}}}};
        const TestRun ok = test_connection(payload);
        // A database result is exactly these three fields, with no HTTP status, probe URL or
        // metadata.
        EXPECT_EQ(ok.result, (Json{{"ok", true}, {"status", "connected"}, {"message", "Database connection verified"}}))
            << ok.result.dump();
        // No syncing_metadata phase is reported, and metadata_synced comes with an empty object.
        EXPECT_EQ(ok.phases, (QStringList{"connecting", "connected", "metadata_synced"}));
        EXPECT_EQ(ok.details.last(), Json::object());

        Json wrong = payload;
        wrong["connection_config"]["password"] = "nope";
        // A wrong password is reported as unreachable under a fixed prefix, and the message never
        // repeats the password.
        const TestRun refused = test_connection(wrong);
        EXPECT_EQ(refused.result["status"], "unreachable");
        EXPECT_TRUE(QString::fromStdString(refused.result["message"])
                        .startsWith(QLatin1String("Database connection failed: ")));
        EXPECT_FALSE(QString::fromStdString(refused.result["message"]).contains(QLatin1String("nope")));
        EXPECT_EQ(refused.phases, QStringList{"connecting"});
    }
}

TEST(ConnectionTest, DatabaseCompositionFailures)
{
    // Builds a database payload for the given key, with username u and the given database block.
    const auto run = [](const char* key, const Json& database) {
        return test_connection({{"integration_key", key},
                                {"kind", "database"},
                                {"server_url", "db://x"},
                                {"connection_config", {{"database", database}, {"username", "u"}}}});
    };
    // Settings that cannot describe a connection are refused here, not
    // blamed on a server nobody reached.
    const TestRun no_host = run("postgresql", {{"database", "crm"}});
    // A missing host is refused locally the same way as a bad header, with ok false, refused true
    // and only the connecting phase.
    EXPECT_EQ(no_host.result["message"],
              "The connection's own settings are invalid: Database host is required. Nothing was sent.");
    EXPECT_EQ(no_host.result["refused"], true);
    EXPECT_EQ(no_host.result["ok"], false);
    EXPECT_EQ(no_host.phases, QStringList{"connecting"});
    EXPECT_EQ(run("sqlite", {{"host", "h"}}).result["message"],
              "The connection's own settings are invalid: Unsupported database provider: sqlite. Nothing was sent.");
    // No Oracle or SQL Server client on this desktop: the test says so.
    for (const char* key : {"oracle", "mssql"}) {
        // For these keys the failure message must start with the usual prefix and mention a
        // driver.
        const QString message = QString::fromStdString(run(key, {{"host", "db.invalid"}, {"database", "crm"}}).result["message"]);
        EXPECT_TRUE(message.startsWith(QLatin1String("Database connection failed: ")) &&
                    message.contains(QLatin1String("driver")))
            << message.toStdString();
    }
}
