/*
 * Turns a Figma nodes answer into a compact layout record for the chat, and shrinks that record in
 * stages when its JSON text is too long. _extract_figma_layout_context finds the requested node's
 * document and summarises the root. It walks the child tree through _figma_tree_summary under a
 * shared node budget, a per-node child cap and a depth limit. It then gathers the styles and
 * components named by the root and its direct children. _fit_figma_layout_message cuts the record
 * in three stages, measuring the text after each one: fewer children and a smaller root, then
 * outline items from _figma_outline_item, then a few fields of a few children. Helpers skip absent
 * or empty members, so records carry only fields that are set.
 */
#include "core/integrations/figma_layout_summary.h"

#include "core/integrations/integration_action_support.h"
#include "core/message_handler/frontend_tool_runner.h"
#include "pytext/utf8.h"

#include <QSet>

#include <cmath>

namespace {

// Depth defaults to 5 and is clamped to 1..8. effective_depth defaults to depth + 1 and is clamped
// between depth and 9.
constexpr int kDefaultDepth = 5;
constexpr int kMaxDepth = 8;
constexpr int kMaxEffectiveDepth = 9;
// Error records list at most 20 available node ids.
constexpr int kListedNodeIds = 20;
// Stage one of fitting keeps 16 root children, and 20 entries each of the used styles and
// components.
constexpr int kStageOneChildren = 16;
constexpr int kStageOneUsed = 20;
// Outline items list up to 16 child ids and cut text to 80 code points.
constexpr int kOutlineChildIds = 16;
constexpr int kOutlineTextChars = 80;
// Stage three keeps 12 children.
constexpr int kStageThreeChildren = 12;

// Returns one shared static null for non-objects and absent keys. Lookups can therefore be chained
// without checks, and the returned reference stays valid.
const Json& member(const Json& object, const char* key)
{
    static const Json missing;
    if (!object.is_object()) return missing;
    const auto found = object.find(key);
    return found == object.end() ? missing : *found;
}

// Empty strings, false and zero do not count as empty here.
bool is_empty(const Json& value)
{
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// Sets `key` unless the value is null, an empty object or an empty array.
void put(Json& object, const char* key, Json value)
{
    if (!is_empty(value)) object[key] = std::move(value);
}

// Children that are not objects are skipped, so every count built from this list ignores them.
std::vector<const Json*> object_children(const Json& node)
{
    std::vector<const Json*> children;
    const Json& list = member(node, "children");
    if (list.is_array()) {
        for (const Json& child : list) {
            if (child.is_object()) children.push_back(&child);
        }
    }
    return children;
}

// Null when there is no bounding box. A missing width or height comes through as a null member.
Json box_size(const Json& node)
{
    const Json& box = member(node, "absoluteBoundingBox");
    if (!box.is_object()) return nullptr;
    return {{"width", member(box, "width")}, {"height", member(box, "height")}};
}

Json box_position(const Json& node)
{
    const Json& box = member(node, "absoluteBoundingBox");
    if (!box.is_object()) return nullptr;
    return {{"x", member(box, "x")}, {"y", member(box, "y")}};
}

Json auto_layout(const Json& node)
{
    // A layoutMode that is absent, null, empty or an empty string means the node has no auto
    // layout.
    if (is_empty(member(node, "layoutMode")) || member(node, "layoutMode") == Json("")) return nullptr;
    return {{"mode", member(node, "layoutMode")},
            {"primary_axis_sizing", member(node, "primaryAxisSizingMode")},
            {"counter_axis_sizing", member(node, "counterAxisSizingMode")},
            {"item_spacing", member(node, "itemSpacing")},
            {"padding_top", member(node, "paddingTop")},
            {"padding_right", member(node, "paddingRight")},
            {"padding_bottom", member(node, "paddingBottom")},
            {"padding_left", member(node, "paddingLeft")}};
}

// Returns the first fill typed SOLID (compared case-insensitively) whose colour converts. Other
// fills, and colours that fail to convert, are passed over.
Json solid_fill(const Json& node)
{
    const Json& fills = member(node, "fills");
    if (!fills.is_array()) return nullptr;
    for (const Json& fill : fills) {
        const Json& type = member(fill, "type");
        if (!type.is_string() || QString::fromStdString(type.get<std::string>()).toUpper() != QLatin1String("SOLID")) {
            continue;
        }
        Json colour = _figma_rgba_to_hex(member(fill, "color"));
        if (!colour.is_null()) return colour;
    }
    return nullptr;
}

// Only nodes with non-empty characters get a text part. Style members that are missing are left
// out of text_style.
Json text_part(const Json& node)
{
    const Json& characters = member(node, "characters");
    if (!characters.is_string() || characters.get<std::string>().empty()) return nullptr;
    const Json& style = member(node, "style");
    Json text_style = Json::object();
    put(text_style, "font_family", member(style, "fontFamily"));
    put(text_style, "font_size", member(style, "fontSize"));
    put(text_style, "font_weight", member(style, "fontWeight"));
    put(text_style, "line_height_px", member(style, "lineHeightPx"));
    put(text_style, "letter_spacing", member(style, "letterSpacing"));
    return {{"value", _truncate_figma_value(characters, MAX_FIGMA_TEXT_CHARS)}, {"style", text_style}};
}

Json child_id_entry(const Json& child)
{
    return {{"id", member(child, "id")},
            {"name", _truncate_figma_value(member(child, "name"), MAX_FIGMA_NAME_CHARS)},
            {"type", member(child, "type")}};
}

// put drops empty members, so a summary holds only what the node sets. `visible` is written only
// when it is explicitly false, so only hidden nodes are marked.
Json node_summary(const Json& node)
{
    Json summary = Json::object();
    put(summary, "id", member(node, "id"));
    put(summary, "type", member(node, "type"));
    put(summary, "name", _truncate_figma_value(member(node, "name"), MAX_FIGMA_NAME_CHARS));
    put(summary, "size", box_size(node));
    put(summary, "position", box_position(node));
    put(summary, "layout", auto_layout(node));
    put(summary, "text", text_part(node));
    put(summary, "fill", solid_fill(node));
    put(summary, "style_refs", _figma_style_refs(node));
    put(summary, "variant_props", _figma_variant_props(node));
    put(summary, "component_id", member(node, "componentId"));
    if (member(node, "visible") == Json(false)) summary["visible"] = false;
    return summary;
}

// budget is shared by reference across the whole walk and goes down once for each node summarised,
// this one included. Once it reaches zero, no further siblings are started at any level.
Json _figma_tree_summary(const Json& node, int level, int limit, int& budget)
{
    --budget;
    Json summary = node_summary(node);
    const std::vector<const Json*> children = object_children(node);
    // At the depth limit, children are not descended but listed as id entries, up to
    // MAX_FIGMA_CHILDREN_PER_NODE. The node also records their total and how many were left out of
    // the list.
    if (level >= limit) {
        if (!children.empty()) {
            summary["next_level_child_count"] = children.size();
            Json ids = Json::array();
            for (size_t i = 0; i < children.size() && i < size_t(MAX_FIGMA_CHILDREN_PER_NODE); ++i) {
                ids.push_back(child_id_entry(*children[i]));
            }
            summary["next_level_child_ids"] = std::move(ids);
            if (children.size() > size_t(MAX_FIGMA_CHILDREN_PER_NODE)) {
                summary["omitted_next_level_child_count"] = children.size() - MAX_FIGMA_CHILDREN_PER_NODE;
            }
        }
        return summary;
    }
    Json made = Json::array();
    for (size_t i = 0; i < children.size() && i < size_t(MAX_FIGMA_CHILDREN_PER_NODE); ++i) {
        // The budget is checked before each child, so a budget spent deep in one branch also stops
        // the later siblings of its ancestors.
        if (budget <= 0) break;
        made.push_back(_figma_tree_summary(*children[i], level + 1, limit, budget));
    }
    const size_t count = made.size();
    if (count > 0) summary["children"] = std::move(made);
    // Counts both the per-node cap and budget stops. For example, 30 object children of which 10
    // were made gives 20.
    if (count < children.size()) summary["omitted_child_count"] = children.size() - count;
    return summary;
}

Json node_ids(const Json& nodes)
{
    Json ids = Json::array();
    if (nodes.is_object()) {
        // Keys are taken in the object's iteration order, at most 20.
        for (auto it = nodes.begin(); it != nodes.end() && int(ids.size()) < kListedNodeIds; ++it) {
            ids.push_back(it.key());
        }
    }
    return ids;
}

// The result is read over the full qint64 range with 0 as the fallback. A result of 0 is treated
// as missing, so whatever makes _safe_int yield 0 gets when_missing instead.
qint64 whole_parameter(const Json& parameters, const char* key, qint64 when_missing)
{
    const qint64 value = FrontendToolRunner::_safe_int(member(parameters, key), 0, std::numeric_limits<qint64>::min(),
                                                       std::numeric_limits<qint64>::max());
    return value == 0 ? when_missing : value;
}

// The style and component tables: the answer's own, else the node entry's.
const Json& table(const Json& answer, const Json& entry, const char* key)
{
    // A top-level table must be an object to win; otherwise the node entry's member is used, which
    // may itself be null.
    const Json& top = member(answer, key);
    return top.is_object() ? top : member(entry, key);
}

// The seen sets span calls, so each style or component is added once across the root and all its
// children. Refs that are not strings, or that are not found in the tables, are skipped. Only
// names and style types, or component set ids, are copied.
void collect_used(const Json& node, const Json& styles, const Json& components, Json& styles_used,
                  Json& components_used, QSet<QString>& seen_styles, QSet<QString>& seen_components)
{
    const Json refs = _figma_style_refs(node);
    if (refs.is_object()) {
        for (auto it = refs.begin(); it != refs.end(); ++it) {
            if (!it->is_string()) continue;
            const std::string id = it->get<std::string>();
            const Json& style = member(styles, id.c_str());
            if (!style.is_object() || seen_styles.contains(QString::fromStdString(id))) continue;
            seen_styles.insert(QString::fromStdString(id));
            styles_used.push_back({{"name", member(style, "name")}, {"style_type", member(style, "styleType")}});
        }
    }
    const Json& component_id = member(node, "componentId");
    if (component_id.is_string()) {
        const std::string id = component_id.get<std::string>();
        const Json& component = member(components, id.c_str());
        if (component.is_object() && !seen_components.contains(QString::fromStdString(id))) {
            seen_components.insert(QString::fromStdString(id));
            components_used.push_back(
                {{"name", member(component, "name")}, {"component_set_id", member(component, "componentSetId")}});
        }
    }
}

// The length of action_json_text's rendering is the measure compared with
// MAX_FIGMA_LAYOUT_MESSAGE_CHARS.
qsizetype message_chars(const Json& record)
{
    return action_json_text(record).size();
}

// Takes the first count elements of an array, or gives an empty array for anything else. removed
// receives what was cut: 20 items with count 16 keep 16 and set removed to 4.
Json first_of(const Json& value, size_t count, size_t* removed = nullptr)
{
    Json kept = Json::array();
    if (value.is_array()) {
        for (size_t i = 0; i < value.size() && i < count; ++i) kept.push_back(value[i]);
        if (removed) *removed = value.size() > count ? value.size() - count : 0;
    } else if (removed) {
        *removed = 0;
    }
    return kept;
}

// Adds to the existing count, so the stages accumulate. For example, 40 root children with 30
// summarised give 10 omitted. Stage one then keeps 16 of the 30, making 24, and stage three keeps
// 12 of those 16, making 28.
void add_omitted(Json& record, size_t removed)
{
    const qint64 before = FrontendToolRunner::_safe_int(member(record, "omitted_root_child_count"), 0, 0,
                                                        std::numeric_limits<qint64>::max());
    record["omitted_root_child_count"] = before + qint64(removed);
}

}  // namespace

// Each of r, g and b is scaled by 255 and rounded; a missing channel counts as 0, and alpha is
// ignored. A value that is not a number, or is a boolean, gives null. For example, r 1, g 0.5, b 0
// gives 255, 127.5 to 128, and 0, which is #FF8000.
Json _figma_rgba_to_hex(const Json& color)
{
    if (!color.is_object()) return nullptr;
    QString hex = QStringLiteral("#");
    for (const char* channel : {"r", "g", "b"}) {
        const Json& value = member(color, channel);
        double component = 0.0;
        if (!value.is_null()) {
            if (!value.is_number() || value.is_boolean()) return nullptr;
            component = value.get<double>();
        }
        const double scaled = std::nearbyint(component * 255.0);  // halves to even
        hex += QStringLiteral("%1").arg(qint64(scaled), 2, 16, QLatin1Char('0')).toUpper();
    }
    return hex.toStdString();
}

// Copies only the listed keys whose value is neither empty nor an empty string. The result is
// always an object; an empty one is then dropped by put.
Json _figma_style_refs(const Json& node)
{
    const Json& styles = member(node, "styles");
    Json refs = Json::object();
    if (!styles.is_object()) return refs;
    for (const char* key : {"fill", "fills", "stroke", "strokes", "text", "effect", "grid"}) {
        const Json& value = member(styles, key);
        if (!is_empty(value) && value != Json("")) refs[key] = value;
    }
    return refs;
}

// Keeps the `value` of each property that is an object holding a non-null value, keyed by the
// property's name.
Json _figma_variant_props(const Json& node)
{
    const Json& properties = member(node, "componentProperties");
    Json props = Json::object();
    if (!properties.is_object()) return props;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const Json& value = member(*it, "value");
        if (it->is_object() && !value.is_null()) props[it.key()] = value;
    }
    return props;
}

