/*
 * Tests the public entry points end to end. `render_diagram` picks a parser by the first keyword
 * and must give well-formed output whatever the labels hold. A theme can come from a `%%{init}%%`
 * directive, a theme name or a `Theme` value, and `extract_theme_directive` decides which
 * directives count and what is cut from the source. `render_to_file` and `render_to_png` are
 * tested as well, the second with a rasteriser installed through a global hook. Failures are
 * compared by message through `message_of`.
 */
#include "skedra/skedra.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xml_check.h"

namespace skedra {
namespace {

constexpr const char* kFlow = "graph TD\n  A[Start] --> B[End]\n";

// Returns `what()` of the first `std::exception` thrown, or "<no error>" when the action returns;
// other exception types pass through uncaught.
std::string message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "<no error>";
}

TEST(RenderDiagram, FlowchartEndToEndIsWellFormedAndDeterministic) {
  std::string svg = render_diagram(kFlow);
  EXPECT_EQ(testing::xml_error(svg), "");
  EXPECT_EQ(svg, render_diagram(kFlow));
  EXPECT_NE(svg.find(">Start</text>"), std::string::npos);
  // Leading blank and whitespace-only lines change nothing in the output.
  EXPECT_EQ(render_diagram(std::string("\n\n   \n") + kFlow), svg);
}

TEST(RenderDiagram, MarkupCharactersInLabelsShowAsWritten) {
  // Each text must be the whole character data of one element once an XML
  // parser has decoded it; attributes likewise for names kept in attributes.
  struct Case {
    const char* source;
    std::vector<std::string> texts;
    std::vector<std::string> attributes;
  };
  // Pie labels carry their share: 1 of a total of 3 gives 33.3%. The `#34;` and `&lt;` forms in a
  // flowchart label come out decoded as `"` and `<`.
  const Case cases[] = {
      {"flowchart LR\n"
       "  subgraph s1 [Title a < b & \"c\" 'd']\n"
       "    A[x < y & \"z\" 'w'] -->|p < q & \"r\" 's'| B[\"m #34;n#34; & 'o' &lt; p\"]\n"
       "  end\n"
       "  B -- l < m & \"k\" 'n' --> C\n"
       "  class A x<&\"'y\n",
       {"Title a < b & \"c\" 'd'", "x < y & \"z\" 'w'", "p < q & \"r\" 's'", "m \"n\" & 'o' < p",
        "l < m & \"k\" 'n'"},
       {"node x<&\"'y"}},
      {"sequenceDiagram\n"
       "  participant A as a < b & \"c\" 'd'\n"
       "  actor B as e & 'f' < \"g\"\n"
       "  A->>B: x < y & \"z\" 'w'\n"
       "  Note right of A: n < m & \"o\" 'p'\n"
       "  loop l < k & \"j\" 'i'\n"
       "    B-->>A: ok\n"
       "  end\n",
       {"a < b & \"c\" 'd'", "e & 'f' < \"g\"", "x < y & \"z\" 'w'", "n < m & \"o\" 'p'", "[l < k & \"j\" 'i']"},
       {}},
      {"classDiagram\n"
       "  Box --> Other : uses < & \"q\" 'r'\n"
       "  Box : +name : a < b & \"c\" 'd'\n"
       "  <<interface>> Other\n",
       {"uses < & \"q\" 'r'", "+name: a < b & \"c\" 'd'", "<<interface>>"},
       {}},
      {"stateDiagram-v2\n"
       "  state \"a < b & 'd'\" as S1\n"
       "  S2 : desc < & \"x\"\n"
       "  S1 --> S2 : go < & \"y\" 'z'\n"
       "  state \"Comp < & 't'\" as C {\n"
       "    [*] --> S3\n"
       "  }\n",
       {"a < b & 'd'", "desc < & \"x\"", "go < & \"y\" 'z'", "Comp < & 't'"},
       {}},
      {"erDiagram\n  CUSTOMER ||--o{ ORDER : \"places < & 'x'\"\n", {"places < & 'x'"}, {}},
      {"pie title P < & \"x\" 'y'\n  \"a < & 'b'\" : 1\n  \"c\" : 2\n",
       {"P < & \"x\" 'y'", "a < & 'b': 33.3%"},
       {"a < & 'b'"}},
      {"gantt\n"
       "  title T < & \"x\" 'y'\n"
       "  dateFormat YYYY-MM-DD\n"
       "  section S < & \"q\" 'r'\n"
       "  Task < & \"r\" 's' :a1, 2024-01-01, 3d\n",
       {"T < & \"x\" 'y'", "S < & \"q\" 'r'", "Task < & \"r\" 's'"},
       {"S < & \"q\" 'r'"}},
      {"gitGraph\n"
       "  commit id: \"c < & 'x'\" tag: \"v < & 'y'\"\n"
       "  branch b<&'z\n"
       "  commit\n",
       {"c < & 'x'", "v < & 'y'", "b<&'z"},
       {}},
      {"mindmap\n  root((r < & \"x\" 'y'))\n    child < & \"z\"\n", {"r < & \"x\" 'y'", "child < & \"z\""}, {}},
  };
  // Matches whole strings only; a wanted text that is only part of a longer one is not found.
  auto holds = [](const std::vector<std::string>& found, const std::string& wanted) {
    return std::find(found.begin(), found.end(), wanted) != found.end();
  };
  for (const auto& c : cases) {
    const testing::XmlContent content = testing::read_xml(render_diagram(c.source));
    EXPECT_EQ(content.error, "") << c.source;
    // The texts from a document that failed to parse are not checked.
    if (!content.error.empty()) continue;
    for (const auto& text : c.texts) EXPECT_TRUE(holds(content.texts, text)) << text << "\nin:\n" << c.source;
    for (const auto& value : c.attributes)
      EXPECT_TRUE(holds(content.attribute_values, value)) << value << "\nin:\n" << c.source;
  }
}

TEST(RenderDiagram, EveryKindStaysWellFormedWhateverItsTextHolds) {
  using namespace std::string_literals;
  // "@" marks where each hostile text goes: labels, titles, member lines,
  // notes, comments and names of every kind.
  const std::string kinds[] = {
      "graph TD\n  A[@] -->|@| B(\"@\")\n  subgraph S [@]\n    C\n  end\n",
      "sequenceDiagram\n  participant A as @\n  A->>B: @\n  Note over A: @\n  loop @\n    B-->>A: @\n  end\n",
      "classDiagram\n  class Box {\n    +@\n    @(x)\n  }\n  Box --> Other : @\n  <<@>> Other\n",
      "stateDiagram-v2\n  state \"@\" as S1\n  S1 --> S2 : @\n  S2 : @\n  state C {\n    [*] --> S3\n  }\n",
      "erDiagram\n  CUSTOMER ||--o{ ORDER : \"@\"\n  CUSTOMER {\n    string name \"@\"\n  }\n",
      "pie title @\n  \"@\" : 1\n  \"b\" : 2\n",
      "gantt\n  title @\n  dateFormat YYYY-MM-DD\n  section @\n  @ :a1, 2024-01-01, 3d\n",
      "gitGraph\n  commit id: \"@\" tag: \"@\"\n  branch b@\n  commit\n",
      "mindmap\n  root((@))\n    @\n",
  };
  // The `s` suffix makes the last literal a `std::string`, so the embedded NUL and "c" after it
  // are kept.
  const std::string hostile[] = {
      "a\uFFFEb\uFFFFc",                       // noncharacters XML forbids
      "a\xff\xfe" "b\xc3",                     // bytes that are not UTF-8, one cut short
      "\xed\xa0\x80\xc0\xaf\xf4\x90\x80\x80",  // a surrogate, an overlong form, past U+10FFFF
      "a\x01\x08\x0b\x0c\x1b" "b\0c"s,         // control characters, NUL
  };
  for (const auto& kind : kinds) {
    for (const auto& text : hostile) {
      std::string source = kind;
      // Searches from the start after each replacement; none of the hostile texts holds '@', so
      // the loop ends.
      for (std::size_t at; (at = source.find('@')) != std::string::npos;) source.replace(at, 1, text);
      std::string svg;
      ASSERT_NO_THROW(svg = render_diagram(source)) << source;
      EXPECT_EQ(testing::xml_error(svg), "") << source;
    }
  }
  // A caller's theme enters the document too.
  Theme odd{.node_fill = "#fff\xff\uFFFE", .font_family = "a\x02\xc3"};
  for (const auto& kind : kinds) EXPECT_EQ(testing::xml_error(render_diagram(kind, odd)), "") << kind;
}

TEST(RenderDiagram, EmptySourceAndDirectiveOnly) {
  // Whitespace-only sources are rejected as `std::invalid_argument`; a source holding only a
  // directive gets past that check and fails later as a `ParseError`.
  for (const char* blank : {"", "   ", "\n\t\n"}) {
    EXPECT_THROW(render_diagram(blank), std::invalid_argument);
    EXPECT_EQ(message_of([&] { render_diagram(blank); }), "Empty diagram source");
  }
  EXPECT_THROW(render_diagram("%%{init: {'theme': 'dark'}}%%\n"), ParseError);
  EXPECT_EQ(message_of([] { render_diagram("%%{init: {'theme': 'dark'}}%%\n"); }), "Empty input");
}

TEST(RenderDiagram, DispatchByTheFirstKeyword) {
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"sequenceDiagram\n A->>B: hi", "<no error>"},
      {"%% a comment\nsequenceDiagram\n A->>B: hi", "<no error>"},
      {"classDiagramX\n", "Line 1: Expected 'classDiagram' declaration, got: 'classDiagramX'"},
      {"erDiagram\n  A {\n  id\n  }", "Invalid attribute: 'id'"},
      {"pie showData\n", "No slices found in pie chart"},
      {"pie\n", "No slices found in pie chart"},
      {"mindmap\n", "No root node found in mindmap"},
      {"gantt\n", "<no error>"},
      {"stateDiagram-v2\n}", "Line 2: Unexpected '}'"},
      {"gitGraph\n", "<no error>"},
      {"pietra\n", "Line 1: Expected 'graph' or 'flowchart' declaration, got: 'pietra'"},
      {"ganttchart\n", "Line 1: Expected 'graph' or 'flowchart' declaration, got: 'ganttchart'"},
      {"Pie\n", "Line 1: Expected 'graph' or 'flowchart' declaration, got: 'Pie'"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of([&] { render_diagram(c.source); }), c.message) << c.source;
}

