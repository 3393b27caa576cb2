#pragma once

// The timeline geometry of a sequence diagram: participants side by side at
// the top (gaps widened where labels and notes need room), then messages,
// notes and fragment boxes from top to bottom, activation bars on the
// lifelines, and the overall size. Does not use the layered engine.

#include <string>
#include <string_view>
#include <vector>

#include "skedra/ir/sequence_diagram.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

struct ParticipantLayout {
  std::string id;
  std::string label;
  bool is_actor = false;
  double cx = 0.0;  // centre of the box and of the lifeline
  double box_x = 0.0;
  double box_y = 0.0;
  double box_w = 0.0;
  double box_h = 0.0;
};

struct MessageLayout {
  double sender_x = 0.0;
  double receiver_x = 0.0;
  double y = 0.0;
  std::string text;
  std::string msg_type;  // the MessageType's text value
  bool is_self = false;
};

struct ActivationLayout {
  double participant_cx = 0.0;
  double y_start = 0.0;
  double y_end = 0.0;
  double width = 10.0;
  int offset = 0;  // nesting depth on its participant, 0 for the outermost
};

struct NoteLayout {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  std::string text;
};

struct FragmentLayout {
  std::string frag_type;  // "loop", "alt", "else" or "opt"
  std::string label;
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// Lists: participants in model order; messages and notes in timeline order;
// activations in the order they close (bars left open come last, participant
// by participant, innermost first); fragments in the order they close.
struct SequenceLayout {
  double width = 0.0;
  double height = 0.0;
  std::vector<ParticipantLayout> participants;
  std::vector<MessageLayout> messages;
  std::vector<ActivationLayout> activations;
  std::vector<NoteLayout> notes;
  std::vector<FragmentLayout> fragments;
  double lifeline_bottom = 0.0;
  double origin_x = 0.0;  // left edge of the drawing, 0 or negative
};

// A label's lines: the text cut at every "<br/>".
std::vector<std::string_view> split_at_br(std::string_view text);

// Without a measuring function widths are characters x size x 0.6 and
// heights size x 1.2.
SequenceLayout layout_sequence(const SequenceDiagram& diagram, const MeasureFn& measure_fn = {});

}  // namespace skedra
