/*
 * Checks parse_state_diagram on header and nesting failures, the states [*] becomes (start, end,
 * fork, join), transition splitting, declarations and notes, and composite order. parse supplies
 * the stateDiagram-v2 header. ids, pairs and child read states and transitions back as strings, so
 * each test compares whole lists. One test reads transition_search_steps before and after a parse
 * to bound the cost of the transition search.
 */
#include "skedra/parser/state_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skedra {
namespace {

std::string error_of(const std::string& text) {
  try {
    parse_state_diagram(text);
  } catch (const ParseError& error) {
    return error.what();
  }
  return "<no error>";
}

StateDiagram parse(const std::string& body) { return parse_state_diagram("stateDiagram-v2\n" + body); }

std::vector<std::string> ids(const std::vector<State>& states) {
  std::vector<std::string> out;
  for (const auto& state : states) out.push_back(state.id);
  return out;
}

// The label is added only when non-empty, so a target holding a colon and a real label print
// alike.
std::vector<std::string> pairs(const StateDiagram& diagram) {
  std::vector<std::string> out;
  for (const auto& t : diagram.transitions) {
    out.push_back(t.source + ">" + t.target + (t.label.empty() ? "" : ":" + t.label));
  }
  return out;
}

// Finds a direct child by id, throwing std::runtime_error when there is none, so a missing child
// fails the test with its id.
const State& child(const State& parent, const std::string& id) {
  for (const auto& state : parent.children) {
    if (state.id == id) return state;
  }
  throw std::runtime_error("no child " + id);
}

TEST(StateParser, Failures) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "Empty input"},
      {"%% only\n\n  %% comments\n", "Empty input"},
      {"stateDiagram", "<no error>"},
      {"statediagram-V2   \n", "<no error>"},
      {"\nstateDiagram-v3\n", "Line 2: Expected 'stateDiagram' or 'stateDiagram-v2' declaration, got: 'stateDiagram-v3'"},
      {"stateDiagram LR", "Line 1: Expected 'stateDiagram' or 'stateDiagram-v2' declaration, got: 'stateDiagram LR'"},
      {"stateDiagram\nA --> B\n\n}\n", "Line 4: Unexpected '}'"},
      {"stateDiagram\nstate C {\nstate D {\nA --> B\n}\n", "Unclosed composite state 'C'"},
      {"stateDiagram\nstate C {\nstate D {\nA --> B\n", "Unclosed composite state 'D'"},
      {"stateDiagram\nstate C {\n}\n}", "Line 4: Unexpected '}'"},
  };
  // The header matches in any letter case with trailing blanks, but any other word after it is
  // rejected, and line numbers count blank lines. When composites stay open at the end, the
  // innermost open one is named: C once D is closed, D otherwise.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
  std::string deep = "stateDiagram\n";
  for (std::size_t i = 0; i <= kMaxCompositeDepth; ++i) deep += "state S" + std::to_string(i) + " {\n";
  EXPECT_EQ(error_of(deep), "Line 502: Composite states nest deeper than 500 levels");
}

TEST(StateParser, TopLevelStartAndEndAreShared) {
  StateDiagram diagram = parse("[*] --> A\nA --> B\nB --> [*]\n[*] --> B\nA --> [*]\n");
  // Every top-level [*] maps to one shared start and one shared end, each listed where first used.
  // The start's label is empty.
  EXPECT_EQ(ids(diagram.states), (std::vector<std::string>{"__start_0", "A", "B", "__end_0"}));
  EXPECT_EQ(diagram.states[0].state_type, StateType::START);
  EXPECT_EQ(diagram.states[0].label, "");
  EXPECT_EQ(diagram.states[3].state_type, StateType::END);
  EXPECT_EQ(pairs(diagram), (std::vector<std::string>{"__start_0>A", "A>B", "B>__end_0",
                                                      "__start_0>B", "A>__end_0"}));
}