TEST(RenderDiagram, SequenceFollowsTheThemeWhilePiesKeepTheirColours) {
  std::string dark = "%%{init: {'theme': 'dark'}}%%\n";
  std::string sequence = "sequenceDiagram\n  A->>B: hi\n";
  std::string svg = render_diagram(dark + sequence);
  EXPECT_EQ(testing::xml_error(svg), "");
  EXPECT_NE(svg.find("class=\"seq-participant\""), std::string::npos);
  EXPECT_NE(svg.find("background-color: #1f2020"), std::string::npos);

  std::string pie = "pie title Pets\n  \"Dogs\": 3\n  \"Cats\": 1\n";
  // The dark directive leaves the pie's output identical, byte for byte.
  EXPECT_EQ(render_diagram(dark + pie), render_diagram(pie));
  EXPECT_NE(render_diagram(pie).find(">Dogs: 75.0%</text>"), std::string::npos);
}

TEST(RenderDiagram, ThemePriority) {
  std::string forest_directive = "%%{init: {\"theme\": \"forest\"}}%%\n";
  EXPECT_NE(render_diagram(forest_directive + kFlow).find("#cde498"), std::string::npos);
  // A theme name from the caller beats the directive.
  std::string dark = render_diagram(forest_directive + kFlow, std::string_view("dark"));
  EXPECT_NE(dark.find("background-color: #1f2020"), std::string::npos);
  EXPECT_EQ(dark.find("#cde498"), std::string::npos);
  Theme custom{.node_fill = "#123456"};
  EXPECT_NE(render_diagram(forest_directive + kFlow, custom).find("fill: #123456"), std::string::npos);
  // The directive never reaches the parser, whichever theme wins.
  EXPECT_EQ(render_diagram(forest_directive + kFlow, std::string_view("default")), render_diagram(kFlow));
}

