/*
 * Places the parts of a sequence diagram: participant boxes in a row, then messages, notes,
 * fragment frames and activation bars down the page. SequenceLayouter::run indexes participants by
 * id, widens the default centre gaps for wide message labels and single-participant notes, places
 * the boxes, then walks the items top to bottom. Each process_* call takes the current y and
 * returns the next. Activation starts wait per participant on stacks in open_ and become bars when
 * closed; any still open are closed below the content. Last, the extent grows for notes and labels
 * that stick out, and origin_x goes negative for those left of zero.
 */
#include "skedra/layout/sequence_layout.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "skedra/text/utf8.h"

namespace skedra {
namespace {

constexpr double kParticipantGap = 150.0;
constexpr double kParticipantBoxW = 100.0;
constexpr double kParticipantBoxH = 40.0;
constexpr double kActorH = 60.0;
constexpr double kTopMargin = 20.0;
constexpr double kMsgGap = 40.0;
constexpr double kSelfMsgGap = 60.0;
constexpr double kActivationWidth = 10.0;
// Equals half of kActivationWidth; a message end at a participant with an open bar moves this far
// toward the other end.
constexpr double kActivationShift = 5.0;
constexpr double kNoteWidth = 120.0;
constexpr double kNoteHeight = 30.0;
constexpr double kNotePad = 5.0;
constexpr double kNoteSideGap = 10.0;
constexpr double kNoteSpacing = 14.0 + 20.0;
constexpr double kFragmentPad = 10.0;
constexpr double kFragmentHeaderH = 25.0;
// A fragment's tag and guard take this band at the top of its frame; the
// first message inside starts clear of it by kGuardGap.
constexpr double kGuardBand = 20.0;
constexpr double kGuardGap = 6.0;
constexpr double kLabelAboveLine = 17.0;  // a one-line message label's top above its line
constexpr double kArrowHalfHeight = 4.0;
constexpr double kLabelLineStep = 16.0;  // between the lines of a message label, as drawn
constexpr double kFontSize = 14.0;
constexpr double kBottomMargin = 10.0;
constexpr double kCloseGap = 20.0;  // from the last content to where open bars end
constexpr double kLabelPad = 30.0;
constexpr double kSelfLabelOffset = 25.0;
// Fallback width per code point as a share of the font size: 14 × 0.6 = 8.4 px, so a
// five-character label is estimated at 42 px.
constexpr double kCharWidthEstimate = 0.6;
// Boxes wider than the gap between their centres would overlap; neighbours
// keep at least this much room between their boxes.
constexpr double kMinBoxSpacing = 20.0;

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for_each_code_point(text, [&](char32_t) { ++count; });
  return count;
}

class SequenceLayouter {
 public:
  SequenceLayouter(const SequenceDiagram& diagram, const MeasureFn& measure_fn)
      : diagram_(diagram), measure_fn_(measure_fn) {}

  SequenceLayout run();

 private:
  TextSize measure(const std::string& text) const {
    // Without a measure function both sizes are estimates: width from the code point count, height
    // 1.2 × 14 = 16.8.
    if (measure_fn_) return measure_fn_(text, kFontSize);
    return {static_cast<double>(code_points(text)) * kFontSize * kCharWidthEstimate,
            kFontSize * 1.2};
  }
  double widest_line(std::string_view text) const {
    double widest = 0.0;
    for (auto line : split_at_br(text)) widest = std::max(widest, measure(std::string(line)).width);
    return widest;
  }
  int index_of(const std::string& id) const {
    auto found = index_.find(id);
    // -1 for an id not among the participants; centre_of then places it at x = 0.
    return found == index_.end() ? -1 : static_cast<int>(found->second);
  }
  double centre_of(const std::string& id) const {
    int i = index_of(id);
    return i < 0 ? 0.0 : layout_.participants[static_cast<std::size_t>(i)].cx;
  }

  void widen_gaps(const std::vector<SequenceItem>& items);
  void place_participants();
  double process_items(const std::vector<SequenceItem>& items, double y);
  double process_message(const Message& message, double y);
  double process_note(const Note& note, double y);
  double process_fragment(const Fragment& fragment, double y);
  double room_before_first_item(const std::vector<SequenceItem>& items) const;
  double room_after_fragment(const SequenceItem& next) const;
  void close_activation(const std::string& id, double end);
  void measure_extent();