// Non-strings pass through unchanged. Carriage returns become spaces, then the text is trimmed.
// Text longer than limit code points keeps limit - 1 of them, loses trailing spaces and gains an
// ellipsis, so it never exceeds limit. For example, limit 5 on "abc defg" gives "abc…".
Json _truncate_figma_value(const Json& value, int limit)
{
    if (!value.is_string()) return value;
    std::u32string text = pytext::utf8_decode(value.get<std::string>());
    for (char32_t& c : text) {
        if (c == U'\r') c = U' ';
    }
    QString trimmed = QString::fromStdU32String(text).trimmed();
    std::u32string points = trimmed.toStdU32String();
    if (points.size() <= size_t(limit)) return trimmed.toStdString();
    QString head = QString::fromStdU32String(points.substr(0, size_t(std::max(0, limit - 1))));
    while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
    return (head + QChar(0x2026)).toStdString();
}

// A non-object summary becomes a truncated value text only. For an object, only layout-level keys
// are copied, and nested children are turned into a count plus id entries.
Json _figma_outline_item(const Json& summary)
{
    if (!summary.is_object()) {
        const QString text = summary.is_string() ? QString::fromStdString(summary.get<std::string>())
                                                 : action_json_text(summary);
        return {{"value", _truncate_figma_value(text.toStdString(), MAX_FIGMA_TEXT_CHARS)}};
    }
    Json item = Json::object();
    for (const char* key : {"id", "name", "type", "size", "position", "layout", "fill", "next_level_child_count",
                            "omitted_child_count", "omitted_next_level_child_count"}) {
        put(item, key, member(summary, key));
    }
    const Json& text = member(summary, "text");
    // The text value is cut to 80 code points, and the style defaults to an empty object.
    if (!member(text, "value").is_null()) {
        const Json& style = member(text, "style");
        item["text"] = {{"value", _truncate_figma_value(member(text, "value"), kOutlineTextChars)},
                        {"style", style.is_object() ? style : Json::object()}};
    }
    const Json& children = member(summary, "children");
    if (children.is_array() && !children.empty()) {
        item["child_count"] = children.size();
        Json ids = Json::array();
        for (const Json& child : children) {
            if (int(ids.size()) >= kOutlineChildIds) break;
            if (child.is_object()) ids.push_back(child_id_entry(child));
        }
        put(item, "child_ids", std::move(ids));
    }
    const Json& next_ids = member(summary, "next_level_child_ids");
    if (next_ids.is_array() && !next_ids.empty()) {
        // When present, next-level ids replace any child_ids with their first 16.
        put(item, "child_ids", first_of(next_ids, kOutlineChildIds));
    }
    return item;
}

