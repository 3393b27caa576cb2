/*
 * Parses Mermaid flowchart text into a Diagram. The text is stripped of XML-illegal characters and
 * split into statements at newlines and at top-level ";", with "%%" comments removed; the first
 * statement must be the graph/flowchart declaration. Each later statement is handled by a keyword
 * branch (subgraph, end, direction, classDef, class, style, click) or else tokenized into
 * alternating node groups and edge operators. register_node merges repeated node definitions and
 * records membership in the innermost open subgraph, which lives on a stack until its "end". At
 * the end, the collected nodes, edges, subgraphs, styles and classes are moved into the Diagram.
 */
#include "skedra/parser/flowchart_parser.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "skedra/parser/edge_operator.h"
#include "skedra/parser/html_entities.h"
#include "pytext/str_repr.h"
#include "skedra/text/utf8.h"
#include "skedra/text/xml_chars.h"

namespace skedra {
namespace {

// Nested subgraphs are copied, compared, hashed and laid out by recursion;
// a text nesting tens of thousands of them would exhaust the stack, while
// real diagrams stay far below this.
constexpr std::size_t kMaxSubgraphDepth = 500;

// One statement after comment stripping and ";" splitting, with the 1-based source line it came
// from, which is used in errors.
struct Statement {
    std::string text;
    long line = 0;
};

struct NodeDef {
    std::string id;
    std::string label;
    NodeShape shape = NodeShape::rect;
    std::vector<std::string> css_classes;
};

// Collects one open subgraph; build() moves its contents into a Subgraph once its "end" is
// reached.
struct SubgraphBuilder {
    std::string id;
    std::optional<std::string> title;
    std::optional<Direction> direction;
    std::vector<std::string> node_ids;
    std::unordered_set<std::string> members;  // node_ids, for the "already there" test
    std::vector<Subgraph> child_subgraphs;

    Subgraph build() &&
    {
        return Subgraph{std::move(id), std::move(title), direction, std::move(node_ids), std::move(child_subgraphs)};
    }
};

// All the state of one parse. The innermost open subgraph is at the back of subgraph_stack.
struct ParserState {
    Direction direction = Direction::TB;
    OrderedMap<std::string, NodeDef> nodes;
    std::vector<Edge> edges;
    std::vector<StyleDef> styles;
    OrderedMap<std::string, PropertyMap> classes;
    std::vector<SubgraphBuilder> subgraph_stack;
    std::vector<Subgraph> top_level_subgraphs;
    std::unordered_set<std::string> subgraph_ids;  // every subgraph opened so far
};

// ---------------------------------------------------------------- scanning

bool is_open_bracket(char c) { return c == '(' || c == '[' || c == '{'; }
bool is_close_bracket(char c) { return c == ')' || c == ']' || c == '}'; }
// ASCII letters, digits and "_" only, so "-" never belongs to a node id.
bool is_id_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_valid_id(std::string_view id)
{
    if (id.empty())
        return false;
    for (char c : id) {
        if (!is_id_char(c))
            return false;
    }
    return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the text is lowered, so the prefix must already be lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[i]) != prefix[i])
            return false;
    }
    return true;
}

// When `text` is `keyword`, whitespace and more, the rest after the
// whitespace; `keyword` is lower case when case does not matter.
std::optional<std::string_view> after_keyword(std::string_view text, std::string_view keyword, bool any_case)
{
    // Whitespace must follow the keyword, so "subgraphs" or "classes" do not match, and a bare
    // keyword with nothing after it gives nullopt.
    const bool fits = any_case ? starts_with_nocase(text, keyword) : text.substr(0, keyword.size()) == keyword;
    if (!fits)
        return std::nullopt;
    const std::size_t rest = skip_spaces(text, keyword.size());
    if (rest == keyword.size())
        return std::nullopt;
    return text.substr(rest);
}