TEST(RenderDiagram, UnknownThemes) {
  std::string sepia = std::string("%%{init: {'theme': 'sepia'}}%%\n") + kFlow;
  EXPECT_EQ(message_of([&] { render_diagram(sepia); }),
            "Unknown theme 'sepia'. Valid themes: dark, default, forest, neutral");
  EXPECT_NO_THROW(render_diagram(sepia, std::string_view("neutral")));
  // Theme names are case-sensitive: "Dark" is rejected.
  EXPECT_THROW(render_diagram(kFlow, std::string_view("Dark")), std::invalid_argument);
}

TEST(ThemeDirective, RecognisedFormsAndWhatIsCut) {
  struct Case {
    const char* source;
    bool found;
    const char* theme;
    const char* cleaned;
  } cases[] = {
      {"%%{init: {'theme': 'dark'}}%%\ngraph TD", true, "dark", "graph TD"},
      {"\n\n  %%{ init : { \"theme\" : 'forest', \"x\": 1 } }%%  \n\ngraph TD", true, "forest", "graph TD"},
      {"graph TD\n\n%%{init: {'theme':'neutral'}}%%\nA", true, "neutral", "graph TD\n\nA"},
      {"%%{init: {'logLevel': 1}}%%\ngraph TD", false, "", "%%{init: {'logLevel': 1}}%%\ngraph TD"},
      {"%%{init: {'theme': 'dark', 'themeVariables': {'x': 'y'}}}%%\ngraph TD", false, "",
       "%%{init: {'theme': 'dark', 'themeVariables': {'x': 'y'}}}%%\ngraph TD"},
      {"%%{init: {'theme': 'dark'}}%% trailing\ngraph TD", false, "",
       "%%{init: {'theme': 'dark'}}%% trailing\ngraph TD"},
      {"%%{Init: {'theme': 'dark'}}%%\ngraph TD", false, "", "%%{Init: {'theme': 'dark'}}%%\ngraph TD"},
      {"%%{init: {'theme': 'dark'}}%%\n%%{init: {'theme': 'forest'}}%%\ngraph TD", true, "dark",
       "%%{init: {'theme': 'forest'}}%%\ngraph TD"},
      // Where one line start fails, the search goes on after what it read.
      {"\n \n\t\n%%{init: {'theme': 'dark'}}%%\ngraph TD", true, "dark", "graph TD"},
      {"%%{init: {'a': 1}\n%%{init: {'theme': 'dark'}}%%\ngraph TD", true, "dark",
       "%%{init: {'a': 1}\n\ngraph TD"},
      {"%%{init: {'theme': 'dark'}}%% x\n%%{init: {'theme': 'forest'}}%%\ngraph TD", true, "forest",
       "%%{init: {'theme': 'dark'}}%% x\n\ngraph TD"},
      {"%%{init: {'theme': 'dark'\n%%{init: {'theme': 'forest'}}%%\ngraph TD", true, "forest", "graph TD"},
      {"%%{init: {\n'theme': 'dark'\n}}%%\ngraph TD", true, "dark", "graph TD"},
  };
  for (const auto& c : cases) {
    auto directive = extract_theme_directive(c.source);
    EXPECT_EQ(directive.found, c.found) << c.source;
    EXPECT_EQ(directive.theme_name, c.theme) << c.source;
    EXPECT_EQ(directive.cleaned, c.cleaned) << c.source;
  }
}

