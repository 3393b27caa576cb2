#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skedra/parser/flowchart_parser.h"

namespace skedra {
namespace {

// The line is not inspected separately here, since the expected flowchart messages carry "Line N:"
// in their text.
std::string error_of(const std::string& text)
{
    try {
        parse_flowchart(text);
    } catch (const ParseError& error) {
        return error.what();
    }
    return "<no error>";
}

std::vector<std::string> node_ids(const Diagram& d)
{
    std::vector<std::string> ids;
    for (const auto& n : d.nodes)
        ids.push_back(n.id);
    return ids;
}

std::vector<std::string> edge_pairs(const Diagram& d)
{
    std::vector<std::string> pairs;
    for (const auto& e : d.edges)
        pairs.push_back(e.source + ">" + e.target);
    return pairs;
}

// Linear search by id that throws when nothing matches, so a missing node fails the test with a
// message instead of yielding a bad reference.
const Node& node(const Diagram& d, const std::string& id)
{
    for (const auto& n : d.nodes) {
        if (n.id == id)
            return n;
    }
    throw std::runtime_error("no node " + id);
}

TEST(FlowchartParser, Declarations)
{
    struct Case {
        const char* text;
        Direction direction;
    };
    // "graph" alone yields TB while "graph TB" yields TD; keyword and direction are read in any
    // case, the direction may be glued to the keyword, and leading blank lines and a trailing
    // semicolon are accepted.
    const Case cases[] = {
        {"graph", Direction::TB},
        {"graph TB", Direction::TD},
        {"FLOWCHART lr", Direction::LR},
        {"graphLR", Direction::LR},
        {"flowchart BT", Direction::BT},
        {"\n\n  graph RL;", Direction::RL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_flowchart(c.text).direction, c.direction) << c.text;
}

TEST(FlowchartParser, ErrorsCarryTheirTextsAndLines)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"%% only a comment\n\n   \n%%{init: {\"theme\": \"dark\"}}%%", "Empty input"},
        {"", "Empty input"},
        {"graph XY", "Line 1: Unknown direction: 'XY'"},
        {"sequenceDiagram\nA->B: hi", "Line 1: Expected 'graph' or 'flowchart' declaration, got: 'sequenceDiagram'"},
        {"graph TD\nA-->B", "Line 2: Cannot parse: 'A-->B'"},
        {"graph TD\nA -->B", "Line 2: Cannot parse: 'A -->B'"},
        {"graph TD\n\nA --> B -->", "Line 3: Incomplete edge statement: 'A --> B -->'"},
        {"graph TD\nA --> |yes| B", "Line 2: Cannot parse node: '|yes| B'"},
        {"graph TD\nA --> B\nend", "Line 3: 'end' without matching 'subgraph'"},
        {"graph TD\nsubgraph one\nsubgraph two\nA\nend", "Unclosed subgraph 'one'"},
        {"graph TD\nsubgraph one\nA\nsubgraph two\nB", "Unclosed subgraph 'two'"},
        {"graph TD\nlinkStyle 0 stroke:#f00", "Line 2: Cannot parse: 'linkStyle 0 stroke:#f00'"},
        {"graph TD\ndirection XY", "Line 2: Cannot parse: 'direction XY'"},
        {"graph TD\nclass A b c", "Line 2: Cannot parse: 'class A b c'"},
        {"graph TD\nA[x %% y] --> B", "Line 2: Cannot parse: 'A[x'"},
        {"graph TD\nA -->|a| & B", "Line 2: Cannot parse node: ''"},
        {"graph TD\nA <-|x| B", "Line 2: Cannot parse: 'A <-|x| B'"},
        {"graph TD\nA it's", "Line 2: Cannot parse: \"A it's\""},
    };
    // "%%" starts a comment even inside unquoted brackets, which leaves only "A[x"; a statement
    // containing a single quote is shown in double quotes instead.
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(FlowchartParser, OperatorTable)
{
    struct Case {
        const char* op;
        EdgeType type;
        ArrowType source;
        ArrowType target;
        int extra;
    };
    // "---->" and "-----" report 2, each two characters longer than "-->" and "---", and "~~~~~"
    // two longer than "~~~", while "===" already reports 1.
    const Case cases[] = {
        {"-->", EdgeType::arrow, ArrowType::none, ArrowType::arrow, 0},
        {"---->", EdgeType::arrow, ArrowType::none, ArrowType::arrow, 2},
        {"--o", EdgeType::arrow, ArrowType::none, ArrowType::circle, 0},
        {"--x", EdgeType::arrow, ArrowType::none, ArrowType::cross, 0},
        {"---", EdgeType::open, ArrowType::none, ArrowType::none, 0},
        {"-----", EdgeType::open, ArrowType::none, ArrowType::none, 2},
        {"-.->", EdgeType::dotted_arrow, ArrowType::none, ArrowType::arrow, 0},
        {"-...->", EdgeType::dotted_arrow, ArrowType::none, ArrowType::arrow, 2},
        {"-.-", EdgeType::dotted, ArrowType::none, ArrowType::none, 0},
        {"==>", EdgeType::thick_arrow, ArrowType::none, ArrowType::arrow, 0},
        {"===", EdgeType::thick, ArrowType::none, ArrowType::none, 1},
        {"~~~", EdgeType::invisible, ArrowType::none, ArrowType::none, 0},
        {"~~~~~", EdgeType::invisible, ArrowType::none, ArrowType::none, 2},
        {"<-->", EdgeType::arrow, ArrowType::arrow, ArrowType::arrow, 0},
        {"<-.->", EdgeType::dotted_arrow, ArrowType::arrow, ArrowType::arrow, 0},
        {"<==>", EdgeType::thick_arrow, ArrowType::arrow, ArrowType::arrow, 0},
    };
    for (const auto& c : cases) {
        const Diagram d = parse_flowchart(std::string("graph TD\nA ") + c.op + " B");
        ASSERT_EQ(d.edges.size(), 1u) << c.op;
        const Edge& e = d.edges[0];
        EXPECT_EQ(e.edge_type, c.type) << c.op;
        EXPECT_EQ(e.source_arrow, c.source) << c.op;
        EXPECT_EQ(e.target_arrow, c.target) << c.op;
        EXPECT_EQ(e.extra_length, c.extra) << c.op;
        // None of these plain operators carries text, so the label stays unset rather than empty.
        EXPECT_FALSE(e.label.has_value()) << c.op;
    }
}

TEST(FlowchartParser, EdgeLabels)
{
    struct Case {
        const char* statement;
        const char* label;
        EdgeType type;
        int extra;
    };
    // Pipe labels keep inner blanks verbatim, "-- text -->" labels are trimmed and may contain
    // "--", dashes beyond the operator still count after a pipe label ("--->|x|" gives 1), "||"
    // gives a set but empty label, and "&amp b" decodes without its semicolon.
    const Case cases[] = {
        {"A -->|yes| B", "yes", EdgeType::arrow, 0},
        {"A -->| two words | B", " two words ", EdgeType::arrow, 0},
        {"A --->|x| B", "x", EdgeType::arrow, 1},
        {"A -- yes --> B", "yes", EdgeType::arrow, 0},
        {"A-- yes -->B", "yes", EdgeType::arrow, 0},
        {"A -- a -- b --- B", "a -- b", EdgeType::open, 0},
        {"A -. maybe .-> B", "maybe", EdgeType::dotted_arrow, 1},
        {"A -. maybe .- B", "maybe", EdgeType::dotted, 1},
        {"A == strong ==> B", "strong", EdgeType::thick_arrow, 0},
        {"A -->|a &amp b| B", "a & b", EdgeType::arrow, 0},
        {"A -->|| B", "", EdgeType::arrow, 0},
    };
    for (const auto& c : cases) {
        const Diagram d = parse_flowchart(std::string("graph TD\n") + c.statement);
        ASSERT_EQ(d.edges.size(), 1u) << c.statement;
        EXPECT_EQ(d.edges[0].label, std::optional<std::string>(c.label)) << c.statement;
        EXPECT_EQ(d.edges[0].edge_type, c.type) << c.statement;
        EXPECT_EQ(d.edges[0].extra_length, c.extra) << c.statement;
        // Every form must still join exactly A to B, so no label text becomes a node.
        EXPECT_EQ(edge_pairs(d), std::vector<std::string>{"A>B"}) << c.statement;
    }
}

TEST(FlowchartParser, TheFourteenShapes)
{
    struct Case {
        const char* def;
        NodeShape shape;
        const char* label;
    };
    // A bare id is its own label, unquoted labels are trimmed while quoted ones keep spaces and
    // semicolons, and an id may begin with a digit; backslashes are doubled only in the C++
    // source.
    const Case cases[] = {
        {"A", NodeShape::rect, "A"},
        {"A[Box]", NodeShape::rect, "Box"},
        {"A(Round)", NodeShape::rounded, "Round"},
        {"A([Stadium])", NodeShape::stadium, "Stadium"},
        {"A[[Sub]]", NodeShape::subroutine, "Sub"},
        {"A[(Db)]", NodeShape::cylinder, "Db"},
        {"A((Circle))", NodeShape::circle, "Circle"},
        {"A(((Two)))", NodeShape::double_circle, "Two"},
        {"A)Flag(", NodeShape::asymmetric, "Flag"},
        {"A{Choice}", NodeShape::diamond, "Choice"},
        {"A{{Hex}}", NodeShape::hexagon, "Hex"},
        {"A[/Lean/]", NodeShape::parallelogram, "Lean"},
        {"A[\\Back\\]", NodeShape::parallelogram_alt, "Back"},
        {"A[/Trap\\]", NodeShape::trapezoid, "Trap"},
        {"A[\\Inv/]", NodeShape::trapezoid_alt, "Inv"},
        {"A[\" quoted; text \"]", NodeShape::rect, " quoted; text "},
        {"A[  spaced  ]", NodeShape::rect, "spaced"},
        {"9_a[x]", NodeShape::rect, "x"},
    };
    for (const auto& c : cases) {
        const Diagram d = parse_flowchart(std::string("graph TD\n") + c.def);
        ASSERT_EQ(d.nodes.size(), 1u) << c.def;
        EXPECT_EQ(d.nodes[0].shape, c.shape) << c.def;
        EXPECT_EQ(d.nodes[0].label, c.label) << c.def;
    }
}

TEST(FlowchartParser, GroupsAndChains)
{
    Diagram d = parse_flowchart("graph TD\nA & B --> C & D");
    // Each side's group yields the full cross product, ordered by the left name and then the
    // right.
    EXPECT_EQ(edge_pairs(d), (std::vector<std::string>{"A>C", "A>D", "B>C", "B>D"}));
    // Nodes are listed in creation order, where B follows C and D rather than its place in the
    // text.
    EXPECT_EQ(node_ids(d), (std::vector<std::string>{"A", "C", "D", "B"}));

    d = parse_flowchart("graph TD\nA --> B:::c --> C");
    EXPECT_EQ(edge_pairs(d), (std::vector<std::string>{"A>B", "B>C"}));
    // One ":::c" on a node shared by two edges of the chain leaves the class listed twice, so
    // duplicates are kept.
    EXPECT_EQ(node(d, "B").css_classes, (std::vector<std::string>{"c", "c"}));

    // A later bare mention keeps the earlier label; a later definition with brackets replaces both
    // label and shape.
    d = parse_flowchart("graph TD\nA[x] --> B\nA");
    EXPECT_EQ(node(d, "A").label, "x");
    d = parse_flowchart("graph TD\nA[x] --> B\nA(y)");
    EXPECT_EQ(node(d, "A").label, "y");
    EXPECT_EQ(node(d, "A").shape, NodeShape::rounded);

    // An "&" inside brackets is label text, not a group separator, so only A and B exist.
    d = parse_flowchart("graph TD\nA & B[Two & more]");
    EXPECT_EQ(node_ids(d), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(node(d, "B").label, "Two & more");
}

TEST(FlowchartParser, StatementsCommentsAndSemicolons)
{
    // Semicolons end statements only outside brackets and quotes; "%%" comments out the rest of
    // the line, so the "D" after it is dropped and C>D comes from the next line.
    Diagram d = parse_flowchart("graph TD; A[a;b] --> B; B --> C[\"x;y\"] %% note; D\nC --> D");
    EXPECT_EQ(edge_pairs(d), (std::vector<std::string>{"A>B", "B>C", "C>D"}));
    EXPECT_EQ(node(d, "A").label, "a;b");
    EXPECT_EQ(node(d, "C").label, "x;y");

    // Inside a quoted label "%%" is plain text and stays as written.
    d = parse_flowchart("graph TD\nA[\"50%% off\"]");
    EXPECT_EQ(node(d, "A").label, "50%% off");

    // Click lines in any case are accepted and ignored, adding no nodes beyond A and B.
    d = parse_flowchart("graph TD\nA --> B\nclick A callback \"Tip\"\nCLICK B href");
    EXPECT_EQ(d.nodes.size(), 2u);
}

TEST(FlowchartParser, SubgraphsAndDirections)
{
    // A "direction" line inside a subgraph sets that subgraph's direction, lower case accepted and
    // TB stored as TD; a node mentioned again in a nested subgraph (A) is listed there too; a
    // title comes from brackets or from the words after the id.
    Diagram d = parse_flowchart(
        "graph LR\n"
        "subgraph one[Big title]\n"
        "  direction tb\n"
        "  A --> B\n"
        "  subgraph inner two words\n"
        "    direction RL\n"
        "    C\n"
        "    A\n"
        "  end\n"
        "end\n"
        "subgraph solo\n"
        "end\n"
        "direction BT\n"
        "one --> solo\n");
    // The top-level "direction BT" after the subgraphs leaves the declared LR unchanged.
    EXPECT_EQ(d.direction, Direction::LR);
    ASSERT_EQ(d.subgraphs.size(), 2u);
    const Subgraph& one = d.subgraphs[0];
    EXPECT_EQ(one.id, "one");
    EXPECT_EQ(one.title, std::optional<std::string>("Big title"));
    EXPECT_EQ(one.direction, std::optional<Direction>(Direction::TD));
    // C belongs only to the inner subgraph, so the outer one lists just A and B.
    EXPECT_EQ(one.node_ids, (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(one.subgraphs.size(), 1u);
    EXPECT_EQ(one.subgraphs[0].id, "inner");
    EXPECT_EQ(one.subgraphs[0].title, std::optional<std::string>("two words"));
    EXPECT_EQ(one.subgraphs[0].direction, std::optional<Direction>(Direction::RL));
    EXPECT_EQ(one.subgraphs[0].node_ids, (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(d.subgraphs[1].id, "solo");
    EXPECT_FALSE(d.subgraphs[1].title.has_value());
    // Subgraph ids are no nodes, but edges to them stay.
    EXPECT_EQ(node_ids(d), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(edge_pairs(d), (std::vector<std::string>{"A>B", "one>solo"}));

    d = parse_flowchart("graph TD\nsubgraph one two\nend");
    EXPECT_EQ(d.subgraphs[0].id, "one");
    EXPECT_EQ(d.subgraphs[0].title, std::optional<std::string>("two"));
    // Subgraph titles are neither decoded nor trimmed, unlike node labels, where "&amp;" becomes
    // "&".
    d = parse_flowchart("graph TD\nsubgraph s[ &amp; ]\nend");
    EXPECT_EQ(d.subgraphs[0].title, std::optional<std::string>(" &amp; "));
}

TEST(FlowchartParser, ClassesAndStyles)
{
    // "class X,Y hot" creates X and Y, labelled with their ids, before any definition of "hot"
    // exists.
    Diagram d = parse_flowchart(
        "graph TD\n"
        "class X,Y hot\n"
        "classDef hot fill:#f00, stroke : #333 ,bogus, fill:#0f0\n"
        "classDef cold fill:blue\n"
        "classDef hot color:red\n"
        "style A fill:#f9f,stroke:#333\n"
        "style B fill:rgb(1,2,3)\n"
        "A:::cold\n");
    EXPECT_EQ(node_ids(d), (std::vector<std::string>{"X", "Y", "A"}));
    EXPECT_EQ(node(d, "X").label, "X");
    EXPECT_EQ(node(d, "Y").css_classes, std::vector<std::string>{"hot"});
    EXPECT_EQ(node(d, "A").css_classes, std::vector<std::string>{"cold"});
    ASSERT_EQ(d.classes.size(), 2u);
    EXPECT_EQ(d.classes.begin()->first, "hot");  // redefining keeps the place
    // The second "classDef hot" replaces the whole property map, so the earlier fill and stroke
    // are gone.
    EXPECT_EQ(d.classes.at("hot"), (PropertyMap{{"color", "red"}}));
    ASSERT_EQ(d.styles.size(), 2u);
    EXPECT_EQ(d.styles[0].target_id, "A");
    ASSERT_EQ(d.styles[0].properties.size(), 2u);
    // Style properties keep their written order, with blanks around keys and values trimmed.
    EXPECT_EQ(d.styles[0].properties.entries()[0], (std::pair<std::string, std::string>{"fill", "#f9f"}));
    EXPECT_EQ(d.styles[0].properties.entries()[1], (std::pair<std::string, std::string>{"stroke", "#333"}));
    // The commas inside rgb(...) do not split the list.
    EXPECT_EQ(d.styles[1].properties.at("fill"), "rgb(1,2,3)");

    // In one list an entry without a colon ("bogus") is dropped, and a repeated key keeps its
    // first position but takes the last value, so fill "#0f0" comes before stroke.
    d = parse_flowchart("graph TD\nclassDef hot fill:#f00, stroke : #333 ,bogus, fill:#0f0");
    const PropertyMap& hot = d.classes.at("hot");
    ASSERT_EQ(hot.size(), 2u);
    EXPECT_EQ(hot.entries()[0], (std::pair<std::string, std::string>{"fill", "#0f0"}));
    EXPECT_EQ(hot.entries()[1], (std::pair<std::string, std::string>{"stroke", "#333"}));
}

TEST(FlowchartParser, StyleListsSplitOnlyAtCommasOutsideParentheses)
{
    struct Case {
        std::string props;
        PropertyMap expected;
    };
    const std::vector<Case> cases = {
        {"fill:rgba(255,0,0,0.5)", {{"fill", "rgba(255,0,0,0.5)"}}},
        {"fill:hsla(120, 100%, 25%, 0.3),stroke:#333", {{"fill", "hsla(120, 100%, 25%, 0.3)"}, {"stroke", "#333"}}},
        {"stroke:rgb( 1 , 2 , 3 ) , color:hsl(0,0%,100%)", {{"stroke", "rgb( 1 , 2 , 3 )"}, {"color", "hsl(0,0%,100%)"}}},
        {"fill:rgb(1,2", {{"fill", "rgb(1,2"}}},               // unclosed: the rest is the value
        {"fill:a),stroke:b", {{"fill", "a)"}, {"stroke", "b"}}},  // a stray ")" closes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        // The same list goes through both a style and a classDef, so both must split it
        // identically.
        Diagram d = parse_flowchart("graph TD\nstyle A " + c.props + "\nclassDef k " + c.props + "\nA:::k");
        ASSERT_EQ(d.styles.size(), 1u);
        EXPECT_EQ(d.styles[0].properties, c.expected);
        EXPECT_EQ(d.classes.at("k"), c.expected);
    }
}

TEST(FlowchartParser, CharacterReferences)
{
    struct Case {
        const char* def;
        const char* label;
    };
    // Named references, decimal and hex numbers (x or X) and a bare "#NN;" form are decoded;
    // "&notit;" decodes "&not" and keeps "it;". Unknown names, a lone "&" and "&;" stay literal,
    // and "&#35;35;" is expected to end as one "#". A 0, a surrogate or an overflowing number
    // becomes U+FFFD, and 128 maps to the euro sign as in HTML.
    const Case cases[] = {
        {"A[&amp;]", "&"},
        {"A[#38;]", "&"},
        {"A[&#35;35;]", "#"},
        {"A[&lt;b&gt; &quot;q&quot;]", "<b> \"q\""},
        {"A[&#x41;&#66;&#X43;]", "ABC"},
        {"A[&notit; &amp]", "\u00acit; &"},
        {"A[&NotEqualTilde;]", "\u2242\u0338"},
        {"A[&bogus; & &;]", "&bogus; & &;"},
        {"A[#128512;]", "\U0001F600"},
        {"A[&#128;]", "\u20ac"},
        {"A[&#0;]", "\uFFFD"},
        {"A[&#xD800;]", "\uFFFD"},
        {"A[&#99999999999999999999;]", "\uFFFD"},
        // Codes that are no characters stay as written.
        {"A[#55296; #1114112;]", "#55296; #1114112;"},
    };
    for (const auto& c : cases) {
        const Diagram d = parse_flowchart(std::string("graph TD\n") + c.def);
        EXPECT_EQ(d.nodes.at(0).label, c.label) << c.def;
    }
}

TEST(FlowchartParser, CharactersXmlForbidsNeverReachTheModel)
{
    // NUL, other control characters, U+FFFF and malformed UTF-8 would make
    // the SVG ill-formed; they are dropped (or replaced) by the parser.
    using namespace std::string_literals;
    // The literal is split after "\x01" and "\x07" so those hex escapes do not swallow the
    // following "e" and "d"; bare "#0;", "#1;" and "#65535;" vanish with the control bytes, and
    // the lone "\xff" byte becomes U+FFFD.
    const Diagram d = parse_flowchart("graph TD\nA[a#0;b#1;c#65535;d\x01" "e] -->|x\x1fy| B[\xff]\n"
                                      "subgraph s[t\x02]\nend\nstyle A fill:re\x07" "d"s);
    EXPECT_EQ(node(d, "A").label, "abcde");
    EXPECT_EQ(d.edges.at(0).label, std::optional<std::string>("xy"));
    EXPECT_EQ(node(d, "B").label, "\uFFFD");
    EXPECT_EQ(d.subgraphs.at(0).title, std::optional<std::string>("t"));
    EXPECT_EQ(d.styles.at(0).properties.at("fill"), "red");
    // The s suffix builds a std::string that keeps the embedded NUL, which a plain C string would
    // end at.
    const Diagram nul = parse_flowchart("graph TD\nA[x\0y]"s);
    EXPECT_EQ(nul.nodes.at(0).label, "xy");
}

TEST(FlowchartParser, LongInputsDoNotExhaustTheStack)
{
    std::string chain = "graph TD\n";
    // 100000 one-edge lines over 100001 distinct nodes.
    for (int i = 0; i < 100000; ++i)
        chain += "N" + std::to_string(i) + " --> N" + std::to_string(i + 1) + "\n";
    const Diagram d = parse_flowchart(chain);
    EXPECT_EQ(d.nodes.size(), 100001u);
    EXPECT_EQ(d.edges.size(), 100000u);

    // Deep nesting is refused before it can exhaust the stack downstream.
    std::string nested = "graph TD\n";
    for (int i = 0; i < 20000; ++i)
        nested += "subgraph s" + std::to_string(i) + "\nA" + std::to_string(i) + "\n";
    EXPECT_EQ(error_of(nested), "Line 1002: Subgraphs nested deeper than 500 levels");
    std::string allowed = "graph TD\n";
    for (int i = 0; i < 500; ++i)
        allowed += "subgraph s" + std::to_string(i) + "\n";
    for (int i = 0; i < 500; ++i)
        allowed += "end\n";
    // Exactly 500 nested levels are still accepted and form a single top-level subgraph.
    EXPECT_EQ(parse_flowchart(allowed).subgraphs.size(), 1u);

    std::string one_line = "graph TD\nN0";
    // One statement chaining 10000 nodes must yield 9999 edges.
    for (int i = 1; i < 10000; ++i)
        one_line += " --> N" + std::to_string(i);
    EXPECT_EQ(parse_flowchart(one_line).edges.size(), 9999u);
}

}  // namespace
}  // namespace skedra