// Splits at whitespace into at most `limit` + 1 words; used for the
// fixed-shape statements (class, classDef, style).
std::vector<std::string_view> words_of(std::string_view text)
{
    // Words split at any Unicode space, found by decoding code points; decode_code_point advances
    // next, and end stays at the space's first byte.
    std::vector<std::string_view> words;
    std::size_t at = skip_spaces(text, 0);
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size()) {
            std::size_t next = end;
            if (is_unicode_space(decode_code_point(text, next)))
                break;
            end = next;
        }
        words.push_back(text.substr(at, end - at));
        at = skip_spaces(text, end);
    }
    return words;
}

std::string upper_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_upper(c);
    return out;
}

// ---------------------------------------------------------- preprocessing

// The line without its "%%" comment; quotes of either kind protect "%%".
std::string_view strip_comment(std::string_view line)
{
    // An unclosed quote protects the rest of the line, so a "%%" after it is kept.
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
            return trim_right(line.substr(0, i));
        }
    }
    return line;
}

// The trimmed pieces of `text` between the `separator`s that stand outside
// double quotes and at bracket depth 0; empty pieces are kept, so there is
// always at least one.
std::vector<std::string_view> split_top_level(std::string_view text, char separator)
{
    // A stray closing bracket drives depth below zero, after which no separator splits until depth
    // returns to zero.
    std::vector<std::string_view> pieces;
    bool quoted = false;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (is_open_bracket(c)) {
            ++depth;
        } else if (is_close_bracket(c)) {
            --depth;
        } else if (c == separator && depth == 0) {
            pieces.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    pieces.push_back(trim(text.substr(start)));
    return pieces;
}

// Cuts at ";" outside double quotes and at bracket depth 0.
void split_statements(std::string_view line, long number, std::vector<Statement>& out)
{
    for (std::string_view piece : split_top_level(line, ';')) {
        if (!piece.empty())
            out.push_back({std::string(piece), number});
    }
}

// Lines are numbered from 1. The loop runs while start <= size, so a last line without "\n" is
// read. A trailing "\n" adds one empty line that yields no statement.
std::vector<Statement> preprocess(std::string_view text)
{
    std::vector<Statement> statements;
    long number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        ++number;
        split_statements(strip_comment(text.substr(start, end - start)), number, statements);
        start = end + 1;
    }
    if (statements.empty())
        throw ParseError("Empty input");
    return statements;
}

// ------------------------------------------------------------ declaration

Direction parse_declaration(const Statement& statement)
{
    std::string_view text = statement.text;
    // The keyword need not be followed by a space: "graphTD" reads as TD. "graph TD x" fails,
    // because the direction word must run to the end.
    std::size_t keyword = 0;
    if (starts_with_nocase(text, "graph"))
        keyword = 5;
    else if (starts_with_nocase(text, "flowchart"))
        keyword = 9;
    std::size_t word_begin = keyword ? skip_spaces(text, keyword) : 0;
    std::size_t word_end = word_begin;
    while (keyword && word_end < text.size()) {
        std::size_t next = word_end;
        if (!is_word_char(decode_code_point(text, next)))
            break;
        word_end = next;
    }
    if (!keyword || word_end != text.size())
        throw ParseError("Expected 'graph' or 'flowchart' declaration, got: " + pytext::str_repr(text), statement.line);
    // With no direction word the result is TB, while an explicit "TB" is turned into "TD" before
    // lookup.
    if (word_begin == word_end)
        return Direction::TB;
    std::string word = upper_ascii(text.substr(word_begin));
    if (word == "TB")
        word = "TD";
    auto direction = direction_from_string(word);
    if (!direction)
        throw ParseError("Unknown direction: " + pytext::str_repr(word), statement.line);
    return *direction;
}

// ------------------------------------------------------- node definitions

struct ShapeDelimiters {
    std::string_view opening;
    std::string_view closing;
    NodeShape shape;
};