Json _extract_figma_layout_context(const Json& answer, const Json& parameters)
{
    // A non-object answer is returned inside an error record, so the caller still gets one JSON
    // object.
    if (!answer.is_object()) {
        const QString text = answer.is_string() ? QString::fromStdString(answer.get<std::string>())
                                                : action_json_text(answer);
        return {{"error", "unexpected_payload"}, {"value", text.toStdString()}};
    }
    const Json& raw_id = member(parameters, "node_id");
    // A non-string id is used as its JSON text. Dashes become colons, so "12-34" is looked up as
    // "12:34".
    const QString node_id =
        (raw_id.is_string() ? QString::fromStdString(raw_id.get<std::string>()) : QString::fromStdString(raw_id.is_null() ? std::string() : raw_id.dump()))
            .trimmed()
            .replace(u'-', u':');
    // For example, depth 12 becomes 8 and a missing depth becomes 5. A missing effective_depth
    // then becomes 6, and an effective_depth of 3 with depth 5 is raised to 5.
    const qint64 depth = std::clamp<qint64>(whole_parameter(parameters, "depth", kDefaultDepth), 1, kMaxDepth);
    const qint64 effective_depth =
        std::clamp<qint64>(whole_parameter(parameters, "effective_depth", depth + 1), depth, kMaxEffectiveDepth);
    // summary_depth is the depth the tree walk actually uses; effective_depth is only reported.
    const int summary_depth = int(std::min<qint64>(depth, MAX_FIGMA_LAYOUT_DEPTH));

    const Json& nodes = member(answer, "nodes");
    const std::string key = node_id.toStdString();
    // A key present with a null value gets its own error, telling the caller not to retry that id.
    // A key that is simply absent falls to the not-found error below.
    if (nodes.is_object() && nodes.contains(key) && nodes[key].is_null()) {
        return {{"error", "figma_node_unavailable"},
                {"requested_node_id", key},
                {"available_nodes", node_ids(nodes)},
                {"retry_same_node", false},
                {"hint", "Figma returned null for this node. Do not retry the same node id; use a valid child id "
                         "from the parent layout or inspect the parent node."}};
    }
    const Json& entry = member(nodes, key.c_str());
    if (!entry.is_object()) {
        return {{"error", "node_not_found_in_payload"}, {"requested_node_id", key}, {"available_nodes", node_ids(nodes)}};
    }
    const Json& document = member(entry, "document");
    if (!document.is_object()) {
        return {{"error", "missing_document"}, {"requested_node_id", key}};
    }

    const Json size = box_size(document);
    const Json position = box_position(document);
    const Json layout = auto_layout(document);
    // Unlike node summaries, the root keeps empty objects for a missing size, position or layout,
    // while fill may be null.
    Json root = {{"id", member(document, "id")},
                 {"name", member(document, "name")},
                 {"type", member(document, "type")},
                 {"size", size.is_null() ? Json::object() : size},
                 {"position", position.is_null() ? Json::object() : position},
                 {"layout", layout.is_null() ? Json::object() : layout},
                 {"fill", solid_fill(document)},
                 {"style_refs", _figma_style_refs(document)},
                 {"variant_props", _figma_variant_props(document)}};

    // One budget serves every root child's subtree. remaining_node_budget reports what is left of
    // it, and may be 0 when the walk was cut short.
    int budget = MAX_FIGMA_TOTAL_NODES;
    const std::vector<const Json*> children = object_children(document);
    Json summaries = Json::array();
    for (size_t i = 0; i < children.size() && i < size_t(MAX_FIGMA_ROOT_CHILDREN); ++i) {
        if (budget <= 0) break;
        // Root children are summarised at level 1, so a summary depth of 1 lists their children
        // only as ids.
        summaries.push_back(_figma_tree_summary(*children[i], 1, summary_depth, budget));
    }
    // Counts root children left out by the root cap and by the budget.
    const size_t omitted = children.size() - summaries.size();

    Json styles_used = Json::array();
    Json components_used = Json::array();
    QSet<QString> seen_styles;
    QSet<QString> seen_components;
    const Json& styles = table(answer, entry, "styles");
    const Json& components = table(answer, entry, "components");
    // Only the root and its direct object children are scanned for used styles and components;
    // deeper nodes are not.
    collect_used(document, styles, components, styles_used, components_used, seen_styles, seen_components);
    for (const Json* child : children) {
        collect_used(*child, styles, components, styles_used, components_used, seen_styles, seen_components);
    }

    return {{"file", {{"key", member(parameters, "file_key")}, {"ref", member(parameters, "file_ref")}}},
            {"request",
             {{"node_id", key},
              {"depth", depth},
              {"effective_depth", effective_depth},
              {"next_level_included", effective_depth > depth},
              {"summary_depth", summary_depth}}},
            {"root", std::move(root)},
            {"children", std::move(summaries)},
            {"omitted_root_child_count", omitted},
            {"components_used", std::move(components_used)},
            {"styles_used", std::move(styles_used)},
            {"transport",
             {{"compact", true},
              {"node_budget", MAX_FIGMA_TOTAL_NODES},
              {"remaining_node_budget", budget},
              {"max_children_per_node", MAX_FIGMA_CHILDREN_PER_NODE}}}};
}