  const SequenceDiagram& diagram_;
  const MeasureFn& measure_fn_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<double> gaps_;
  std::unordered_map<std::string, std::vector<double>> open_;  // activation starts per id
  SequenceLayout layout_;
};

void SequenceLayouter::widen_gaps(const std::vector<SequenceItem>& items) {
  for (const auto& item : items) {
    if (const auto* message = std::get_if<Message>(&item.value)) {
      // Self messages and unlabelled ones need no room between lifelines.
      if (message->sender == message->receiver || message->text.empty()) continue;
      int a = index_of(message->sender);
      int b = index_of(message->receiver);
      if (a < 0 || b < 0) continue;
      auto [lo, hi] = std::minmax(a, b);
      double required = widest_line(message->text) + kLabelPad;
      // The label's need is shared evenly over the gaps it spans: a 370 px label plus 30 pad from
      // participant 0 to 2 asks 200 of gaps 0 and 1; a gap only ever grows.
      double share = required / (hi - lo);
      for (int g = lo; g < hi; ++g) gaps_[static_cast<std::size_t>(g)] = std::max(gaps_[static_cast<std::size_t>(g)], share);
    } else if (const auto* note = std::get_if<Note>(&item.value)) {
      // Only a note over one participant widens the gaps on both sides of it, by half its width
      // plus 15; the smallest such note, 130 wide, asks 80.
      if (note->position != NotePosition::OVER || note->participants.size() != 1) continue;
      int i = index_of(note->participants.front());
      if (i < 0) continue;
      double width = std::max(widest_line(note->text), kNoteWidth) + 2 * kNotePad;
      double half = width / 2 + kLabelPad / 2;
      // The bounds checks cover the first and last participant, and a lone participant, for which
      // gaps_ is empty.
      if (i > 0) gaps_[static_cast<std::size_t>(i - 1)] = std::max(gaps_[static_cast<std::size_t>(i - 1)], half);
      if (static_cast<std::size_t>(i) < gaps_.size()) gaps_[static_cast<std::size_t>(i)] = std::max(gaps_[static_cast<std::size_t>(i)], half);
    } else if (const auto* fragment = std::get_if<Fragment>(&item.value)) {
      widen_gaps(fragment->items);
    }
  }
}

void SequenceLayouter::place_participants() {
  const auto& participants = diagram_.participants;
  std::vector<double> widths;
  for (const auto& p : participants) {
    // Box width is the label plus 20, at least 100.
    widths.push_back(std::max(kParticipantBoxW, measure(p.label).width + 20.0));
  }
  for (std::size_t i = 0; i < participants.size(); ++i) {
    const auto& p = participants[i];
    ParticipantLayout box;
    box.id = p.id;
    box.label = p.label;
    box.is_actor = p.is_actor;
    box.box_w = widths[i];
    box.box_h = p.is_actor ? kActorH : kParticipantBoxH;
    if (i == 0) {
      // The first box's left edge sits at kTopMargin, which also serves as the left margin.
      box.cx = kTopMargin + box.box_w / 2;
    } else {
      // A centre gap is at least half of each box plus kMinBoxSpacing: boxes 300 and 200 wide need
      // 270 even where the gap is 150.
      double gap = std::max(gaps_[i - 1], widths[i - 1] / 2 + widths[i] / 2 + kMinBoxSpacing);
      box.cx = layout_.participants.back().cx + gap;
    }
    box.box_x = box.cx - box.box_w / 2;
    box.box_y = kTopMargin;
    layout_.participants.push_back(std::move(box));
  }
}

void SequenceLayouter::close_activation(const std::string& id, double end) {
  // The id must have an open start; callers check first. Bars close last-opened first, and the
  // level recorded is the count still open, so a bar inside one other gets 1.
  auto& stack = open_[id];
  double start = stack.back();
  stack.pop_back();
  layout_.activations.push_back(
      {centre_of(id), start, end, kActivationWidth, static_cast<int>(stack.size())});
}

double SequenceLayouter::process_message(const Message& message, double y) {
  // Activation marks take no vertical space: y comes back unchanged and the next item sits on the
  // same line.
  if (message.is_activation_mark()) {
    if (message.activate) open_[message.sender].push_back(y);
    if (message.deactivate && !open_[message.sender].empty()) close_activation(message.sender, y);
    return y;
  }
  double sx = centre_of(message.sender);
  double rx = centre_of(message.receiver);
  bool is_self = message.sender == message.receiver;
  if (!is_self) {
    // Each end moves toward the other so the arrow stops at the bar, not the lifeline; the
    // receiver also moves when this message opens its bar, judged from the sender's already
    // shifted x.
    if (!open_[message.sender].empty()) sx += rx > sx ? kActivationShift : -kActivationShift;
    if (!open_[message.receiver].empty() || message.activate) {
      rx += sx > rx ? kActivationShift : -kActivationShift;
    }
  }
  layout_.messages.push_back(
      {sx, rx, y, message.text, std::string(to_string(message.msg_type)), is_self});
  // The receiver's bar starts at this message's y, while deactivate closes the sender's latest bar
  // at the same y.
  if (message.activate) open_[message.receiver].push_back(y);
  if (message.deactivate && !open_[message.sender].empty()) close_activation(message.sender, y);
  return y + (is_self ? kSelfMsgGap : kMsgGap);
}

double SequenceLayouter::process_note(const Note& note, double y) {
  std::vector<std::string_view> lines = split_at_br(note.text);
  double text_width = widest_line(note.text);
  // Line height is that of one measured character, taken for every line.
  double line_height = measure("X").height;
  double width = std::max(kNoteWidth, text_width + 2 * kNotePad);
  double height = std::max(kNoteHeight, static_cast<double>(lines.size()) * line_height + 2 * kNotePad);
  double first = note.participants.empty() ? 0.0 : centre_of(note.participants.front());
  double x = 0.0;
  if (note.position == NotePosition::OVER) {
    double centre = first;
    // A note over two participants is centred between the first two and spans at least their
    // distance plus 20.
    if (note.participants.size() >= 2) {
      double second = centre_of(note.participants[1]);
      centre = (first + second) / 2;
      width = std::max(width, std::abs(second - first) + 20.0);
    }
    x = centre - width / 2;
  } else if (note.position == NotePosition::LEFT) {
    x = first - width - kNoteSideGap;
  } else {
    x = first + kNoteSideGap;
  }
  layout_.notes.push_back({x, y, width, height, note.text});
  return y + height + kNoteSpacing;
}

double SequenceLayouter::process_fragment(const Fragment& fragment, double y) {
  double start = y;
  // The items are laid out first so the frame's height is known; they start below the room for the
  // header.
  y = process_items(fragment.items, y + room_before_first_item(fragment.items));
  double x = 0.0;
  double width = 200.0;
  // Every frame, nested or not, spans from the leftmost to the rightmost participant plus half a
  // default box and kFragmentPad on each side; without participants it is 200 wide at x = 0.
  if (!layout_.participants.empty()) {
    auto [lo, hi] = std::minmax_element(
        layout_.participants.begin(), layout_.participants.end(),
        [](const ParticipantLayout& a, const ParticipantLayout& b) { return a.cx < b.cx; });
    x = lo->cx - kParticipantBoxW / 2 - kFragmentPad;
    width = (hi->cx - lo->cx) + kParticipantBoxW + 2 * kFragmentPad;
  }
  layout_.fragments.push_back({std::string(to_string(fragment.frag_type)), fragment.label, x,
                               start, width, y - start + kFragmentPad});
  // The returned y is the frame's lower edge, since the height already includes the pad.
  return y + kFragmentPad;
}

// A message at the fragment's usual first slot would have its label over the
// guard text and its arrowhead against the tag: a first message starts low
// enough for its label (or its arrowhead) to clear the guard band.
double SequenceLayouter::room_before_first_item(const std::vector<SequenceItem>& items) const {
  // Activation marks are skipped and the first other item decides: a note or fragment keeps 25, a
  // message needs the guard band and gap (26) plus its label above the line, giving 43 for one
  // line, 59 for two, 30 unlabelled.
  for (const auto& item : items) {
    const auto* message = std::get_if<Message>(&item.value);
    if (message == nullptr) return kFragmentHeaderH;
    if (message->is_activation_mark()) continue;
    double above = kArrowHalfHeight;
    if (!message->text.empty()) {
      double extra_lines = static_cast<double>(split_at_br(message->text).size() - 1);
      above = kLabelAboveLine + kLabelLineStep * extra_lines;
    }
    return std::max(kFragmentHeaderH, kGuardBand + kGuardGap + above);
  }
  return kFragmentHeaderH;
}

// A fragment ends at its lower edge. A message drawn right there would have
// the edge through its arrow and its label inside the box above, so what
// follows keeps the room a fragment keeps above its first item. Only an else
// section starts on the edge: alt and else sections stack as touching boxes.
double SequenceLayouter::room_after_fragment(const SequenceItem& next) const {
  if (const auto* message = std::get_if<Message>(&next.value)) {
    // split_at_br always yields at least one line, so empty text gives no extra lines and 25 room;
    // an activation mark counts as a message here.
    double extra_lines = static_cast<double>(split_at_br(message->text).size() - 1);
    return kFragmentHeaderH + kLabelLineStep * extra_lines;
  }
  if (const auto* fragment = std::get_if<Fragment>(&next.value)) {
    if (fragment->frag_type == FragmentType::ELSE) return 0.0;
  }
  return kFragmentPad;
}

double SequenceLayouter::process_items(const std::vector<SequenceItem>& items, double y) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SequenceItem& item = items[i];
    // Extra room is added only after a fragment, sized by what follows it.
    if (i > 0 && std::holds_alternative<Fragment>(items[i - 1].value)) y += room_after_fragment(item);
    if (const auto* message = std::get_if<Message>(&item.value)) {
      y = process_message(*message, y);
    } else if (const auto* note = std::get_if<Note>(&item.value)) {
      y = process_note(*note, y);
    } else {
      y = process_fragment(std::get<Fragment>(item.value), y);
    }
  }
  return y;
}