// The first row that matches both ends wins, so longer openings precede their prefixes. For
// "A[/x\]", the rest "[/x\]" fails the "[/" "/]" and "[\" rows and then matches "[/" "\]" as
// trapezoid.
constexpr ShapeDelimiters kShapePatterns[] = {
    {"(((", ")))", NodeShape::double_circle},
    {"((", "))", NodeShape::circle},
    {"([", "])", NodeShape::stadium},
    {"(", ")", NodeShape::rounded},
    {"[[", "]]", NodeShape::subroutine},
    {"[(", ")]", NodeShape::cylinder},
    {"[/", "/]", NodeShape::parallelogram},
    {"[\\", "\\]", NodeShape::parallelogram_alt},
    {"[/", "\\]", NodeShape::trapezoid},
    {"[\\", "/]", NodeShape::trapezoid_alt},
    {"[", "]", NodeShape::rect},
    {"{{", "}}", NodeShape::hexagon},
    {"{", "}", NodeShape::diamond},
};

// Trims, strips one pair of surrounding double quotes, then decodes entities.
std::string node_label(std::string_view raw)
{
    std::string_view text = trim(raw);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return decode_entities(text);
}

// The id is the longest run of id characters, and the rest must be exactly one bracket shape.
// Otherwise the whole part must be a bare id, whose label is the id itself. A space between id and
// bracket, as in "A [x]", matches neither, so the result is nullopt.
std::optional<NodeDef> parse_node_def(std::string_view part)
{
    NodeDef def;
    // A trailing ":::class" names a class of the node.
    if (std::size_t marker = part.rfind(":::"); marker != std::string_view::npos) {
        std::string_view name = part.substr(marker + 3);
        bool word = !name.empty();
        // The class is taken only when every character after ":::" is a word character. Otherwise
        // ":::" stays in the part.
        for_each_code_point(name, [&](char32_t c) { word = word && is_word_char(c); });
        if (word) {
            def.css_classes.emplace_back(name);
            part = trim(part.substr(0, marker));
        }
    }

    std::size_t id_end = 0;
    while (id_end < part.size() && is_id_char(part[id_end]))
        ++id_end;
    const std::string_view id = part.substr(0, id_end);
    const std::string_view rest = part.substr(id_end);

    if (!id.empty() && rest.size() >= 3 && rest.front() == ')' && rest.back() == '(') {
        def.id = id;
        def.label = node_label(rest.substr(1, rest.size() - 2));
        def.shape = NodeShape::asymmetric;
        return def;
    }
    if (!id.empty()) {
        for (const auto& pattern : kShapePatterns) {
            if (rest.size() < pattern.opening.size() + pattern.closing.size())
                continue;
            if (rest.substr(0, pattern.opening.size()) != pattern.opening ||
                rest.substr(rest.size() - pattern.closing.size()) != pattern.closing)
                continue;
            def.id = id;
            def.label = node_label(
                rest.substr(pattern.opening.size(), rest.size() - pattern.opening.size() - pattern.closing.size()));
            def.shape = pattern.shape;
            return def;
        }
    }
    if (is_valid_id(part)) {
        def.id = part;
        def.label = part;
        return def;
    }
    return std::nullopt;
}

// Splits a node group at "&" outside double quotes and brackets.
// An empty piece between two "&" stays, so that the node parser reports it;
// only a trailing "&" is forgiven.
std::vector<std::string_view> split_ampersand(std::string_view group)
{
    std::vector<std::string_view> parts = split_top_level(group, '&');
    if (parts.back().empty())
        parts.pop_back();
    return parts;
}

// ------------------------------------------------------------ tokenizing

bool operator_starts_at(const LabelledOperatorScanner& labelled, std::string_view text, std::size_t at)
{
    // The labelled form is asked first; either kind of match ends a node group.
    return labelled.match(at) || match_plain_operator(text, at) != 0;
}

