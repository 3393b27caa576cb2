/*
 * Tests for the integration_records helpers. They cover key canonicalisation and display names,
 * connection and catalog modes, auth modes and wizard fields, which catalog items and connections
 * each surface lists, status texts and colours on cards, dialogs and the picker, and how record
 * times are written and shown. Each test builds Json records inline and checks the returned text,
 * list or flag, with null and malformed entries mixed in to show their fallbacks.
 */
#include "models/integration_records.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace integration_records;

namespace {

TEST(IntegrationRecords, KeysAreCanonicalWithLegacyAliases)
{
    struct Case {
        Json key;
        const char* canonical;
    };
    // Keys are trimmed and lower-cased. db_postgres maps to "postgresql", while the other db_
    // aliases just lose the prefix. Null and missing keys give empty text.
    const Case cases[] = {
        {" DB_Postgres", "postgresql"}, {"db_mysql", "mysql"}, {"db_oracle", "oracle"},
        {"DB_MSSQL ", "mssql"},         {"Jira", "jira"},      {"custom_mcp", "custom_mcp"},
        {nullptr, ""},                  {Json(), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_canonical_integration_key(c.key), QString::fromLatin1(c.canonical)) << c.key.dump();
    }
    const Json catalog = Json::array({{{"integration_key", "postgresql"}, {"name", "PostgreSQL server"}},
                                      {{"integration_key", "jira"}, {"name", "Jira"}}});
    // The catalog's name wins when the canonical keys match. Without a catalog, mssql has a fixed
    // name and any other key is title-cased word by word at underscores.
    EXPECT_EQ(service_display_name(catalog, QStringLiteral("db_postgres")), QStringLiteral("PostgreSQL server"));
    EXPECT_EQ(service_display_name(Json::array(), QStringLiteral("db_mssql")), QStringLiteral("Microsoft SQL Server"));
    EXPECT_EQ(service_display_name(Json::array(), QStringLiteral("custom_http")), QStringLiteral("Custom Http"));
}

TEST(IntegrationRecords, ModeRules)
{
    struct Case {
        Json record;
        const char* mode;
    };
    // A non-blank connection_mode in the metadata wins after trimming and lower-casing. Otherwise
    // kind is used, with standard_mcp mapped to custom_mcp. Missing or null input gives
    // standard_http.
    const Case connections[] = {
        {{{"connection_metadata", {{"connection_mode", "  Database "}}}, {"kind", "standard_http"}}, "database"},
        {{{"connection_metadata", {{"connection_mode", "  "}}}, {"kind", "standard_mcp"}}, "custom_mcp"},
        {{{"connection_metadata", nullptr}, {"kind", " Custom_HTTP"}}, "custom_http"},
        {Json::object(), "standard_http"},
        {nullptr, "standard_http"},
    };
    for (const Case& c : connections) {
        EXPECT_EQ(_connection_mode(c.record), QString::fromLatin1(c.mode)) << c.record.dump();
    }
    // Catalog items follow the same order but keep standard_mcp as is, and fall back to
    // standard_http when both fields are empty.
    const Case items[] = {
        {{{"kind", "standard_mcp"}}, "standard_mcp"},  // no mapping for catalog items
        {{{"connection_mode", "Managed"}, {"kind", "standard_http"}}, "managed"},
        {{{"connection_mode", ""}, {"kind", ""}}, "standard_http"},
        {nullptr, "standard_http"},
    };
    for (const Case& c : items) {
        EXPECT_EQ(_catalog_mode(c.record), QString::fromLatin1(c.mode)) << c.record.dump();
    }
}

TEST(IntegrationRecords, DefaultsOfCatalogItemsAndWizardFields)
{
    // An empty or missing auth_modes list means a single "none".
    EXPECT_EQ(auth_modes(Json{{"auth_modes", Json::array()}}), QStringList{QStringLiteral("none")});
    EXPECT_EQ(auth_modes(Json::object()), QStringList{QStringLiteral("none")});
    EXPECT_EQ(auth_modes(Json{{"auth_modes", {"bearer", "basic"}}}),
              (QStringList{QStringLiteral("bearer"), QStringLiteral("basic")}));

    const Json item = {{"wizard",
                        {{"connection_fields",
                          Json::array({{{"key", " region "}, {"type", "SELECT"}, {"options", {"eu", "us"}},
                                        {"default", "eu"}, {"required", true}},
                                       "not an object",
                                       {{"key", "port"}, {"type", "number"}, {"label", "Port"}, {"default", 5432}}})}}}};
    // The non-object entry is skipped. The key is trimmed and doubles as the label when none is
    // given. The type "SELECT" counts as a select regardless of case. The default keeps its JSON
    // type, and a missing group gives an empty list.
    const QList<WizardField> fields = wizard_fields(item, "connection_fields");
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].key, QStringLiteral("region"));
    EXPECT_EQ(fields[0].label, QStringLiteral("region"));
    EXPECT_TRUE(fields[0].is_select());
    EXPECT_TRUE(fields[0].required);
    EXPECT_EQ(fields[0].options, (QStringList{QStringLiteral("eu"), QStringLiteral("us")}));
    EXPECT_FALSE(fields[1].is_select());
    EXPECT_EQ(fields[1].default_value, Json(5432));
    EXPECT_TRUE(wizard_fields(item, "project_default_fields").isEmpty());
}