TEST(StateParser, ParallelStartsAndEndsBecomeBars) {
  StateDiagram diagram = parse(
      "state C {\n[*] --> A\n[*] --> B\nA --> [*]\nB --> [*]\n}\n"
      "state D {\n[*] --> X\nX --> [*]\n}\nC --> D\n");
  ASSERT_EQ(diagram.states.size(), 2u);
  const State& c = diagram.states[0];
  // Two starts in C become one fork bar and two ends one join bar, both placed after the real
  // children. D, with one of each, gets ordinary start and end states.
  EXPECT_EQ(ids(c.children), (std::vector<std::string>{"A", "B", "__fork_C", "__join_C"}));
  EXPECT_EQ(child(c, "__fork_C").state_type, StateType::FORK);
  EXPECT_EQ(child(c, "__join_C").state_type, StateType::JOIN);
  // The counters run over the whole text.
  EXPECT_EQ(ids(diagram.states[1].children),
            (std::vector<std::string>{"__start_D_2", "X", "__end_D_2"}));
  // Transitions from every nesting level are collected in one flat list in text order, so C>D
  // comes last.
  EXPECT_EQ(pairs(diagram),
            (std::vector<std::string>{"__fork_C>A", "__fork_C>B", "A>__join_C", "B>__join_C",
                                      "__start_D_2>X", "X>__end_D_2", "C>D"}));
}

TEST(StateParser, TransitionForms) {
  struct Case {
    const char* line;
    const char* parsed;  // empty: no transition
  } cases[] = {
      {"A --> B : go", "A>B:go"},
      {"A --> B: go", "A>B:go"},
      {"A-->B", "A>B"},
      {"A --> B:go", "A>B:go"},
      {"A --> B :", ""},
      {"A --> B : x --> y", "A>B:x --> y"},
      {"A --> B : 3.14159 & <b>", "A>B:3.14159 & <b>"},
      {"A -> B", ""},
      // Without blanks the source is as long as it can be.
      {"S-->S-->S", "S-->S>S"},
      {"S-->S-->S y", ""},
      {"S-->S-->S:go", "S-->S>S:go"},
      {"S-->S-->S : go", "S-->S>S:go"},
      {"S-->S-->S :", ""},
      {"A-->B:x-->C", "A-->B:x>C"},
      {"A --> B-->C", "A>B-->C"},
      {"A-->  B-->C : x : y", "A>B-->C:x : y"},
      {"A--->B", "A->B"},
  };
  // With blanks around an arrow, the first such arrow splits and the rest stays in the target.
  // Without blanks, the last arrow splits and the source keeps the rest, so "A--->B" gives source
  // "A-" and target "B". Any of these means no transition: a colon with nothing after it, a
  // one-dash arrow, or a word after the target such as "S y".
  for (const auto& c : cases) {
    StateDiagram diagram = parse(c.line);
    // Only the first transition is compared, and a line that yields none leaves the list empty.
    std::string got = diagram.transitions.empty() ? "" : pairs(diagram).front();
    EXPECT_EQ(got, c.parsed) << c.line;
  }
  StateDiagram colon_target = parse("A --> B:go");
  ASSERT_EQ(colon_target.transitions.size(), 1u);
  // pairs prints "A>B:go" for both readings. This checks that a colon with no blank before it
  // stays in the target and leaves the label empty.
  EXPECT_EQ(colon_target.transitions[0].target, "B:go");
  EXPECT_EQ(colon_target.transitions[0].label, "");
}

TEST(StateParser, ArrowRunsCostStepsLinearInTheirLength) {
  auto steps_for = [](const std::string& line) {
    std::size_t before = transition_search_steps();
    parse(line);
    return transition_search_steps() - before;
  };
  auto run = [](const char* arrow, int count, const char* tail) {
    std::string line = "S";
    for (int i = 0; i < count; ++i) line += std::string(arrow) + "S";
    return line + tail;
  };
  // Lines that are no transition after all make the search try every arrow.
  for (const char* arrow : {"-->", "--->"}) {
    for (const char* tail : {" y", " :", ":"}) {
      std::size_t short_run = steps_for(run(arrow, 1000, tail));
      // Four times the arrows must cost under five times the steps. Linear growth gives about 4x;
      // a quadratic search would give about 16x.
      EXPECT_LT(steps_for(run(arrow, 4000, tail)), 5 * short_run) << arrow << tail;
    }
  }
}