// Takes characters up to the next operator at bracket depth 0.
std::size_t consume_node_group(const LabelledOperatorScanner& labelled, std::string_view text, std::size_t at)
{
    // Depth counts brackets, so an operator inside "A[a --> b]" is not a break. Quoted text is
    // skipped as a whole.
    int depth = 0;
    std::size_t i = at;
    // Inside a run of "-", every start with a "-" before it and at least
    // three "-" left sees the same pattern, so one answer serves the whole
    // run; asking afresh at each would make long runs quadratic.
    std::size_t dash_run_end = 0;
    std::optional<bool> inside_run_answer;
    auto starts_operator = [&](std::size_t pos) {
        if (text[pos] != '-')
            return operator_starts_at(labelled, text, pos);
        if (pos >= dash_run_end) {
            dash_run_end = pos;
            while (dash_run_end < text.size() && text[dash_run_end] == '-')
                ++dash_run_end;
            inside_run_answer.reset();
        }
        // Outside a run, or with fewer than three "-" left, each position is asked directly.
        const bool inside = pos > 0 && text[pos - 1] == '-' && dash_run_end - pos >= 3;
        if (!inside)
            return operator_starts_at(labelled, text, pos);
        if (!inside_run_answer)
            inside_run_answer = operator_starts_at(labelled, text, pos);
        return *inside_run_answer;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (i > at && depth == 0) {
            if ((c == '-' || c == '=' || c == '~' || c == '<') && starts_operator(i))
                break;
            // When blanks lead to an operator, the group ends at the first blank, and trim drops
            // it.
            if ((c == ' ' || c == '\t') && i + 1 < text.size()) {
                const std::size_t next = skip_spaces(text, i);
                if (next < text.size() && operator_starts_at(labelled, text, next))
                    break;
                // Every later start inside this run would skip to the same
                // place and get the same answer: take the run in one step,
                // or a long run of blanks costs its length squared.
                i = next;
                continue;
            }
        }
        if (c == '"') {
            const std::size_t close = text.find('"', i + 1);
            // An unclosed quote takes the rest of the statement into this group.
            i = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        if (is_open_bracket(c))
            ++depth;
        else if (is_close_bracket(c))
            --depth;
        ++i;
    }
    return i;
}

// At each position the order is: labelled operator, then plain operator, then node group. "A -->
// B" yields "A", "-->", "B". A glued "|label|" stays in the operator token; an unclosed "|" leaves
// the token as the bare operator.
std::vector<std::string> tokenize_statement(std::string_view text)
{
    std::vector<std::string> tokens;
    const LabelledOperatorScanner labelled(text);
    std::size_t at = 0;
    while (true) {
        at = skip_spaces(text, at);
        if (at >= text.size())
            break;
        std::size_t end = 0;
        if (auto found = labelled.match(at)) {
            end = at + found->length;
        } else if (std::size_t length = match_plain_operator(text, at)) {
            end = at + length;
            // A pipe label glued to the operator belongs to it.
            if (end < text.size() && text[end] == '|') {
                const std::size_t close = text.find('|', end + 1);
                if (close != std::string_view::npos)
                    end = close + 1;
            }
        } else {
            end = consume_node_group(labelled, text, at);
        }
        std::string_view token = trim(text.substr(at, end - at));
        if (!token.empty())
            tokens.emplace_back(token);
        at = end;
    }
    return tokens;
}

// ----------------------------------------------------------- registration

class FlowchartParser {
public:
    Diagram parse(std::string_view text);

private:
    void parse_statement(const Statement& statement);
    void parse_node_edge_statement(const Statement& statement);
    void register_node(NodeDef def);
    void start_subgraph(std::string_view rest, const Statement& statement);
    void end_subgraph(const Statement& statement);
    static PropertyMap parse_style_props(std::string_view text);

    ParserState state_;
    std::size_t edge_limit_ = kMaxFlowchartEdges;
};

// Merges a definition into the node table and adds the id to the innermost open subgraph, once per
// subgraph.
void FlowchartParser::register_node(NodeDef def)
{
    if (state_.subgraph_ids.count(def.id))
        return;  // the id names a subgraph; edges to it stay
    if (NodeDef* existing = state_.nodes.find(def.id)) {
        // A bare mention such as "A" carries label == id and rect. It therefore keeps an earlier
        // "A[Start]"; any other label or shape replaces it. Classes are always appended.
        if (def.label != def.id || def.shape != NodeShape::rect) {
            existing->label = std::move(def.label);
            existing->shape = def.shape;
        }
        for (auto& name : def.css_classes)
            existing->css_classes.push_back(std::move(name));
    } else {
        state_.nodes.set(def.id, def);
    }
    if (!state_.subgraph_stack.empty()) {
        auto& innermost = state_.subgraph_stack.back();
        // Only the innermost subgraph lists the node; a node mentioned in two subgraphs is listed
        // in both.
        if (innermost.members.insert(def.id).second)
            innermost.node_ids.push_back(def.id);
    }
}

PropertyMap FlowchartParser::parse_style_props(std::string_view text)
{
    // Commas inside parentheses belong to the value: rgba(255,0,0,0.5) and
    // hsl(...) keep their arguments. An unclosed parenthesis keeps the rest of
    // the list in its value.
    PropertyMap properties;
    auto add = [&](std::string_view piece) {
        piece = trim(piece);
        // A piece without ':' is dropped. The name ends at the first ':', so "stroke:url(a:b)"
        // keeps "url(a:b)".
        if (std::size_t colon = piece.find(':'); colon != std::string_view::npos)
            properties.set(std::string(trim(piece.substr(0, colon))), std::string(trim(piece.substr(colon + 1))));
    };
    std::size_t start = 0;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')') {
            if (depth > 0)
                --depth;
        } else if (text[i] == ',' && depth == 0) {
            add(text.substr(start, i - start));
            start = i + 1;
        }
    }
    add(text.substr(start));
    return properties;
}

