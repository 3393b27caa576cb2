#pragma once

// The model of a sequence diagram: participants side by side and a
// time-ordered list of messages, notes and combined fragments.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace skedra {

// The eight arrows; the text value is what layouts and writers pass on.
enum class MessageType {
  SOLID_ARROW,   // ->>
  DASHED_ARROW,  // -->>
  SOLID_OPEN,    // ->
  DASHED_OPEN,   // -->
  SOLID_CROSS,   // -x
  DASHED_CROSS,  // --x
  ASYNC,         // -)
  DASHED_ASYNC,  // --)
};

enum class NotePosition { LEFT, RIGHT, OVER };

// ALT is the first section of an alt block; each else section follows it as
// an ELSE fragment of its own.
enum class FragmentType { LOOP, ALT, ELSE, OPT };

std::string_view to_string(MessageType type);  // "solid_arrow", "dashed_async", ...
std::string_view to_string(NotePosition position);  // "left", "right", "over"
std::string_view to_string(FragmentType type);  // "loop", "alt", "else", "opt"

struct Participant {
  std::string id;
  std::string label;
  bool is_actor = false;  // drawn as a stick figure

  friend bool operator==(const Participant&, const Participant&) = default;
};

// A message from X to X with empty text is an activation mark: the
// statements "activate X" and "deactivate X" become one, and nothing is drawn
// for it.
struct Message {
  std::string sender;
  std::string receiver;
  std::string text;
  MessageType msg_type = MessageType::SOLID_ARROW;
  bool activate = false;    // starts an activation of the receiver
  bool deactivate = false;  // ends the innermost open activation of the sender

  bool is_activation_mark() const { return sender == receiver && text.empty(); }

  friend bool operator==(const Message&, const Message&) = default;
};

struct Note {
  std::string text;
  NotePosition position = NotePosition::OVER;
  std::vector<std::string> participants;  // one or two ids, as written

  friend bool operator==(const Note&, const Note&) = default;
};

struct SequenceItem;

struct Fragment {
  FragmentType frag_type = FragmentType::LOOP;
  std::string label;
  std::vector<SequenceItem> items;

  friend bool operator==(const Fragment&, const Fragment&);
};

// One entry of the timeline.
struct SequenceItem {
  std::variant<Message, Note, Fragment> value;

  friend bool operator==(const SequenceItem&, const SequenceItem&) = default;
};

inline bool operator==(const Fragment& a, const Fragment& b) {
  return a.frag_type == b.frag_type && a.label == b.label && a.items == b.items;
}

struct SequenceDiagram {
  std::vector<Participant> participants;  // in order of first appearance
  std::vector<SequenceItem> items;        // top level, in text order

  friend bool operator==(const SequenceDiagram&, const SequenceDiagram&) = default;
};

}  // namespace skedra