TEST(StateParser, DeclarationsLabelsAndNotes) {
  StateDiagram diagram = parse(
      "state \"Waiting for input\" as W\n"
      "state \"Busy\" as B {\n}\n"
      "state X\n"
      "state Y<<choice>>\n"
      "state Z <<choice>>\n"
      "state F <<fork>>\n"
      "W : first\n"
      "W : second\n"
      "note left of W : wait here\n"
      "note right of Z: decide\n"
      "note right of Q\n"
      "Hint: wait\n"
      "end note\n"
      "note: nothing\n"
      "Note : nothing\n"
      "note\n"
      "direction LR\n"
      "--\n"
      "classDef bad fill:#f00\n"
      "class W bad\n"
      "style W fill:#f00\n");
  // A bare "state X" and "Y<<choice>>" with no blank add no state, nor do direction, --, classDef,
  // class and style. The multi-line note is not kept as a note, and its body line "Hint: wait"
  // becomes state Hint.
  EXPECT_EQ(ids(diagram.states), (std::vector<std::string>{"W", "B", "Z", "F", "Hint", "note"}));
  // The second description of W replaces the first.
  EXPECT_EQ(diagram.states[0].label, "second");
  EXPECT_EQ(diagram.states[1].label, "Busy");
  EXPECT_TRUE(diagram.states[1].children.empty());
  EXPECT_EQ(diagram.states[2].state_type, StateType::CHOICE);
  // A choice state's label defaults to its id.
  EXPECT_EQ(diagram.states[2].label, "Z");
  EXPECT_EQ(diagram.states[3].state_type, StateType::FORK);
  EXPECT_EQ(diagram.states[4].label, "wait");
  // Only notes with inline text after a colon are kept, as state, text and side.
  EXPECT_EQ(diagram.notes, (std::vector<StateNote>{{"W", "wait here", "left"}, {"Z", "decide", "right"}}));
}

TEST(StateParser, CompositesKeepTheirPlaceAndNest) {
  StateDiagram diagram = parse(
      "X --> C\n"
      "state \"Outer\" as C {\n"
      "  state Q {\n    [*] --> R\n    R --> [*]\n  }\n"
      "  Q --> S\n"
      "  note right of S : inner\n"
      "}\n"
      "Y\n");
  // C keeps the place where "X --> C" first named it, though its block comes later. Start and end
  // ids inside Q carry Q's id.
  EXPECT_EQ(ids(diagram.states), (std::vector<std::string>{"X", "C", "Y"}));
  const State& c = diagram.states[1];
  EXPECT_EQ(c.label, "Outer");
  EXPECT_EQ(ids(c.children), (std::vector<std::string>{"Q", "S"}));
  EXPECT_EQ(ids(child(c, "Q").children),
            (std::vector<std::string>{"__start_Q_0", "R", "__end_Q_0"}));
  EXPECT_EQ(pairs(diagram), (std::vector<std::string>{"X>C", "__start_Q_0>R", "R>__end_Q_0", "Q>S"}));
  ASSERT_EQ(diagram.notes.size(), 1u);
  // A note inside a composite goes into the one diagram-wide list.
  EXPECT_EQ(diagram.notes[0].state_id, "S");
}

TEST(StateParser, PseudoStateDeclarationReplacesAnEntryInPlace) {
  StateDiagram diagram = parse("A --> B\nB : described\nstate B <<join>>\n");
  // Declaring B as <<join>> after use keeps B's position but resets it: its label returns to the
  // id, its type becomes JOIN, it has no children and the earlier description is gone.
  EXPECT_EQ(ids(diagram.states), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(diagram.states[1], (State{"B", "B", StateType::JOIN, {}}));
}

}  // namespace
}  // namespace skedra