void FlowchartParser::start_subgraph(std::string_view rest, const Statement& statement)
{
    // The check runs before pushing, so at most kMaxSubgraphDepth subgraphs are open at once.
    if (state_.subgraph_stack.size() >= kMaxSubgraphDepth)
        throw ParseError("Subgraphs nested deeper than " + std::to_string(kMaxSubgraphDepth) + " levels",
                         statement.line);
    rest = trim(rest);
    SubgraphBuilder builder;
    // "id", or "id [title]" with the title kept exactly as written.
    std::size_t id_end = 0;
    // The fast form needs an ASCII letter or "_" first; "| 0x20" lowers ASCII letters for the
    // range test. Word characters, Unicode included, may follow.
    if (!rest.empty() && (rest[0] == '_' || ((rest[0] | 0x20) >= 'a' && (rest[0] | 0x20) <= 'z'))) {
        id_end = 1;
        while (id_end < rest.size()) {
            std::size_t next = id_end;
            if (!is_word_char(decode_code_point(rest, next)))
                break;
            id_end = next;
        }
    }
    bool matched = false;
    if (id_end > 0) {
        std::string_view tail = trim(rest.substr(id_end));
        if (tail.empty()) {
            builder.id = rest.substr(0, id_end);
            matched = true;
        } else if (tail.front() == '[' && tail.back() == ']' &&
                   tail.substr(1, tail.size() - 2).find(']') == std::string_view::npos) {
            builder.id = rest.substr(0, id_end);
            builder.title = std::string(tail.substr(1, tail.size() - 2));
            matched = true;
        }
    }
    if (!matched) {
        // The first word is the id, and the other words are joined by single spaces as the title.
        // "subgraph 1 a  b" gives id "1" and title "a b".
        std::vector<std::string_view> words = words_of(rest);
        builder.id = words.front();
        if (words.size() > 1) {
            std::string title;
            for (std::size_t i = 1; i < words.size(); ++i) {
                if (i > 1)
                    title += ' ';
                title += words[i];
            }
            builder.title = std::move(title);
        }
    }
    // Recorded so that later node definitions with this id are skipped by register_node.
    state_.subgraph_ids.insert(builder.id);
    state_.subgraph_stack.push_back(std::move(builder));
}