void SequenceLayouter::measure_extent() {
  double right = 200.0;
  if (!layout_.participants.empty()) {
    right = 0.0;
    for (const auto& p : layout_.participants) right = std::max(right, p.box_x + p.box_w);
    right += kTopMargin;
  }
  double left = 0.0;
  for (const auto& note : layout_.notes) {
    // Notes and labels past the right edge push it out by their overhang plus the margin; those
    // left of 0 pull left below 0.
    if (note.x + note.width > right) right = note.x + note.width + kTopMargin;
    left = std::min(left, note.x);
  }
  for (const auto& message : layout_.messages) {
    if (message.text.empty()) continue;
    std::size_t longest = 0;
    for (auto line : split_at_br(message.text)) longest = std::max(longest, code_points(line));
    // Labels are estimated from code points here even when a measure function is given.
    double width = static_cast<double>(longest) * kFontSize * kCharWidthEstimate;
    double centre = message.is_self ? message.sender_x + kSelfLabelOffset
                                    : (message.sender_x + message.receiver_x) / 2;
    if (centre + width / 2 > right) right = centre + width / 2 + kTopMargin;
    left = std::min(left, centre - width / 2);
  }
  layout_.width = right - left;
  layout_.origin_x = left;
}

SequenceLayout SequenceLayouter::run() {
  for (std::size_t i = 0; i < diagram_.participants.size(); ++i) {
    // emplace keeps the first index for a repeated id.
    index_.emplace(diagram_.participants[i].id, i);
  }
  // One gap per neighbouring pair, starting at 150; none with fewer than two participants.
  if (diagram_.participants.size() > 1) gaps_.assign(diagram_.participants.size() - 1, kParticipantGap);
  widen_gaps(diagram_.items);
  place_participants();

  // Items start kMsgGap below the tallest box: 80 + 40 = 120 when an actor is present, 60 + 40
  // with plain boxes.
  double lowest_box = 60.0;
  if (!layout_.participants.empty()) {
    lowest_box = 0.0;
    for (const auto& p : layout_.participants) lowest_box = std::max(lowest_box, p.box_y + p.box_h);
  }
  double y = process_items(diagram_.items, lowest_box + kMsgGap);

  // Takes back the gap a last message added, then takes the lowest drawn content.
  double content_bottom = y - kMsgGap;
  for (const auto& m : layout_.messages) content_bottom = std::max(content_bottom, m.y);
  for (const auto& n : layout_.notes) content_bottom = std::max(content_bottom, n.y + n.height);
  for (const auto& a : layout_.activations) content_bottom = std::max(content_bottom, a.y_end);
  // Bars still open are closed 20 below the content, so they end after the last item.
  double close_y = content_bottom + kCloseGap;
  for (const auto& p : diagram_.participants) {
    auto found = open_.find(p.id);
    if (found == open_.end()) continue;
    while (!found->second.empty()) close_activation(p.id, close_y);
  }
  layout_.lifeline_bottom = close_y + kBottomMargin;
  layout_.height = layout_.lifeline_bottom + kBottomMargin;
  measure_extent();
  // layout_ is moved out, so a layouter runs only once; layout_sequence builds a fresh one each
  // call.
  return std::move(layout_);
}

}  // namespace

std::vector<std::string_view> split_at_br(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Lines are views into text, valid only while it lives; 5 is the separator's length. "a<br/>b"
  // gives "a" and "b"; empty text or a trailing separator gives an empty line.
  for (std::size_t at = text.find("<br/>"); at != std::string_view::npos; at = text.find("<br/>", start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 5;
  }
  lines.push_back(text.substr(start));
  return lines;
}

SequenceLayout layout_sequence(const SequenceDiagram& diagram, const MeasureFn& measure_fn) {
  return SequenceLayouter(diagram, measure_fn).run();
}

}  // namespace skedra