TEST(RenderToFile, WritesSvgAndRefusesAMissingFolder) {
  // The process id keeps the folder apart from other runs' folders.
  auto dir = std::filesystem::temp_directory_path() / ("skedra-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto target = dir / "out.svg";
  render_to_file(kFlow, target.string());
  std::ifstream in(target);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, render_diagram(kFlow));
  auto missing = dir / "nope" / "out.svg";
  // The error names the missing parent folder, not the target file.
  EXPECT_EQ(message_of([&] { render_to_file(kFlow, missing.string()); }),
            "Parent directory does not exist: " + (dir / "nope").string());
  std::filesystem::remove_all(dir);
}

TEST(RenderToPng, NeedsAnInstalledRasteriser) {
  // An empty function uninstalls the rasteriser; without one, `render_to_png` throws
  // `std::runtime_error`.
  install_svg_rasterizer({});
  EXPECT_FALSE(has_svg_rasterizer());
  EXPECT_THROW(render_to_png(kFlow), std::runtime_error);
  // The fake returns "PNG:" plus the SVG's length, showing that it receives exactly what
  // `render_diagram` produces.
  install_svg_rasterizer([](std::string_view svg) { return "PNG:" + std::to_string(svg.size()); });
  EXPECT_EQ(render_to_png(kFlow), "PNG:" + std::to_string(render_diagram(kFlow).size()));
  // The hook is global, so it is cleared again for the tests that follow.
  install_svg_rasterizer({});
}

TEST(RenderDiagram, ColourFunctionsInStylesReachTheDrawingWhole) {
  struct Case {
    std::string statement;
    std::string expected;  // as the document holds it
  };
  const std::vector<Case> cases = {
      {"style A fill:rgba(255,0,0,0.5),stroke:#333", "style=\"fill:rgba(255,0,0,0.5);stroke:#333\""},
      {"style A fill:hsla(120, 100%, 25%, 0.4)", "style=\"fill:hsla(120, 100%, 25%, 0.4)\""},
      {"style A fill:rgb( 10 , 20 , 30 ),color:hsl(0,0%,100%)",
       "style=\"fill:rgb( 10 , 20 , 30 );color:hsl(0,0%,100%)\""},
      {"classDef warm fill:hsla(30,90%,60%,0.5),stroke:rgb(1,2,3)\nclass A warm",
       ".warm rect, .warm polygon, .warm circle, .warm > path, .warm line { "
       "fill:hsla(30,90%,60%,0.5);stroke:rgb(1,2,3); }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    std::string svg = render_diagram("flowchart LR\nA --> B\n" + c.statement + "\n");
    testing::XmlContent xml = testing::read_xml(svg);
    ASSERT_EQ(xml.error, "");
    std::string text;
    for (const auto& t : xml.texts) text += t + "\n";
    std::string attributes;
    // Attribute values are wrapped as `style="..."` so one expected string can match either a
    // style sheet text or an inline style attribute.
    for (const auto& v : xml.attribute_values) attributes += "style=\"" + v + "\"\n";
    EXPECT_NE((text + attributes).find(c.expected), std::string::npos) << svg;
  }
}

}  // namespace
}  // namespace skedra