void FlowchartParser::end_subgraph(const Statement& statement)
{
    if (state_.subgraph_stack.empty())
        throw ParseError("'end' without matching 'subgraph'", statement.line);
    // The finished subgraph goes to its parent, or to the top level when no other is open.
    Subgraph done = std::move(state_.subgraph_stack.back()).build();
    state_.subgraph_stack.pop_back();
    if (state_.subgraph_stack.empty())
        state_.top_level_subgraphs.push_back(std::move(done));
    else
        state_.subgraph_stack.back().child_subgraphs.push_back(std::move(done));
}

void FlowchartParser::parse_statement(const Statement& statement)
{
    std::string_view text = statement.text;

    if (auto rest = after_keyword(text, "subgraph", true)) {
        start_subgraph(*rest, statement);
        return;
    }
    // "end" alone, in any case. Longer text such as "endX" goes on to node parsing.
    if (text.size() == 3 && starts_with_nocase(text, "end")) {
        end_subgraph(statement);
        return;
    }
    // An unknown direction word falls through to node parsing. A known one outside any subgraph is
    // accepted and discarded. Inside a subgraph, TB is stored as TD.
    if (auto rest = after_keyword(text, "direction", true)) {
        std::string word = upper_ascii(trim(*rest));
        auto direction = direction_from_string(word);
        if (direction) {
            if (!state_.subgraph_stack.empty())
                state_.subgraph_stack.back().direction = *direction == Direction::TB ? Direction::TD : *direction;
            return;
        }
    }
    // classDef, class and style match case-sensitively, unlike subgraph, end, direction and click.
    if (auto rest = after_keyword(text, "classDef", false)) {
        std::vector<std::string_view> words = words_of(*rest);
        if (words.size() >= 2) {
            std::string_view name = words[0];
            // The properties are everything after the name, so spaces inside them survive.
            std::string_view props = trim(rest->substr(skip_spaces(*rest, name.size())));
            state_.classes.set(std::string(name), parse_style_props(props));
            return;
        }
    }
    if (auto rest = after_keyword(text, "class", false)) {
        std::vector<std::string_view> words = words_of(*rest);
        // Exactly two words: a comma list of ids with no spaces, and one class name. Unknown ids
        // become plain rect nodes labelled with their id. These bypass register_node, so they join
        // no subgraph.
        if (words.size() == 2) {
            const std::string class_name(words[1]);
            std::size_t start = 0;
            const std::string_view ids = words[0];
            while (start <= ids.size()) {
                std::size_t comma = ids.find(',', start);
                if (comma == std::string_view::npos)
                    comma = ids.size();
                std::string id(trim(ids.substr(start, comma - start)));
                start = comma + 1;
                if (id.empty())
                    continue;
                if (!state_.nodes.contains(id))
                    state_.nodes.set(id, NodeDef{id, id, NodeShape::rect, {}});
                state_.nodes.at(id).css_classes.push_back(class_name);
            }
            return;
        }
    }
    if (auto rest = after_keyword(text, "style", false)) {
        std::vector<std::string_view> words = words_of(*rest);
        if (words.size() >= 2) {
            std::string_view target = words[0];
            std::string_view props = trim(rest->substr(skip_spaces(*rest, target.size())));
            state_.styles.push_back(StyleDef{std::string(target), parse_style_props(props)});
            return;
        }
    }
    if (after_keyword(text, "click", true))
        return;  // interaction has no meaning in a static drawing
    parse_node_edge_statement(statement);
}

