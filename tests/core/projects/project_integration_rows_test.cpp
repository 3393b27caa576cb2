/*
 * Checks project_integration_rows, which turns a project's integration records into display rows.
 * It takes the service name from the catalog and the connection details from the user's own
 * connections, or failing that from the summary embedded in the record. It also checks the "Try in
 * chat" examples line and how integration keys are made canonical.
 */
#include "core/projects/project_integration_rows.h"

#include <gtest/gtest.h>

namespace {

// postgresql has five prompts, but only the first three show up in the examples line. jira has
// none.
const Json kCatalog = Json::array({
    {{"integration_key", "postgresql"}, {"name", "PostgreSQL"},
     {"example_prompts", {"one", "two", "three", "four", "five"}}},
    {{"integration_key", "jira"}, {"name", "Jira"}, {"example_prompts", Json::array()}},
});

const Json kConnections = Json::array({
    {{"id", 1}, {"integration_key", "db_postgres"}, {"display_name", "Prod DB"}, {"connection_status", "ok"},
     {"last_validated_at", "v"}, {"last_success_at", "s"}},
});

const Json kIntegrations = Json::array({
    {{"id", 10}, {"connection_id", 1}, {"visibility", "private"}},
    // Someone else's connection: only the embedded summary knows it.
    {{"id", "11"}, {"connection_id", "2"}, {"connection", {{"integration_key", "JIRA"}, {"display_name", "Team"}}}},
    {{"id", 12}, {"connection_id", 3}},
});

} // namespace

TEST(ProjectIntegrationRows, ConnectionsFromTheUserOrTheEmbeddedSummary)
{
    // Row 0 finds connection 1 among the user's connections. Row 1 uses the embedded summary, and
    // its status falls back to "unverified". Row 2 has neither, so both names fall back to generic
    // texts.
    const Json rows = project_integration_rows(kCatalog, kConnections, kIntegrations);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["service_name"], "PostgreSQL") << "db_postgres reads as postgresql";
    EXPECT_EQ(rows[0]["display_name"], "Prod DB");
    EXPECT_EQ(rows[0]["connection_status"], "ok");
    EXPECT_EQ(rows[0]["visibility"], "private") << "the project record's own fields stay";
    EXPECT_EQ(rows[1]["service_name"], "Jira");
    EXPECT_EQ(rows[1]["display_name"], "Team");
    EXPECT_EQ(rows[1]["connection_status"], "unverified");
    EXPECT_EQ(rows[2]["service_name"], "Integration");
    EXPECT_EQ(rows[2]["display_name"], "Managed");
}

TEST(ProjectIntegrationRows, ExamplesLine)
{
    EXPECT_EQ(integration_examples_text(kIntegrations[0], kCatalog, kConnections, kIntegrations),
              QStringLiteral("Try in chat: \u201Cone\u201D  \u00B7  \u201Ctwo\u201D  \u00B7  \u201Cthree\u201D"));
    const QString hint = QStringLiteral("Select a project connection to see ready-to-use chat examples.");
    // The record resolves to Jira, which has no prompts, so the hint is shown, just as it is for a
    // null record.
    EXPECT_EQ(integration_examples_text(kIntegrations[1], kCatalog, kConnections, kIntegrations), hint)
        << "a service without prompts";
    EXPECT_EQ(integration_examples_text(Json(), kCatalog, kConnections, kIntegrations), hint);
    // The key is trimmed and lower-cased, and the db_ prefix is dropped.
    EXPECT_EQ(canonical_integration_key(QStringLiteral(" DB_MSSQL ")), QStringLiteral("mssql"));
}
