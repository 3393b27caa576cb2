/*
 * Checks the Figma reference helpers: they pull a file key and a node id out of links or bare
 * strings, and they normalize a configured API base. It also checks request preparation for paths
 * that need a file key. The prepare test runs the coroutine to completion against a local REST
 * server. That server answers oEmbed lookups for references with no key in them, and each case
 * reads back either the prepared parameters or the refusal text.
 */
#include "core/integrations/figma_references.h"
#include "rest_standin.h"
#include "utils/async/blocking_wait.h"

#include <gtest/gtest.h>

namespace {

TEST(FigmaReferences, KeysAndNodeIdsFromLinks)
{
    struct Case {
        const char* ref;
        const char* key;
        const char* node;
    };
    // Each row traces one reference. A design link gives key AbC_12-x, and its node 12-34 is
    // rewritten with a colon as 12:34. Blanks around a bare ten-character key are trimmed, but
    // nine characters give no key. A percent-encoded node-id gives no node at all.
    const Case cases[] = {
        {"https://www.figma.com/design/AbC_12-x/Name?node-id=12-34&t=1", "AbC_12-x", "12:34"},
        {"https://figma.com/file/KEY/x?foo=1&node-id=5:6", "KEY", "5:6"},
        {"  abcdefghij  ", "abcdefghij", ""},
        {"abcdefghi", "", ""},  // nine key characters are not a key
        {"12:34", "", "12:34"},
        {"12-34", "", "12:34"},
        {"https://www.figma.com/design/K/x?node-id=12%3A34", "K", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_extract_figma_file_key(QString::fromLatin1(c.ref)), QString::fromLatin1(c.key)) << c.ref;
        EXPECT_EQ(_extract_figma_node_id(QString::fromLatin1(c.ref)), QString::fromLatin1(c.node)) << c.ref;
    }
    const QString api = QStringLiteral("https://api.figma.com");
    // Any spelling of the public site, whatever its case, scheme, blanks or trailing slash, maps
    // to the API base passed in. Any other host is kept, with only its trailing slash removed.
    EXPECT_EQ(_normalize_figma_base_url(QStringLiteral(" HTTPS://WWW.Figma.com/ "), api), api);
    EXPECT_EQ(_normalize_figma_base_url(QStringLiteral("http://figma.com"), api), api);
    EXPECT_EQ(_normalize_figma_base_url(QStringLiteral("https://proxy.corp/figma/"), api),
              QStringLiteral("https://proxy.corp/figma"));
}

class FigmaPrepareTest : public ::testing::Test
{
protected:
    // Runs the prepare coroutine with a fixed token header, the service name Figma and the action
    // read. The pair holds the prepared parameters and, on refusal, the message.
    std::pair<Json, std::optional<QString>> prepare(const QString& path, const Json& query, const Json& parameters)
    {
        return blockingWait(_prepare_figma_request(rest.base(), {{"X-Figma-Token", "t"}}, QStringLiteral("Figma"),
                                                   QStringLiteral("read"), path, query, parameters));
    }
    RestStandin rest;
};

TEST_F(FigmaPrepareTest, RefusalsAndLookups)
{
    const QString files = QStringLiteral("/v1/files/{file_key}");
    const QString failed = QStringLiteral("Figma action failed for Figma: ");
    // A Make link is refused for the whole-file path, yet the nodes path below accepts its key.
    auto make = prepare(files, Json::object(), {{"file_ref", "https://www.figma.com/make/MAKEKEY1234/x"}});
    EXPECT_EQ(make.second, failed + QStringLiteral("Make links do not expose the full file document through this "
                                                   "endpoint. Use file metadata or published URL inspection for "
                                                   "Make files."));
    auto nodes = prepare(QStringLiteral("/v1/files/{file_key}/nodes"), Json::object(),
                         {{"file_ref", "https://www.figma.com/make/MAKEKEY1234/x"}});
    EXPECT_FALSE(nodes.second);
    EXPECT_EQ(nodes.first["file_key"], "MAKEKEY1234");

    // A reference with no key in it is looked up through the oEmbed endpoint. The returned key is
    // trimmed, and the lookup sends the same token header.
    rest.json("/v1/oembed?url=short", {{"key", " FROMOEMBED "}});
    auto looked_up = prepare(files, Json::object(), {{"file_ref", "short"}});
    EXPECT_EQ(looked_up.first["file_key"], "FROMOEMBED");
    EXPECT_EQ(rest.server.requests().last().header("X-Figma-Token"), "t");

    rest.json("/v1/oembed?url=nokey", {{"title", "x"}});
    EXPECT_EQ(prepare(files, Json::object(), {{"file_ref", "nokey"}}).second,
              failed + QStringLiteral("file reference could not be resolved to a file key."));
    EXPECT_TRUE(prepare(files, Json::object(), {{"file_ref", "missing"}})
                    .second->startsWith(failed + QStringLiteral("could not resolve file key from the provided reference (")));

    // Placeholders in the query decide what must be resolved. {node_id} needs a node, so an
    // encoded node-id is refused, while {file_url} alone lets a bare node reference pass.
    const Json needs_node = {{"ids", "{node_id}"}, {"url", "{file_url}"}};
    auto encoded = prepare(QStringLiteral("/v1/images"), needs_node,
                           {{"file_ref", "https://www.figma.com/design/K/x?node-id=1%3A2"}});
    EXPECT_EQ(encoded.second, failed + QStringLiteral("node-id could not be resolved from the provided reference."));
    EXPECT_EQ(encoded.first["file_url"], "https://www.figma.com/design/K/x?node-id=1%3A2");
    auto without_node = prepare(QStringLiteral("/v1/images"), Json{{"url", "{file_url}"}}, {{"file_ref", "1-2"}});
    EXPECT_FALSE(without_node.second);
    auto own_values = prepare(files, needs_node, {{"file_key", "MINE"}, {"node_id", "9-9"}});
    EXPECT_FALSE(own_values.second);
    EXPECT_EQ(own_values.first["node_id"], "9-9");  // given values are used unchanged
}

}  // namespace
