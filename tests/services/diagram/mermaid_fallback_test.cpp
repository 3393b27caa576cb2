/*
 * Tests the fallback Mermaid support: parsers for a small subset of flowchart and sequence syntax
 * that return nothing for input outside it, and layouts that turn a parsed chart into levels,
 * rectangles and lifelines for a given width. kFixedWidth replaces font measurement, so every
 * expected size and position can be computed by hand from label lengths.
 */
#include "services/diagram/mermaid_fallback_layout.h"
#include "services/diagram/mermaid_fallback_parsers.h"

#include <gtest/gtest.h>

namespace {

// Every character 7 px wide: sizes in these tests follow from label lengths.
const MermaidTextWidth kFixedWidth = [](const QString& text) { return 7.0 * text.size(); };

TEST(MermaidFallbackParsers, FlowchartSubset)
{
    struct Case {
        const char* name;
        QString source;
        bool parses;
    };
    // Chains, & groups, unknown shapes, a graph header without a direction, a header with nothing
    // after it or another diagram type each make parsing return nothing.
    const QList<Case> cases = {
        {"plain nodes and the five operators",
         "flowchart TD\n A[Start] --> B(Next)\n B <--> C{Ask}\n C --- D\n D -.-> E\n E ==> A;", true},
        {"labels in pipes, comments, subgraph and style lines skipped",
         "graph LR %% header comment\n subgraph S\n A -->|go| B\n end\n style A fill:#f00\n click A call()", true},
        {"an edge chain", "flowchart TD\n A --> B --> C", false},
        {"a node group", "flowchart TD\n A & B --> C", false},
        {"a shape the node token does not know", "flowchart TD\n A>flag] --> B", false},
        {"graph without direction", "graph\n A --> B", false},
        {"header only", "flowchart TD", false},
        {"not a flowchart", "sequenceDiagram\n A->>B: hi", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_parse_flowchart(c.source).has_value(), c.parses) << c.name;
    }

    // The direction is uppercased, nodes keep first-appearance order, a node without a label shows
    // its id, quotes and outer blanks leave labels, and ; separates statements on one line.
    const auto chart = _parse_flowchart("flowchart lr\n A[\"First\"] -->|' yes '| B\n A[Second] --> C;D");
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->direction, "LR");
    EXPECT_EQ(chart->node_order, (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(chart->labels.value("A"), "First") << "the first label wins";
    EXPECT_EQ(chart->labels.value("B"), "B");
    ASSERT_EQ(chart->edges.size(), 2);
    EXPECT_EQ(chart->edges[0].label, "yes");
}

TEST(MermaidFallbackParsers, SequenceSubset)
{
    // participant … as sets a display name and actor adds one named by its id; notes and loop/end
    // are skipped, and a trailing ; and quotes leave the label.
    const auto sequence = _parse_sequence(
        "sequenceDiagram\n participant U as User\n actor S\n U->>S: hello\n note over U: skipped\n loop every minute\n"
        " S-->>U: \"tick\";\n end\n U-)U: self\n a-b--)U: dashed async");
    ASSERT_TRUE(sequence);
    // Order follows first mention, including a-b, which appears only in a message.
    EXPECT_EQ(sequence->order, (QStringList{"U", "S", "a-b"}));
    EXPECT_EQ(sequence->participants.value("U"), "User");
    EXPECT_EQ(sequence->participants.value("S"), "S");
    ASSERT_EQ(sequence->messages.size(), 4);
    EXPECT_EQ(sequence->messages[1].arrow, "-->>");
    EXPECT_EQ(sequence->messages[1].label, "tick");
    EXPECT_TRUE(sequence->messages[1].dashed());
    EXPECT_EQ(sequence->messages[3].source, "a-b") << "an identifier with a dash before a dashed arrow";
    EXPECT_EQ(sequence->messages[3].arrow, "--)");

    // A message needs a label, a diagram needs at least one message, and any unrecognised line
    // rejects the whole diagram.
    EXPECT_FALSE(_parse_sequence("sequenceDiagram\n A->>B")) << "a message without label";
    EXPECT_FALSE(_parse_sequence("sequenceDiagram\n participant A")) << "no messages";
    EXPECT_FALSE(_parse_sequence("sequenceDiagram\n A->>B: x\n autonumber")) << "an unknown line";
}

TEST(MermaidFallbackLayout, LevelsFollowLongestPathsAndCutCycles)
{
    // Each node's level is its longest path from a root, with edges that close a cycle left out,
    // so a cyclic chart still yields levels.
    auto levels_of = [](const QString& body) { return mermaid_flowchart_levels(*_parse_flowchart("graph TD\n" + body)); };
    EXPECT_EQ(levels_of("A --> B\nA --> C\nB --> B"), (QList<QStringList>{{"A"}, {"B", "C"}}))
        << "a self edge does not lower its node";
    // In the two-node cycle, A ends below B.
    EXPECT_EQ(levels_of("A --> B\nB --> A"), (QList<QStringList>{{"B"}, {"A"}}));
    // C is reached directly and via B; the longer path puts it on level 2.
    EXPECT_EQ(levels_of("A --> B\nB --> C\nA --> C"), (QList<QStringList>{{"A"}, {"B"}, {"C"}}));
}

TEST(MermaidFallbackLayout, SidewaysUnlessManyLevelsOverflow)
{
    // Three levels stay sideways even at width 100; with four, width 400 is too narrow and the
    // layout turns top-down while 2000 fits; BT is laid out top-down.
    const auto three = _parse_flowchart("flowchart LR\n A --> B\n B --> C");
    EXPECT_EQ(layout_mermaid_flowchart(*three, 100, kFixedWidth).effective_direction, "LR")
        << "three levels stay sideways however narrow";
    const auto four = _parse_flowchart("flowchart LR\n A --> B\n B --> C\n C --> D");
    EXPECT_EQ(layout_mermaid_flowchart(*four, 400, kFixedWidth).effective_direction, "TD");
    EXPECT_EQ(layout_mermaid_flowchart(*four, 2000, kFixedWidth).effective_direction, "LR");
    const auto bottom_up = _parse_flowchart("flowchart BT\n A --> B");
    EXPECT_EQ(layout_mermaid_flowchart(*bottom_up, 800, kFixedWidth).effective_direction, "TD");
}

TEST(MermaidFallbackLayout, RightToLeftPlacesTargetsLeftOfSources)
{
    const auto chart = _parse_flowchart("flowchart RL\n A --> B\n B --> C");
    // Right-to-left keeps its direction and mirrors the order: each target's right edge lies left
    // of its source's left edge.
    const MermaidFlowchartLayout layout = layout_mermaid_flowchart(*chart, 900, kFixedWidth);
    EXPECT_EQ(layout.effective_direction, "RL");
    EXPECT_LT(layout.node_rects["B"].right(), layout.node_rects["A"].left());
    EXPECT_LT(layout.node_rects["C"].right(), layout.node_rects["B"].left());
}

TEST(MermaidFallbackLayout, NodeSizesAndHeights)
{
    // At 7 px per character, Go is 14 px, so the 112x44 minimum applies; 25 characters (175 px)
    // give 209x58; 40 characters (280 px) give width 220 and height 74; an explicit line break
    // also gives 74.
    EXPECT_EQ(mermaid_flowchart_node_size("Go", kFixedWidth), QSizeF(112, 44)) << "narrow labels get the minimum";
    EXPECT_EQ(mermaid_flowchart_node_size(QString(25, u'x'), kFixedWidth), QSizeF(209, 58)) << "over 24 characters";
    EXPECT_EQ(mermaid_flowchart_node_size(QString(40, u'x'), kFixedWidth), QSizeF(220, 74)) << "wider than 210";
    EXPECT_EQ(mermaid_flowchart_node_size("a\nb", kFixedWidth), QSizeF(112, 74)) << "two lines";

    const auto chart = _parse_flowchart("flowchart TD\n A --> B\n A --> C");
    const MermaidFlowchartLayout layout = layout_mermaid_flowchart(*chart, 600, kFixedWidth);
    // A is centred across 600: (600 - 112) / 2 = 244, under a 16 px top margin; the next row
    // follows 44 px of node and a 52 px gap, and the bottom margin is another 16.
    EXPECT_EQ(layout.node_rects["A"], QRectF(244, 16, 112, 44)) << "centred in the row";
    EXPECT_EQ(layout.node_rects["B"].top(), 16 + 44 + 52);
    EXPECT_EQ(layout.content_height, 16 + 44 + 52 + 44 + 16);
}

TEST(MermaidFallbackLayout, SequenceBoxesShareTheWidth)
{
    const auto sequence = _parse_sequence("sequenceDiagram\n A->>B: one\n B->>C: two\n C->>A: three");
    // Three short messages give 102 + 48 x 2 + 42 + 18 = 258; one-letter names get the 84 px
    // minimum box, and neighbouring lifelines sit one box plus a 24 px gap apart.
    const MermaidSequenceLayout wide = layout_mermaid_sequence(*sequence, 800, kFixedWidth);
    EXPECT_EQ(wide.content_height, 102 + 48 * 2 + 42 + 18);
    EXPECT_EQ(wide.participant_rects["A"].width(), 84);
    EXPECT_DOUBLE_EQ(wide.lifeline_x["B"] - wide.lifeline_x["A"], 84 + 24);

    const auto crowded = _parse_sequence(
        "sequenceDiagram\n participant A as " + QString(30, u'a') + "\n participant B as " + QString(30, u'b') +
        "\n participant C as " + QString(30, u'c') + "\n A->>B: x");
    // Three 30-character names at width 360 share the 324 px inside the 18 px margins, less two 24
    // px gaps, equally, 92 each, and the last box stays inside the right margin.
    const MermaidSequenceLayout narrow = layout_mermaid_sequence(*crowded, 360, kFixedWidth);
    EXPECT_EQ(narrow.participant_rects["A"].width(), 92) << "(324 - 2 gaps of 24) / 3";
    EXPECT_EQ(narrow.content_height, 170);
    EXPECT_LE(narrow.participant_rects["C"].right(), 360 - 18);
}

} // namespace