TEST(IntegrationRecords, ListFilters)
{
    const Json catalog = Json::array({
        {{"integration_key", "zeta"}, {"name", "zeta"}, {"category", "custom"}},
        {{"integration_key", "pg"}, {"name", "Postgres"}, {"category", "database"}},
        {{"integration_key", "internal"}, {"name", "Internal"}, {"connection_mode", "managed"}},
        {{"integration_key", "b"}, {"name", "beta"}},
        {{"integration_key", "a"}, {"name", "Alpha"}, {"category", "something"}},
        {{"integration_key", "l"}, {"name", "Logs"}, {"category", "logs"}},
    });
    QStringList order;
    for (const Json& item : offered_catalog(catalog)) {
        order << text_of(item, "integration_key");
    }
    // The managed item is dropped. The order is not by name, since "Alpha" comes last.
    EXPECT_EQ(order.join(u','), QStringLiteral("b,pg,l,zeta,a"));

    const Json connections = Json::array({
        {{"id", 1}, {"connection_metadata", {{"hidden", true}}}},
        {{"id", "2"}, {"connection_metadata", {{"connection_mode", "managed"}}}},
        {{"id", "3"}},
    });
    // Of the hidden, managed and plain connections, the settings page and the dialog list one
    // each, while project integration lists two.
    EXPECT_EQ(listed_connections(connections, ConnectionSurface::SettingsPage).size(), 1u);
    EXPECT_EQ(listed_connections(connections, ConnectionSurface::ConnectionDialog).size(), 1u);
    EXPECT_EQ(listed_connections(connections, ConnectionSurface::ProjectIntegration).size(), 2u);
    // Ids are matched as text, so numeric 1 is found by "1". An unknown id gives null Json.
    EXPECT_EQ(connection_by_id(connections, QStringLiteral("1")).value("id", Json()), Json(1));
    EXPECT_TRUE(connection_by_id(connections, QStringLiteral("9")).is_null());
}

