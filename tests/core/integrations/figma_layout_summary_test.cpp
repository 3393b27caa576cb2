/*
 * Tests _extract_figma_layout_context, which turns a Figma nodes answer and request parameters
 * into a bounded layout summary, and _fit_figma_layout_message, which shrinks such a summary in
 * stages toward MAX_FIGMA_LAYOUT_MESSAGE_CHARS. The helpers build synthetic trees of known fan-out
 * and count the nodes the summary kept, so each limit can be checked with exact numbers. The cases
 * cover the node budget, depth and child caps, error shapes, per-node field extraction and the
 * staged shrinking.
 */
#include "core/integrations/figma_layout_summary.h"
#include "core/integrations/integration_action_support.h"

#include <gtest/gtest.h>

namespace {

// A node with `fan_out[0]` children, each with `fan_out[1]`, and so on.
Json tree(const std::string& id, std::vector<int> fan_out, const std::string& name = "n")
{
    // Child ids are the parent id plus "." and an index, for example "12:34.0.3", and every node
    // shares the same name; each recursion gets fan_out without its first entry.
    Json node = {{"id", id}, {"name", name}, {"type", "FRAME"}};
    if (!fan_out.empty()) {
        const int count = fan_out.front();
        fan_out.erase(fan_out.begin());
        Json children = Json::array();
        for (int i = 0; i < count; ++i) children.push_back(tree(id + "." + std::to_string(i), fan_out, name));
        node["children"] = children;
    }
    return node;
}

Json answer_for(const Json& document)
{
    // Places the document under nodes["12:34"].document, the shape the extractor reads for node
    // 12:34.
    return {{"nodes", {{"12:34", {{"document", document}}}}}};
}

int summaries_in(const Json& list)
{
    // Counts every summary node in the list and, recursively, in each node's children array.
    int count = 0;
    for (const Json& node : list) {
        ++count;
        if (node.contains("children")) count += summaries_in(node["children"]);
    }
    return count;
}

TEST(FigmaLayoutSummary, ABudgetOf220NodesOverALargeTree)
{
    // 10 + 100 + 400 = 510 nodes below the requested one.
    const Json summary = _extract_figma_layout_context(answer_for(tree("12:34", {10, 10, 4})), {{"node_id", "12-34"}});
    // 220 of the 510 nodes are kept and the budget ends at exactly 0.
    EXPECT_EQ(summaries_in(summary["children"]), 220);
    EXPECT_EQ(summary["transport"]["remaining_node_budget"], 0);
    EXPECT_EQ(summary["request"], Json::parse(R"({"node_id": "12:34", "depth": 5, "effective_depth": 6,
                                                 "next_level_included": true, "summary_depth": 3})"));
    // The budget ran out inside the first children: later ones are omitted.
    EXPECT_LT(summary["children"].size(), 10u);
    EXPECT_EQ(summary["omitted_root_child_count"], 10 - summary["children"].size());
}

TEST(FigmaLayoutSummary, DepthAndFanOutLimits)
{
    // With depth 1, effective_depth becomes 2: each child's own children are not expanded but
    // listed by id, at most 24 of 30, with 6 counted as omitted.
    const Json shallow = _extract_figma_layout_context(answer_for(tree("12:34", {2, 30})), {{"node_id", "12:34"}, {"depth", 1}});
    const Json& child = shallow["children"][0];
    EXPECT_FALSE(child.contains("children"));
    EXPECT_EQ(child["next_level_child_count"], 30);
    EXPECT_EQ(child["next_level_child_ids"].size(), 24u);
    EXPECT_EQ(child["omitted_next_level_child_count"], 6);
    EXPECT_EQ(shallow["request"]["effective_depth"], 2);

    // depth given as the string "3" is accepted; expanded children are also capped at 24, and 30 -
    // 24 = 6 are counted as omitted.
    const Json deep = _extract_figma_layout_context(answer_for(tree("12:34", {1, 30})), {{"node_id", "12:34"}, {"depth", "3"}});
    EXPECT_EQ(deep["children"][0]["children"].size(), 24u);
    EXPECT_EQ(deep["children"][0]["omitted_child_count"], 6);

    // Root children are capped at 48: of 60, 12 are counted as omitted.
    const Json wide = _extract_figma_layout_context(answer_for(tree("12:34", {60})), {{"node_id", "12:34"}});
    EXPECT_EQ(wide["children"].size(), 48u);
    EXPECT_EQ(wide["omitted_root_child_count"], 12);

    // depth 20 is clamped to 8. A given effective_depth of 3 is ignored in favour of 8, and no
    // next level is included.
    const Json clamped = _extract_figma_layout_context(answer_for(tree("12:34", {})),
                                                       {{"node_id", "12:34"}, {"depth", 20}, {"effective_depth", 3}});
    EXPECT_EQ(clamped["request"]["depth"], 8);
    EXPECT_EQ(clamped["request"]["effective_depth"], 8);
    EXPECT_EQ(clamped["request"]["next_level_included"], false);
}

TEST(FigmaLayoutSummary, NodeErrors)
{
    // A null entry gives figma_node_unavailable, with retry_same_node false and every key listed.
    // An unknown id gives node_not_found_in_payload. An entry without a document gives
    // missing_document. A non-object payload gives unexpected_payload.
    const Json null_node = {{"nodes", {{"12:34", nullptr}, {"1:2", Json::object()}}}};
    const Json unavailable = _extract_figma_layout_context(null_node, {{"node_id", "12-34"}});
    EXPECT_EQ(unavailable["error"], "figma_node_unavailable");
    EXPECT_EQ(unavailable["retry_same_node"], false);
    EXPECT_EQ(unavailable["available_nodes"], Json::parse(R"(["12:34", "1:2"])"));
    EXPECT_EQ(_extract_figma_layout_context(null_node, {{"node_id", "9:9"}})["error"], "node_not_found_in_payload");
    EXPECT_EQ(_extract_figma_layout_context(null_node, {{"node_id", "1:2"}})["error"], "missing_document");
    EXPECT_EQ(_extract_figma_layout_context(Json::array(), Json::object())["error"], "unexpected_payload");
    EXPECT_EQ(_extract_figma_layout_context({{"nodes", "x"}}, {{"node_id", "1:2"}})["available_nodes"], Json::array());
}

TEST(FigmaLayoutSummary, NodeDetails)
{
    // Channels run 0 to 1 and scale to 255: 0.5 gives 127.5, which shows as 80. A missing channel
    // counts as 0, and a non-numeric one makes the whole colour null.
    EXPECT_EQ(_figma_rgba_to_hex({{"r", 1}, {"g", 0.5}, {"b", 0}}), Json("#FF8000"));
    EXPECT_EQ(_figma_rgba_to_hex({{"g", 1}}), Json("#00FF00"));
    EXPECT_EQ(_figma_rgba_to_hex({{"r", "1"}}), Json());
    // 130 characters with a limit of 120 become 119 plus an ellipsis. Whitespace is trimmed and a
    // \r becomes a space. Values that are not strings pass through unchanged.
    EXPECT_EQ(_truncate_figma_value(std::string(130, 'n'), 120), Json(std::string(119, 'n') + "…"));
    EXPECT_EQ(_truncate_figma_value(" a\rb ", 120), Json("a b"));
    EXPECT_EQ(_truncate_figma_value(3, 120), Json(3));

    Json document = tree("12:34", {});
    document["absoluteBoundingBox"] = {{"x", 1}, {"y", 2}, {"width", 30}, {"height", 40}};
    // The empty effect reference is dropped from style_refs.
    document["styles"] = {{"fill", "S1"}, {"text", "S2"}, {"effect", ""}};
    Json child = {{"id", "1:1"}, {"type", "TEXT"}, {"name", "Label"}, {"characters", "Hello"},
                  {"style", {{"fontFamily", "Inter"}, {"fontSize", 12}}}, {"componentId", "C1"}, {"visible", false},
                  {"layoutMode", "VERTICAL"}, {"itemSpacing", 8},
                  {"fills", Json::array({{{"type", "gradient"}}, {{"type", "solid"}, {"color", {{"r", 0}, {"g", 0}, {"b", 1}}}}})},
                  {"componentProperties", {{"Size", {{"value", "L"}}}, {"Off", {{"value", nullptr}}}}},
                  {"styles", {{"fill", "S1"}}}};
    document["children"] = Json::array({child});
    const Json answer = {{"nodes", {{"12:34", {{"document", document}}}}},
                         {"styles", {{"S1", {{"name", "Brand"}, {"styleType", "FILL"}}}, {"S2", {{"name", "Body"}, {"styleType", "TEXT"}}}}},
                         {"components", {{"C1", {{"name", "Button"}, {"componentSetId", "SET"}}}}}};
    const Json summary = _extract_figma_layout_context(answer, {{"node_id", "12:34"}, {"file_key", "K"}});
    EXPECT_EQ(summary["root"]["size"], Json::parse(R"({"width": 30, "height": 40})"));
    EXPECT_EQ(summary["root"]["style_refs"], Json::parse(R"({"fill": "S1", "text": "S2"})"));
    // Layout fields that are absent appear as null, while bounding box and styles tables are
    // resolved into size, styles_used and components_used.
    EXPECT_EQ(summary["children"][0], Json::parse(R"({"id": "1:1", "type": "TEXT", "name": "Label",
        "layout": {"mode": "VERTICAL", "primary_axis_sizing": null, "counter_axis_sizing": null, "item_spacing": 8,
                   "padding_top": null, "padding_right": null, "padding_bottom": null, "padding_left": null},
        "text": {"value": "Hello", "style": {"font_family": "Inter", "font_size": 12}},
        "fill": "#0000FF", "style_refs": {"fill": "S1"}, "variant_props": {"Size": "L"},
        "component_id": "C1", "visible": false})"));
    EXPECT_EQ(summary["styles_used"], Json::parse(R"([{"name": "Brand", "style_type": "FILL"}, {"name": "Body", "style_type": "TEXT"}])"));
    EXPECT_EQ(summary["components_used"], Json::parse(R"([{"name": "Button", "component_set_id": "SET"}])"));
    EXPECT_EQ(summary["file"], Json::parse(R"({"key": "K", "ref": null})"));
}

TEST(FigmaLayoutSummary, ShrinksInStagesUntilItFits)
{
    // Children whose bulk is in what each stage drops: their own number
    // (stage one keeps 16), their variant values (gone in the outline), or
    // everything (only 12 bare children are left).
    const auto with_variants = [](Json document) {
        for (Json& child : document["children"]) {
            for (int i = 0; i < 20; ++i) {
                child["componentProperties"]["Property " + std::to_string(i)] = {{"value", std::string(60, 'v')}};
            }
        }
        return document;
    };
    struct Case {
        Json document;
        size_t children;
        const char* last_stage;
    };
    const Case cases[] = {
        {tree("12:34", {40, 5}, std::string(60, 'x')), 40, "truncated_for_chat"},
        {with_variants(tree("12:34", {20}, "n")), 20, "outline_only"},
        {tree("12:34", {48, 24}, std::string(119, 'x')), 48, "minimal_outline"},
    };
    for (const Case& c : cases) {
        const Json summary = _extract_figma_layout_context(answer_for(c.document), {{"node_id", "12:34"}, {"depth", 1}});
        const qsizetype original = action_json_text(summary).size();
        // Each case must start above the limit, or the shrinking would never run.
        ASSERT_GT(original, MAX_FIGMA_LAYOUT_MESSAGE_CHARS) << c.last_stage;
        const Json fitted = _fit_figma_layout_message(summary);
        EXPECT_EQ(fitted["transport"]["truncated_for_chat"], true);
        EXPECT_EQ(fitted["transport"]["original_message_chars"], original);
        for (const char* stage : {"outline_only", "minimal_outline"}) {
            // outline_only also counts as reached when the last stage is minimal_outline, since
            // each stage runs only after the one before it.
            const bool reached = std::string(stage) == c.last_stage ||
                                 (std::string(stage) == "outline_only" && std::string(c.last_stage) == "minimal_outline");
            EXPECT_EQ(fitted["transport"].contains(stage), reached) << c.last_stage << " " << stage;
        }
        if (std::string(c.last_stage) == "minimal_outline") {
            // The minimal outline keeps 12 bare children and is not checked against the limit.
            EXPECT_EQ(fitted["children"].size(), 12u);
        } else {
            EXPECT_LE(action_json_text(fitted).size(), MAX_FIGMA_LAYOUT_MESSAGE_CHARS);
        }
        // Children that were cut are still counted: kept plus omitted always equals the original
        // child count.
        EXPECT_EQ(fitted["omitted_root_child_count"].get<size_t>() + fitted["children"].size(), c.children);
    }
    const Json small = {{"a", 1}};
    // A summary already within the limit comes back unchanged.
    EXPECT_EQ(_fit_figma_layout_message(small), small);
}

}  // namespace
