/*
 * Checks the text rewrites applied to Mermaid source: C4 diagrams become flowchart syntax, labels
 * are cut, escaped and cleaned, identifiers are made usable, inline-labelled edges take the pipe
 * form, and init directives are detected. Each test compares the exact output string, so spacing
 * and indentation in the expected values matter.
 */
#include "services/diagram/mermaid_source.h"

#include <gtest/gtest.h>

namespace {

// A name reported on failure, the input and the exact expected output, shared by the table-driven
// tests.
struct Case {
    const char* name;
    QString input;
    QString expected;
};

TEST(MermaidSource, C4DiagramsBecomeFlowcharts)
{
    // Element calls become nodes whose shape follows the call (Db a cylinder, Queue a rhombus),
    // with texts joined by <br/>. A System keeps its title and next argument only. Rel and BiRel
    // become --> and <--> edges, boundaries become subgraphs and a title line a %% comment. An
    // alias with a blank becomes the same identifier wherever it is used. The input is returned
    // unchanged unless the header word stands alone on the first non-blank line and a known call
    // is found.
    const QList<Case> cases = {
        {"person", "C4Context\nPerson(user, \"User\")", "flowchart TD\n    user[\"User\"]"},
        {"database container with title and two details",
         "C4Container\nContainerDb(db, \"Store\", \"PostgreSQL\", \"Keeps the data\")",
         "flowchart TD\n    db[(\"Store<br/>PostgreSQL<br/>Keeps the data\")]"},
        {"queue, and a system keeps only its description",
         "C4Context\nSystemQueue(q, \"Jobs\", \"ignored? no: description\", \"extra\")",
         "flowchart TD\n    q{\"Jobs<br/>ignored? no: description\"}"},
        {"relation with label, technology ignored",
         "C4Context\nPerson(user, \"User\")\nSystemDb(db, \"DB\")\nRel(user, db, \"Reads\", \"SQL\")",
         "flowchart TD\n    user[\"User\"]\n    db[(\"DB\")]\n    user -->|\"Reads\"| db"},
        {"bidirectional relation without label", "C4Context\nBiRel(a, b)", "flowchart TD\n    a <--> b"},
        {"relation to an alias defined later uses the identifier the element gets",
         "C4Context\nRel(web app, \"api\", \"calls\")\nSystem(web app, \"Web\")",
         "flowchart TD\n    web_app -->|\"calls\"| api\n    web_app[\"Web\"]"},
        {"boundary with closing brace, title as comment, %% line kept with its indentation",
         "C4Container\ntitle Shop\n  %% note\nSystem_Boundary(b1, \"Shop\") {\n  Container(web, \"Web\")\n}",
         "flowchart TD\n    %% title Shop\n  %% note\n    subgraph b1[\"Shop\"]\n    web[\"Web\"]\n    end"},
        {"quotes vanish, commas in quotes or brackets stay, an escaped quote becomes an entity",
         "C4Context\nPerson(p, \"A, \\\"B\\\" [x, y]\", 'd(1, 2)')",
         "flowchart TD\n    p[\"A, &quot;B&quot; [x, y]<br/>d(1, 2)\"]"},
        {"pipes in labels become slashes", "C4Context\nSystem(s, \"a|b\")", "flowchart TD\n    s[\"a/b\"]"},
        {"CR LF line ends", "C4Context\r\nPerson(u, \"U\")\r", "flowchart TD\n    u[\"U\"]"},
        {"no known call: unchanged", "C4Context\nUpdateLayoutConfig($c4ShapeInRow=\"3\")\ntitle x",
         "C4Context\nUpdateLayoutConfig($c4ShapeInRow=\"3\")\ntitle x"},
        {"header must be first non-blank line", "flowchart TD\nC4Context\nPerson(u)",
         "flowchart TD\nC4Context\nPerson(u)"},
        {"header word must end there", "C4Contextual\nPerson(u)", "C4Contextual\nPerson(u)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_convert_c4_mermaid_to_flowchart(c.input), c.expected) << c.name;
    }
}

TEST(MermaidSource, LongC4TextsAreCutWithAnEllipsis)
{
    const QString hundred(100, u'x');
    C4AliasMap aliases;
    // A 100-character description is cut to 95 characters plus the ellipsis, 96 in all.
    const QString node = *_c4_node_line("Container", {"c", "C", "tech", hundred}, aliases);
    EXPECT_TRUE(node.contains(QString(95, u'x') + QChar(0x2026) + "\"]")) << node.toStdString();
    EXPECT_FALSE(node.contains(QString(96, u'x')));

    // A relation label is cut to 79 characters plus the ellipsis.
    const QString relation = *_c4_relation_line("Rel", {"a", "b", hundred}, {});
    EXPECT_TRUE(relation.contains("|\"" + QString(79, u'x') + QChar(0x2026) + "\"|")) << relation.toStdString();

    // Blanks collapse to "a bc"; cutting to 3 keeps "a " plus the ellipsis, and the trailing blank
    // is then removed.
    EXPECT_EQ(_mermaid_label(" a   bc ", 3), QString("a") + QChar(0x2026)) << "trailing blank removed after cut";
}

TEST(MermaidSource, ArgumentsIdentifiersAndLabels)
{
    // Blank input gives no arguments, a trailing comma an empty last one; quotes are removed with
    // \' unescaped, and commas inside parentheses do not split.
    EXPECT_EQ(_split_c4_args("  "), QStringList{});
    EXPECT_EQ(_split_c4_args("a,"), (QStringList{"a", ""}));
    EXPECT_EQ(_split_c4_args("a, 'b\\'c', f(x, y)"), (QStringList{"a", "b'c", "f(x, y)"}));
    EXPECT_EQ(_split_c4_args("a\\b, c"), (QStringList{"a\\b", "c"})) << "backslash is ordinary outside quotes";

    // Blanks and slashes become underscores, outer blanks and underscores are removed, dots, plus
    // signs, dashes and colons stay, and nothing usable gives node.
    EXPECT_EQ(_mermaid_identifier("  my svc/v2 "), "my_svc_v2");
    EXPECT_EQ(_mermaid_identifier("__a.b+c-d:e__"), "a.b+c-d:e");
    EXPECT_EQ(_mermaid_identifier("!!!"), "node");

    // Label text is HTML-escaped, single quotes included.
    EXPECT_EQ(_mermaid_label("<a href='x'>&"), "&lt;a href=&#x27;x&#x27;&gt;&amp;");
}

TEST(MermaidSource, InlineLabelEdgesTakeThePipeForm)
{
    // Only A -- text --> B with a blank before the dashes is rewritten; a trailing ; is dropped
    // and anything after the target is kept as it was.
    const QList<Case> cases = {
        {"with semicolon", "A -- yes --> B;", "A -->|yes| B"},
        {"indentation kept, rest of a chain kept", "    A -- x --> B --> C", "    A -->|x| B --> C"},
        {"label with blanks", "A[Start] -- go on now --> B{Check}", "A[Start] -->|go on now| B{Check}"},
        {"plain edge untouched", "A --> B", "A --> B"},
        {"no blank before the dashes: untouched", "A-- x --> B", "A-- x --> B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_normalize_mermaid_source(c.input), c.expected) << c.name;
    }
    // CR LF line ends become LF as well as the edge being rewritten.
    EXPECT_EQ(_normalize_mermaid_source("flowchart TD\r\n  A -- y --> B\r\n  B --> C"),
              "flowchart TD\n  A -->|y| B\n  B --> C");
}

TEST(MermaidSource, InitDirectiveIsFoundOnAnyLine)
{
    // Leading blanks and spaces around init are allowed, and the directive may sit on any line; a
    // plain %% comment mentioning init does not count.
    EXPECT_TRUE(mermaid_has_init_directive("  %%{ init : {\"theme\": \"forest\"}}%%\nflowchart TD"));
    EXPECT_TRUE(mermaid_has_init_directive("flowchart TD\n%%{init:{}}%%"));
    EXPECT_FALSE(mermaid_has_init_directive("flowchart TD\n%% init: no"));
}

} // namespace