Json _fit_figma_layout_message(const Json& record)
{
    if (!record.is_object()) return record;
    const qsizetype original = message_chars(record);
    // A record that already fits, or is not an object, is returned unchanged.
    if (original <= MAX_FIGMA_LAYOUT_MESSAGE_CHARS) return record;

    Json fitted = record;
    size_t removed = 0;
    // Stage one keeps 16 children with full summaries and adds the rest to the omitted count.
    fitted["children"] = first_of(member(record, "children"), kStageOneChildren, &removed);
    add_omitted(fitted, removed);
    Json root = Json::object();
    // The stage-one root keeps only these keys, dropping style_refs and variant_props.
    for (const char* key : {"id", "name", "type", "size", "position", "layout", "fill"}) {
        if (member(record, "root").is_object() && record["root"].contains(key)) root[key] = record["root"][key];
    }
    fitted["root"] = std::move(root);
    fitted["components_used"] = first_of(member(record, "components_used"), kStageOneUsed);
    fitted["styles_used"] = first_of(member(record, "styles_used"), kStageOneUsed);
    if (!member(fitted, "transport").is_object()) fitted["transport"] = Json::object();
    // The transport flags tell the reader the record was cut and how long it was at first.
    fitted["transport"]["truncated_for_chat"] = true;
    fitted["transport"]["original_message_chars"] = original;
    if (message_chars(fitted) <= MAX_FIGMA_LAYOUT_MESSAGE_CHARS) return fitted;

    // Stage two replaces each kept child with its outline item.
    Json outline = Json::array();
    for (const Json& child : fitted["children"]) outline.push_back(_figma_outline_item(child));
    fitted["children"] = std::move(outline);
    fitted["transport"]["outline_only"] = true;
    if (message_chars(fitted) <= MAX_FIGMA_LAYOUT_MESSAGE_CHARS) return fitted;

    // Stage three keeps 12 outline items and only a few fields of each. It is returned whatever
    // its length.
    Json minimal = Json::array();
    // removed is overwritten here, so only the children dropped at this stage are added to the
    // count.
    const Json kept = first_of(fitted["children"], kStageThreeChildren, &removed);
    for (const Json& child : kept) {
        Json reduced = Json::object();
        for (const char* key : {"id", "name", "size", "type", "position", "child_count"}) {
            if (child.is_object() && child.contains(key)) reduced[key] = child[key];
        }
        minimal.push_back(std::move(reduced));
    }
    fitted["children"] = std::move(minimal);
    add_omitted(fitted, removed);
    fitted["transport"]["minimal_outline"] = true;
    return fitted;
}
