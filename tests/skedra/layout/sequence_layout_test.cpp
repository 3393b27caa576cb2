#include <gtest/gtest.h>

#include <string>

#include "skedra/layout/sequence_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/sequence_parser.h"

namespace skedra {
namespace {

SequenceLayout lay(const std::string& body) {
  TextMeasurer measurer;
  return layout_sequence(parse_sequence("sequenceDiagram\n" + body), measurer.measure_fn());
}

TEST(SequenceLayout, EmptyDiagram) {
  SequenceLayout l = lay("");
  EXPECT_DOUBLE_EQ(l.width, 200.0);
  EXPECT_DOUBLE_EQ(l.height, 100.0);
  EXPECT_DOUBLE_EQ(l.lifeline_bottom, 90.0);
  EXPECT_DOUBLE_EQ(l.origin_x, 0.0);
}

TEST(SequenceLayout, OneMessageBetweenTwoParticipants) {
  SequenceLayout l = lay("A->>B: hi");
  ASSERT_EQ(l.participants.size(), 2u);
  EXPECT_DOUBLE_EQ(l.participants[0].cx, 70.0);
  EXPECT_DOUBLE_EQ(l.participants[1].cx, 220.0);
  for (const auto& p : l.participants) {
    EXPECT_DOUBLE_EQ(p.box_w, 100.0);
    EXPECT_DOUBLE_EQ(p.box_h, 40.0);
    EXPECT_DOUBLE_EQ(p.box_y, 20.0);
  }
  ASSERT_EQ(l.messages.size(), 1u);
  EXPECT_DOUBLE_EQ(l.messages[0].y, 100.0);
  EXPECT_DOUBLE_EQ(l.messages[0].sender_x, 70.0);
  EXPECT_DOUBLE_EQ(l.messages[0].receiver_x, 220.0);
  EXPECT_EQ(l.messages[0].msg_type, "solid_arrow");
  EXPECT_DOUBLE_EQ(l.lifeline_bottom, 130.0);
  EXPECT_DOUBLE_EQ(l.width, 290.0);
  EXPECT_DOUBLE_EQ(l.height, 140.0);
}

TEST(SequenceLayout, WideLabelsAndNotesWidenGaps) {
  TextMeasurer measurer;
  std::string label(30, 'a');  // 30 x 8.4 = 252 px at 14
  double required = measurer.measure(label, 14.0).width + 30.0;

  SequenceLayout neighbours = lay("A->>B: " + label);
  EXPECT_DOUBLE_EQ(neighbours.participants[1].cx - neighbours.participants[0].cx, required);

  SequenceLayout spread = lay("participant A\nparticipant B\nparticipant C\nA->>C: " + label);
  EXPECT_DOUBLE_EQ(spread.participants[1].cx - spread.participants[0].cx, 150.0);  // 141 < 150
  std::string longer(50, 'a');
  spread = lay("participant A\nparticipant B\nparticipant C\nA->>C: " + longer);
  double share = (measurer.measure(longer, 14.0).width + 30.0) / 2;
  EXPECT_DOUBLE_EQ(spread.participants[1].cx - spread.participants[0].cx, share);
  EXPECT_DOUBLE_EQ(spread.participants[2].cx - spread.participants[1].cx, share);

  // A note over B widens both of B's gaps to half its width + 15.
  SequenceLayout noted = lay("participant A\nparticipant B\nparticipant C\nNote over B: " + longer);
  double half = (measurer.measure(longer, 14.0).width + 10.0) / 2 + 15.0;
  EXPECT_DOUBLE_EQ(noted.participants[1].cx - noted.participants[0].cx, half);
  EXPECT_DOUBLE_EQ(noted.participants[2].cx - noted.participants[1].cx, half);
}

TEST(SequenceLayout, ParticipantBoxesNeverOverlap) {
  std::string wide(40, 'W');  // far wider than the default gap
  SequenceLayout l = lay("participant A as " + wide + "\nparticipant B as " + wide + "\nparticipant C");
  for (std::size_t i = 1; i < l.participants.size(); ++i) {
    const auto& left = l.participants[i - 1];
    const auto& right = l.participants[i];
    EXPECT_GE(right.box_x, left.box_x + left.box_w + 20.0) << i;
  }
  // Narrow boxes keep the default gap.
  EXPECT_DOUBLE_EQ(lay("A->>B: x").participants[1].cx, 220.0);
}

TEST(SequenceLayout, ActorsMoveTheTimelineDown) {
  SequenceLayout l = lay("actor A\nparticipant B\nA->>B: hi");
  EXPECT_DOUBLE_EQ(l.participants[0].box_h, 60.0);
  EXPECT_DOUBLE_EQ(l.participants[1].box_h, 40.0);
  EXPECT_DOUBLE_EQ(l.messages[0].y, 120.0);
}

TEST(SequenceLayout, Activations) {
  SequenceLayout l = lay("Alice->>+John: Hello\nJohn-->>-Alice: Great!");
  ASSERT_EQ(l.activations.size(), 1u);
  EXPECT_DOUBLE_EQ(l.activations[0].y_start, 100.0);
  EXPECT_DOUBLE_EQ(l.activations[0].y_end, 140.0);
  EXPECT_DOUBLE_EQ(l.messages[0].receiver_x, 215.0);
  EXPECT_DOUBLE_EQ(l.messages[1].sender_x, 215.0);
  EXPECT_DOUBLE_EQ(l.messages[1].receiver_x, 70.0);

  // activate before a message, deactivate after it: up to the next slot.
  l = lay("activate A\nA->>B: m\ndeactivate A");
  ASSERT_EQ(l.activations.size(), 1u);
  EXPECT_DOUBLE_EQ(l.activations[0].y_start, 100.0);
  EXPECT_DOUBLE_EQ(l.activations[0].y_end, 140.0);
  EXPECT_DOUBLE_EQ(l.messages[0].sender_x, 75.0);

  // Nested bars close inner first; one never closed ends 20 below the content.
  l = lay("activate A\nA->>B: 1\nactivate A\nA->>B: 2\ndeactivate A\nA->>B: 3");
  ASSERT_EQ(l.activations.size(), 2u);
  EXPECT_EQ(l.activations[0].offset, 1);
  EXPECT_DOUBLE_EQ(l.activations[0].y_start, 140.0);
  EXPECT_DOUBLE_EQ(l.activations[0].y_end, 180.0);
  EXPECT_EQ(l.activations[1].offset, 0);
  EXPECT_DOUBLE_EQ(l.activations[1].y_start, 100.0);
  EXPECT_DOUBLE_EQ(l.activations[1].y_end, 200.0);  // content bottom 180 + 20
  EXPECT_DOUBLE_EQ(l.lifeline_bottom, 210.0);

  // A deactivation without an open bar changes nothing.
  EXPECT_TRUE(lay("deactivate A\nA->>B: m").activations.empty());
}

TEST(SequenceLayout, Notes) {
  // Left of the first participant: the drawing extends to the left.
  SequenceLayout left = lay("participant A\nNote left of A: x");
  ASSERT_EQ(left.notes.size(), 1u);
  EXPECT_DOUBLE_EQ(left.notes[0].x, 70.0 - 120.0 - 10.0);
  EXPECT_DOUBLE_EQ(left.origin_x, -60.0);
  EXPECT_DOUBLE_EQ(left.width, 140.0 + 60.0);

  SequenceLayout right = lay("participant A\nNote right of A: x\nA->>A: after");
  EXPECT_DOUBLE_EQ(right.notes[0].x, 80.0);
  EXPECT_DOUBLE_EQ(right.notes[0].height, 30.0);
  EXPECT_DOUBLE_EQ(right.messages[0].y, 100.0 + 30.0 + 34.0);

  // Over two participants: at least as wide as their distance + 20.
  SequenceLayout over = lay("participant A\nparticipant B\nparticipant C\nNote over A,C: x");
  EXPECT_DOUBLE_EQ(over.notes[0].width, 320.0);
  EXPECT_DOUBLE_EQ(over.notes[0].x, 220.0 - 160.0);

  // Multi-line: the height counts the lines at 1.4 x 14.
  SequenceLayout tall = lay("participant A\nNote over A: one<br/>two<br/>three");
  EXPECT_DOUBLE_EQ(tall.notes[0].height, 3 * 19.6 + 10.0);
}

TEST(SequenceLayout, FragmentsSpanAllParticipantsAndStack) {
  SequenceLayout l = lay("A->>B: 0\nalt ok\nA->>B: 1\nelse no\nloop\nA->>B: 2\nend\nend\nA->>B: 3");
  ASSERT_EQ(l.fragments.size(), 3u);
  // Closing order: alt, then the loop inside else, then else.
  EXPECT_EQ(l.fragments[0].frag_type, "alt");
  EXPECT_EQ(l.fragments[1].frag_type, "loop");
  EXPECT_EQ(l.fragments[2].frag_type, "else");
  const auto& alt = l.fragments[0];
  EXPECT_DOUBLE_EQ(alt.x, 70.0 - 60.0);
  EXPECT_DOUBLE_EQ(alt.width, 150.0 + 120.0);
  EXPECT_DOUBLE_EQ(alt.y, 140.0);
  // The first message starts below the tag band (20), a gap (6) and its
  // one-line label (17); then the rest of the body and the bottom pad.
  EXPECT_DOUBLE_EQ(alt.height, 20.0 + 6.0 + 17.0 + 40.0 + 10.0);
  EXPECT_DOUBLE_EQ(l.fragments[2].y, alt.y + alt.height);  // touching boxes
  EXPECT_DOUBLE_EQ(l.fragments[1].width, alt.width);       // nested ones too
}

TEST(SequenceLayout, WhatFollowsAFragmentStaysClearOfItsLowerEdge) {
  // The label of a message is drawn 5 above its line, 12 high, and 16 higher
  // for each further line.
  auto label_top = [](const MessageLayout& m) {
    double lines = static_cast<double>(split_at_br(m.text).size());
    return m.y - 5.0 - 12.0 - 16.0 * (lines - 1);
  };
  struct Case {
    const char* body;
  } cases[] = {
      {"loop every minute\nA->>B: ping\nend\nB->>A: after"},
      {"alt ok\nA->>B: 1\nelse no\nA->>B: 2\nend\nA->>B: after"},
      {"opt\nA->>B: 1\nend\nA->>A: after"},
      {"loop\nA->>B: 1\nend\nB->>A: one<br/>two<br/>after"},
      {"loop outer\nloop inner\nA->>B: 1\nend\nA->>B: after\nend"},
      {"loop\nA->>B: 1\nend\nactivate B\nA->>B: after"},
      {"loop\nA->>B: 1\nend\nNote over A: after"},
      {"loop\nA->>B: 1\nend\nopt after\nA->>B: 2\nend"},
  };
  for (const auto& c : cases) {
    SequenceLayout l = lay(std::string("participant A\nparticipant B\n") + c.body);
    ASSERT_FALSE(l.fragments.empty()) << c.body;
    const FragmentLayout& frame = l.fragments.front();  // the first to close
    double bottom = frame.y + frame.height;
    for (const auto& m : l.messages) {
      if (m.y < bottom) continue;  // inside the frame
      EXPECT_GT(label_top(m), bottom) << c.body << ": message at " << m.y << ", edge at " << bottom;
    }
    for (const auto& n : l.notes) EXPECT_GT(n.y, bottom) << c.body;
    for (std::size_t i = 1; i < l.fragments.size(); ++i) {
      const auto& f = l.fragments[i];
      if (f.frag_type != "else" && f.y >= bottom) {
        EXPECT_GT(f.y, bottom) << c.body;
      }
    }
  }
  // Alt and else sections still stack as touching boxes.
  SequenceLayout alt = lay("alt ok\nA->>B: 1\nelse no\nA->>B: 2\nend");
  ASSERT_EQ(alt.fragments.size(), 2u);
  EXPECT_DOUBLE_EQ(alt.fragments[1].y, alt.fragments[0].y + alt.fragments[0].height);
}

TEST(SequenceLayout, SelfMessagesAndLabelExtents) {
  SequenceLayout l = lay("participant A\nA->>A: think\nA->>A: again");
  EXPECT_TRUE(l.messages[0].is_self);
  EXPECT_DOUBLE_EQ(l.messages[1].y - l.messages[0].y, 60.0);

  // A long self-message label, centred 25 right of the lifeline, reaches
  // past both sides: the drawing grows to its right end + 20 and its left end.
  std::string label(40, 'x');
  l = lay("participant A\nA->>A: " + label);
  double half = 40 * 14 * 0.6 / 2;
  EXPECT_DOUBLE_EQ(l.origin_x, 95.0 - half);
  EXPECT_DOUBLE_EQ(l.width, 95.0 + half + 20.0 - l.origin_x);
}

}  // namespace
}  // namespace skedra