void FlowchartParser::parse_node_edge_statement(const Statement& statement)
{
    // A statement needs one token for a node group, or an odd count of at least three: node,
    // operator, node, and so on.
    const std::vector<std::string> tokens = tokenize_statement(statement.text);
    if (tokens.empty())
        return;
    if (tokens.size() == 1) {
        std::vector<NodeDef> defs;
        // All parts are parsed before any is registered, so a bad part throws with nothing added.
        for (std::string_view part : split_ampersand(tokens[0])) {
            auto def = parse_node_def(part);
            if (!def)
                throw ParseError("Cannot parse: " + pytext::str_repr(statement.text), statement.line);
            defs.push_back(std::move(*def));
        }
        for (auto& def : defs)
            register_node(std::move(def));
        return;
    }
    if (tokens.size() % 2 == 0)
        throw ParseError("Incomplete edge statement: " + pytext::str_repr(statement.text), statement.line);

    auto read_node = [&](std::string_view part) {
        auto def = parse_node_def(part);
        if (!def)
            throw ParseError("Cannot parse node: " + pytext::str_repr(part), statement.line);
        return std::move(*def);
    };
    // Each operator joins its neighbours, so "A --> B --> C" gives A→B and B→C. "A & B --> C & D"
    // gives four edges, from each source to each target.
    for (std::size_t k = 0; k + 2 < tokens.size(); k += 2) {
        const EdgeInfo info = parse_edge_token(tokens[k + 1], statement.line);
        const std::vector<std::string_view> sources = split_ampersand(tokens[k]);
        const std::vector<std::string_view> targets = split_ampersand(tokens[k + 2]);
        for (std::string_view source_part : sources) {
            NodeDef source = read_node(source_part);
            const std::string source_id = source.id;
            register_node(std::move(source));
            for (std::string_view target_part : targets) {
                NodeDef target = read_node(target_part);
                const std::string target_id = target.id;
                register_node(std::move(target));
                // The limit is checked before each push, so at most edge_limit_ edges are stored.
                if (state_.edges.size() >= edge_limit_)
                    throw ParseError("Too many edges: a flowchart of this length may have at most " +
                                         std::to_string(edge_limit_),
                                     statement.line);
                state_.edges.push_back(Edge{source_id, target_id, info.label, info.edge_type, info.source_arrow,
                                            info.target_arrow, info.extra_length});
            }
        }
    }
}

Diagram FlowchartParser::parse(std::string_view text)
{
    // Characters XML cannot carry are dropped here, once, so that no label,
    // title, class name or style value can put them into the SVG.
    const std::string clean = xml_safe_text(text);
    // The edge limit grows with the cleaned input length: a 50,000-byte text allows 50,000 edges
    // when that exceeds kMaxFlowchartEdges.
    edge_limit_ = std::max(kMaxFlowchartEdges, clean.size());
    const std::vector<Statement> statements = preprocess(clean);
    // preprocess throws on empty input, so front() exists.
    state_.direction = parse_declaration(statements.front());
    for (std::size_t i = 1; i < statements.size(); ++i)
        parse_statement(statements[i]);
    // This error carries no line number.
    if (!state_.subgraph_stack.empty())
        throw ParseError("Unclosed subgraph '" + state_.subgraph_stack.back().id + "'");

    Diagram diagram;
    diagram.type = DiagramType::flowchart;
    diagram.direction = state_.direction;
    diagram.nodes.reserve(state_.nodes.size());
    for (const auto& [id, def] : state_.nodes)
        diagram.nodes.push_back(Node{def.id, def.label, def.shape, def.css_classes, std::nullopt});
    diagram.edges = std::move(state_.edges);
    diagram.subgraphs = std::move(state_.top_level_subgraphs);
    diagram.styles = std::move(state_.styles);
    diagram.classes = std::move(state_.classes);
    return diagram;
}

}  // namespace

Diagram parse_flowchart(std::string_view text)
{
    // A fresh parser per call, so no state carries between calls.
    return FlowchartParser().parse(text);
}

}  // namespace skedra
