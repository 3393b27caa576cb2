/*
 * Checks parse_sequence on statement forms, arrow tokens, block nesting and failures. Each case
 * puts the header line before a body, then compares results through two renderers. participants
 * gives id=label in order, and describe gives each item as sender>receiver:text, a note, or a
 * fragment whose items recurse inside braces. One string therefore shows where every message ended
 * up. error_of returns the ParseError text or "<no error>".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skedra/parser/sequence_parser.h"

namespace skedra {
namespace {

std::string error_of(const std::string& text) {
  try {
    parse_sequence(text);
  } catch (const ParseError& error) {
    return error.what();
  }
  return "<no error>";
}

// Items in a compact text form: "A->B:text", "note over A,B:text",
// "alt[ok]{...}", nesting shown by braces.
std::string describe(const std::vector<SequenceItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += " ";
    // Message and Note are tried with get_if, and anything else is read with std::get as a
    // Fragment, which throws std::bad_variant_access if it is not one.
    if (const auto* m = std::get_if<Message>(&item.value)) {
      out += m->sender + ">" + m->receiver + ":" + m->text;
      // "+" marks an activation and "-" a deactivation, in that order, so a message with both ends
      // in "+-".
      if (m->activate) out += "+";
      if (m->deactivate) out += "-";
    } else if (const auto* n = std::get_if<Note>(&item.value)) {
      out += "note " + std::string(to_string(n->position)) + " ";
      for (std::size_t i = 0; i < n->participants.size(); ++i) {
        out += (i ? "," : "") + n->participants[i];
      }
      out += ":" + n->text;
    } else {
      const auto& f = std::get<Fragment>(item.value);
      out += std::string(to_string(f.frag_type)) + "[" + f.label + "]{" + describe(f.items) + "}";
    }
  }
  return out;
}

std::string participants(const SequenceDiagram& d) {
  std::string out;
  for (const auto& p : d.participants) {
    if (!out.empty()) out += " ";
    out += p.id + "=" + p.label + (p.is_actor ? "(actor)" : "");
  }
  return out;
}

TEST(SequenceParser, HeaderIsRequired) {
  EXPECT_EQ(error_of("graph TD\nA-->B"), "Expected 'sequenceDiagram' header");
  EXPECT_EQ(error_of(""), "Expected 'sequenceDiagram' header");
  EXPECT_EQ(error_of("%% only a comment\n"), "Expected 'sequenceDiagram' header");
  // The header is matched without regard to letter case, even with text after it, once leading
  // blank and comment lines are skipped. Input with no header, even empty input, gets the header
  // error rather than an empty-input one.
  SequenceDiagram empty = parse_sequence("\n  %% comment\n  SEQUENCEDIAGRAM anything\n");
  EXPECT_TRUE(empty.participants.empty());
  EXPECT_TRUE(empty.items.empty());
}

TEST(SequenceParser, StatementForms) {
  struct Case {
    const char* body;
    const char* participants;
    const char* items;
  } cases[] = {
      {"participant A as Alice Smith", "A=Alice Smith", ""},
      {"participant D as", "", ""},
      {"Participant C", "", ""},
      {"actor U\nparticipant S as Server", "U=U(actor) S=Server", ""},
      {"A->>B: hi\nparticipant B as Bob", "A=A B=Bob", "A>B:hi"},
      {"A->>B", "A=A B=B", "A>B:"},
      {"A->>A", "A=A", "A>A:"},
      {"Alice->>+John: Hello\nJohn-->>-Alice: Great!", "Alice=Alice John=John",
       "Alice>John:Hello+ John>Alice:Great!-"},
      {"A->>+-B: both", "A=A B=B", "A>B:both+-"},
      {"activate A\ndeactivate A", "A=A", "A>A:+ A>A:-"},
      {"Activate A", "", ""},
      {"note over A: x", "A=A", "note over A:x"},
      {"Note over A,B: both", "A=A B=B", "note over A,B:both"},
      {"Note over A,B,C: x", "", ""},
      {"NOTE  Right   OF A , B :  x ", "A=A B=B", "note right A,B:x"},
      {"Note left of A:", "", ""},
      {"A->>B: hi %% not a comment", "A=A B=B", "A>B:hi %% not a comment"},
      {"Alternative->>Bob: hi", "Alternative=Alternative Bob=Bob", "Alternative>Bob:hi"},
      {"\xc3\x89mile->>Bob: hi", "", ""},
      {"_x1\xc3\xa9->>B\xc3\xa9: accents inside", "_x1\xc3\xa9=_x1\xc3\xa9 B\xc3\xa9=B\xc3\xa9",
       "_x1\xc3\xa9>B\xc3\xa9:accents inside"},
      {"autonumber\ntitle T\nrect rgb(0,0,0)\nA->>B: in\nend\nA->>B: after", "A=A B=B",
       "A>B:in A>B:after"},
      {"A->>B: text: with colon", "A=A B=B", "A>B:text: with colon"},
  };
  // Unrecognised lines are dropped without error: participant must be lowercase, "as" needs a
  // label, and notes need one or two participants and non-empty text. Participants keep
  // first-mention order, and a later participant line only relabels, as with B. activate and
  // deactivate become self-messages flagged + and -. Text runs from the first colon to the end, %%
  // included. A sender whose first byte is outside ASCII is dropped, but such bytes after an ASCII
  // first character are kept.
  for (const auto& c : cases) {
    SequenceDiagram d = parse_sequence(std::string("sequenceDiagram\n") + c.body);
    EXPECT_EQ(participants(d), c.participants) << c.body;
    EXPECT_EQ(describe(d.items), c.items) << c.body;
  }
}

TEST(SequenceParser, EachArrowTokenGivesItsType) {
  struct Case {
    const char* arrow;
    MessageType type;
  } cases[] = {
      {"->>", MessageType::SOLID_ARROW},  {"-->>", MessageType::DASHED_ARROW},
      {"->", MessageType::SOLID_OPEN},    {"-->", MessageType::DASHED_OPEN},
      {"-x", MessageType::SOLID_CROSS},   {"--x", MessageType::DASHED_CROSS},
      {"-)", MessageType::ASYNC},         {"--)", MessageType::DASHED_ASYNC},
  };
  for (const auto& c : cases) {
    for (const char* spacing : {"", " "}) {
      // Each arrow is tried tight and with a blank on each side. The receiver must come out as B
      // both ways, so no arrow character may stay in a name.
      std::string line = std::string("A") + spacing + c.arrow + spacing + "B: m";
      SequenceDiagram d = parse_sequence("sequenceDiagram\n" + line);
      ASSERT_EQ(d.items.size(), 1u) << line;
      const auto& m = std::get<Message>(d.items[0].value);
      EXPECT_EQ(m.msg_type, c.type) << line;
      EXPECT_EQ(m.receiver, "B") << line;
    }
  }
}

TEST(SequenceParser, FragmentsNestAndAltSectionsFollowEachOther) {
  struct Case {
    const char* body;
    const char* items;
  } cases[] = {
      {"alt ok\nA->>B: 1\nelse fail\nA->>B: 2\nend", "alt[ok]{A>B:1} else[fail]{A>B:2}"},
      {"alt\nA->>B: 1\nElse\nA->>B: 2\nELSE x\nEND\nA->>B: 3", "alt[]{A>B:1} else[]{A>B:2} else[x]{} A>B:3"},
      {"loop every minute\nalt ok\nA->>B: 1\nelse\nA->>B: 2\nend\nend\nA->>B: out",
       "loop[every minute]{alt[ok]{A>B:1} else[]{A>B:2}} A>B:out"},
      // An else inside a loop ends the loop too, and the alt around takes it.
      {"alt a\nloop l\nA->>B: 1\nelse b\nA->>B: 2\nend", "alt[a]{loop[l]{A>B:1}} else[b]{A>B:2}"},
      // After the alt's end an else belongs to nothing: the diagram ends.
      {"alt a\nA->>B: 1\nend\nelse\nA->>B: lost", "alt[a]{A>B:1}"},
      {"opt maybe\nA->>B: 1", "opt[maybe]{A>B:1}"},
      {"A->>B: 1\nend\nA->>B: lost", "A>B:1"},
      {"par p\nA->>B: 1\nand\nA->>B: 2\nend\nA->>B: 3", "A>B:1 A>B:2 A>B:3"},
      {"loop x\npar p\nA->>B: 1\nend\nA->>B: 2\nend", "loop[x]{A>B:1 A>B:2}"},
  };
  for (const auto& c : cases) {
    SequenceDiagram d = parse_sequence(std::string("sequenceDiagram\n") + c.body);
    // else closes the open alt section and starts a sibling fragment, so alt and else sections
    // appear side by side. par and its and leave no fragment: their messages join the enclosing
    // list. An opt left open at the end is still kept. A stray end at top level ends the diagram,
    // dropping what follows.
    EXPECT_EQ(describe(d.items), c.items) << c.body;
  }
}

TEST(SequenceParser, UndrawnBlocksCloseOnlyThemselves) {
  // rect, par, critical, break and box get no frame, but each owns its
  // "end": what is inside and after it stays in the diagram, in place.
  struct Case {
    const char* body;
    const char* items;
  } cases[] = {
      {"rect rgb(0, 0, 255)\nA->>B: in\nend\nA->>B: after", "A>B:in A>B:after"},
      {"critical connect\nA->>B: 1\noption timeout\nA->>B: 2\nend\nA->>B: 3", "A>B:1 A>B:2 A>B:3"},
      {"break when full\nA->>B: 1\nend\nA->>B: 2", "A>B:1 A>B:2"},
      {"box Aqua Group\nparticipant A\nparticipant B\nend\nA->>B: 1", "A>B:1"},
      {"PAR\nA->>B: 1\nAND\nA->>B: 2\nEND\nA->>B: 3", "A>B:1 A>B:2 A>B:3"},
      {"rect a\nrect b\nA->>B: 1\nend\nA->>B: 2\nend\nA->>B: 3", "A>B:1 A>B:2 A>B:3"},
      {"loop l\nrect r\nA->>B: 1\nend\nend\nA->>B: 2", "loop[l]{A>B:1} A>B:2"},
      {"rect r\nloop l\nA->>B: 1\nend\nA->>B: 2\nend\nA->>B: 3", "loop[l]{A>B:1} A>B:2 A>B:3"},
      {"alt a\nrect r\nA->>B: 1\nelse b\nA->>B: 2\nend\nA->>B: 3", "alt[a]{A>B:1} else[b]{A>B:2} A>B:3"},
      {"alt a\npar p\nA->>B: 1\nend\nelse b\nA->>B: 2\nend", "alt[a]{A>B:1} else[b]{A>B:2}"},
      // Unclosed at the end of the text; a stray end still ends the diagram.
      {"rect r\nA->>B: 1", "A>B:1"},
      {"rect r\nA->>B: 1\nend\nend\nA->>B: lost", "A>B:1"},
      // Only the whole word opens a block.
      {"rectangle->>B: 1\nrect->>B: 2\nparticipant P\nP->>B: 3", "rectangle>B:1 rect>B:2 P>B:3"},
  };
  for (const auto& c : cases) {
    SequenceDiagram d = parse_sequence(std::string("sequenceDiagram\n") + c.body);
    // An else also closes any undrawn block between it and its alt, as with rect r, whereas an end
    // inside alt closes only the par. Keywords match in any letter case (PAR, AND, END).
    EXPECT_EQ(describe(d.items), c.items) << c.body;
  }
  std::string deep = "sequenceDiagram\n";
  for (int i = 0; i < 100000; ++i) deep += "rect\n";
  EXPECT_EQ(error_of(deep), "Line " + std::to_string(kMaxSequenceBlockDepth + 2) +
                                ": Blocks nested deeper than 500 levels");
}

TEST(SequenceParser, KeywordNamedSendersSendTheirMessages) {
  // A block keyword in any letter case followed by a blank and an arrow is a
  // participant's name, not a block whose label is the rest of the line.
  struct Case {
    const char* body;
    const char* items;
  } cases[] = {
      {"Box ->> Api: hi\nApi-->>Box: ok", "Box>Api:hi Api>Box:ok"},
      {"Par ->> B: 1\nB ->> Par: 2", "Par>B:1 B>Par:2"},
      {"Rect -x B: gone", "Rect>B:gone"},
      {"critical -) B: async\nbreak --> B", "critical>B:async break>B:"},
      {"loop ->> B: 1\nA->>B: 2", "loop>B:1 A>B:2"},
      {"ALT -->>+ B: call\nOpt ->> B: x", "ALT>B:call+ Opt>B:x"},
      {"alt a\nA->>B: 1\nelse ->> B: from else\nend\nA->>B: 3", "alt[a]{A>B:1 else>B:from else} A>B:3"},
      // A keyword followed by a label that holds an arrow still opens its block.
      {"loop until A->>B works\nA->>B: 1\nend\nA->>B: 2", "loop[until A->>B works]{A>B:1} A>B:2"},
      {"rect rgb(0,0,0)\nA->>B: 1\nend\nBox ->> B: 2", "A>B:1 Box>B:2"},
  };
  for (const auto& c : cases) {
    SequenceDiagram d = parse_sequence(std::string("sequenceDiagram\n") + c.body);
    // A keyword becomes a sender only when its blank is followed directly by an arrow, so an arrow
    // later in a loop label still opens the loop. Inside alt, "else ->> B" is a message from a
    // participant named else and does not split the section.
    EXPECT_EQ(describe(d.items), c.items) << c.body;
  }
}

TEST(SequenceParser, NestingDepthIsCappedWithALineNumber) {
  auto nested = [](int depth) {
    std::string text = "sequenceDiagram\n";
    for (int i = 0; i < depth; ++i) text += "loop\n";
    text += "A->>B: deep\n";
    return text;
  };
  // Exactly kMaxSequenceBlockDepth loops are accepted. Following the first item of each fragment
  // that many times must reach the single message.
  SequenceDiagram ok = parse_sequence(nested(kMaxSequenceBlockDepth));
  const std::vector<SequenceItem>* items = &ok.items;
  for (int i = 0; i < kMaxSequenceBlockDepth; ++i) {
    ASSERT_EQ(items->size(), 1u);
    items = &std::get<Fragment>(items->front().value).items;
  }
  EXPECT_EQ(describe(*items), "A>B:deep");

  // 100,000 open blocks would overflow the stack without the cap.
  EXPECT_EQ(error_of(nested(100000)), "Line " + std::to_string(kMaxSequenceBlockDepth + 2) +
                                          ": Blocks nested deeper than 500 levels");
}

}  // namespace
}  // namespace skedra