TEST(IntegrationRecords, StatusTextsOnTheThreeSurfaces)
{
    struct Case {
        const char* status;
        const char* card;
        const char* card_color;
        const char* dialog;
        const char* dialog_color;
        const char* picker;
    };
    // Statuses are trimmed before lookup. The dialog has no text or colour for statuses it does
    // not name. An unknown status is title-cased on cards in grey.
    const Case cases[] = {
        {"connected", "Connected", "#6FD49B", "Connection verified", "#75D69C", "Connected"},
        {"Ready ", "Ready", "#6FD49B", "", "", "Ready"},
        {"auth_failed", "Auth failed", "#FF7A85", "Authentication failed", "#FF8B8B", "Auth failed"},
        {"unreachable", "Unreachable", "#FF7A85", "Service unreachable", "#FF8B8B", "Unreachable"},
        {"invalid_response", "Invalid response", "#E7A95E", "Unexpected response", "#FF8B8B", "Invalid response"},
        {"unverified", "Not tested", "#E7A95E", "Not tested", "", "Not tested"},
        {"rate_limited", "Rate Limited", "#929299", "", "", "Rate Limited"},
    };
    for (const Case& c : cases) {
        const Json record = {{"connection_status", c.status}};
        EXPECT_EQ(card_status(record).text, QString::fromUtf8(c.card)) << c.status;
        EXPECT_EQ(card_status(record).color, QString::fromLatin1(c.card_color)) << c.status;
        EXPECT_EQ(dialog_status(QString::fromLatin1(c.status)).text, QString::fromUtf8(c.dialog)) << c.status;
        EXPECT_EQ(dialog_status(QString::fromLatin1(c.status)).color, QString::fromLatin1(c.dialog_color));
        EXPECT_EQ(picker_status(record), QString::fromUtf8(c.picker)) << c.status;
    }
    // Missing status: unverified on cards and in the picker; cards fall back on `status`.
    EXPECT_EQ(card_status(Json::object()).text, QStringLiteral("Not tested"));
    EXPECT_EQ(picker_status(Json::object()), QStringLiteral("Not tested"));
    EXPECT_EQ(card_status(Json{{"status", "connected"}}).text, QStringLiteral("Connected"));
    // Disabled before anything else; execution unavailable next.
    const Json disabled = {{"enabled", false}, {"connection_status", "auth_failed"}};
    EXPECT_EQ(card_status(disabled).text, QStringLiteral("Paused"));
    EXPECT_EQ(picker_status(disabled), QStringLiteral("Disabled"));
    EXPECT_EQ(card_status(Json{{"enabled", nullptr}}).text, QStringLiteral("Paused"));
    EXPECT_EQ(card_status(Json{{"execution_available", false}, {"connection_status", "connected"}}).text,
              QStringLiteral("Unavailable"));
    EXPECT_TRUE(is_enabled(Json::object()));
    EXPECT_FALSE(is_enabled(Json{{"enabled", nullptr}}));
}

TEST(IntegrationRecords, TimesAreWrittenInUtcAndShownLocally)
{
    const QDate date(2026, 3, 5);
    // The time is written in UTC with a +00:00 offset. Six fraction digits appear only when there
    // are milliseconds. 16:07 at an offset of 7200 seconds is written as 14:07.
    EXPECT_EQ(format_validated_at(QDateTime(date, QTime(14, 7, 0, 123), QTimeZone::utc())),
              QStringLiteral("2026-03-05T14:07:00.123000+00:00"));
    EXPECT_EQ(format_validated_at(QDateTime(date, QTime(14, 7, 0), QTimeZone::utc())),
              QStringLiteral("2026-03-05T14:07:00+00:00"));
    EXPECT_EQ(format_validated_at(QDateTime(date, QTime(16, 7, 0), QTimeZone(7200))),
              QStringLiteral("2026-03-05T14:07:00+00:00"));

    const QDateTime expected(date, QTime(14, 7, 0), QTimeZone::utc());
    // Z, a numeric offset, a space separator and a lower-case z with a fraction all parse to the
    // same second, and the dialog shows each in local time.
    for (const char* stored : {"2026-03-05T14:07:00Z", "2026-03-05T14:07:00.000000+00:00",
                               "2026-03-05T16:07:00+02:00", "2026-03-05 14:07:00.5z"}) {
        const QDateTime parsed = parse_record_time(QString::fromLatin1(stored));
        ASSERT_TRUE(parsed.isValid()) << stored;
        EXPECT_EQ(parsed.toSecsSinceEpoch(), expected.toSecsSinceEpoch()) << stored;
        const QDateTime local = expected.toLocalTime();
        EXPECT_EQ(dialog_time(QString::fromLatin1(stored)), local.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }
    const QDateTime local = expected.toLocalTime();
    // Cards format with the C locale, so the month is always the English "Mar". Unparseable text
    // is returned as is, and empty text stays empty.
    EXPECT_EQ(card_time(QStringLiteral("2026-03-05T14:07:00Z")),
              QLocale::c().toString(local, QStringLiteral("dd MMM, HH:mm")));
    EXPECT_TRUE(card_time(QStringLiteral("2026-03-05T14:07:00Z")).contains(QStringLiteral("Mar")));
    EXPECT_EQ(card_time(QStringLiteral("yesterday")), QStringLiteral("yesterday"));
    EXPECT_EQ(dialog_time(QStringLiteral("2026-13-45T99:00:00Z")), QStringLiteral("2026-13-45T99:00:00Z"));
    EXPECT_EQ(dialog_time(QString()), QString());
}

}  // namespace
