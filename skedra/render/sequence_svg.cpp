/*
 * Turns a finished sequence layout into an SVG string. render_sequence_svg builds a root svg
 * element, adds marker definitions and a style sheet made from the theme, then appends one group
 * or line per laid-out item. The order is lifelines, fragments, activations, messages, notes, then
 * participants, so each kind paints over the kinds before it. Helpers set geometry and a class;
 * most colours and fonts come from the style sheet. Every coordinate passes through round_coord,
 * and all positions come from the layout.
 */
#include "skedra/render/sequence_svg.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "skedra/render/number_format.h"
#include "skedra/render/svg_element.h"

namespace skedra {
namespace {

// Added on every side: width and height grow by twice this, and the viewBox starts this far left
// of the layout's origin.
constexpr double kPadding = 20.0;
constexpr double kLineStep = 16.0;  // between the lines of a multi-line label
// A self message's loop runs this far right of the sender's x and this far down before it returns
// to the sender's x.
constexpr double kSelfLoopWidth = 20.0;
constexpr double kSelfLoopHeight = 15.0;
// Puts a self message's label centre 25 right of the sender, 5 past the loop's right edge at 20.
constexpr double kSelfLabelOffset = 25.0;
// Floor for an activation's drawn height, so one that starts and ends at the same y still shows.
constexpr double kMinActivationHeight = 5.0;
// Each nesting level shifts an activation right by this much. For example, offset 2 moves it 6 to
// the right.
constexpr double kActivationNesting = 3.0;

// Short form for round_coord, used for every numeric attribute.
std::string rc(double value) { return round_coord(value); }

// One tspan per line, each at x, the first at dy 0 and the others a line
// step below the one before.
void append_lines(SvgElement& text, const std::vector<std::string_view>& lines, const std::string& x) {
  // Each tspan resets x so that lines stack instead of running on. The "16" is kLineStep written
  // as text, and the callers' starting y values assume it.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text.append("tspan").set("x", x).set("dy", i == 0 ? "0" : "16").set_text(std::string(lines[i]));
  }
}

// Each figure is drawn in a 10 by 10 box and shown 8 user units wide whatever the stroke width.
// refY 5 centres it on the line, and orient auto turns it along the line. ref_x chooses the
// figure's point that sits on the line end: 10 puts the tip there and 5 the centre.
SvgElement marker(std::string id, std::string ref_x) {
  SvgElement m("marker");
  m.set("id", std::move(id));
  m.set("viewBox", "0 0 10 10");
  m.set("markerWidth", "8");
  m.set("markerHeight", "8");
  m.set("refX", std::move(ref_x));
  m.set("refY", "5");
  m.set("orient", "auto");
  m.set("markerUnits", "userSpaceOnUse");
  return m;
}

// An unfilled chevron, used by both the open and the async marker, so those two look alike.
SvgElement open_head(const Theme& theme) {
  SvgElement head("polyline");
  head.set("points", "0 0, 10 5, 0 10");
  head.set("fill", "none");
  head.set("stroke", theme.edge_stroke);
  head.set("stroke-width", "1.5");
  return head;
}

// The marker ids here must match the url strings that marker_of returns.
SvgElement build_defs(const Theme& theme) {
  SvgElement defs("defs");
  SvgElement arrow = marker("seq-arrow", "10");
  arrow.append("polygon").set("points", "0 0, 10 5, 0 10").set("fill", theme.edge_stroke);
  defs.append(std::move(arrow));

  SvgElement open = marker("seq-arrow-open", "10");
  open.append(open_head(theme));
  defs.append(std::move(open));

  SvgElement cross = marker("seq-cross", "5");
  // The two diagonals of the cross, one from each top corner.
  for (auto [x1, x2] : {std::pair{"0", "10"}, std::pair{"10", "0"}}) {
    cross.append("line")
        .set("x1", x1)
        .set("y1", "0")
        .set("x2", x2)
        .set("y2", "10")
        .set("stroke", theme.edge_stroke)
        .set("stroke-width", "1.5");
  }
  defs.append(std::move(cross));

  SvgElement async = marker("seq-async", "10");
  async.append(open_head(theme));
  defs.append(std::move(async));
  return defs;
}

// Each rule becomes one line, in the order listed. For example, the lifeline rule gives
// ".seq-lifeline { stroke: S; stroke-width: 1; stroke-dasharray: 5,5; }", where S is the theme's
// node stroke.
std::string build_css(const Theme& theme) {
  using Declarations = std::vector<std::pair<std::string_view, std::string_view>>;
  const std::vector<std::pair<std::string_view, Declarations>> rules = {
      {".seq-participant rect",
       {{"fill", theme.node_fill}, {"stroke", theme.node_stroke}, {"stroke-width", theme.node_stroke_width}}},
      {".seq-participant text",
       {{"fill", theme.node_text_color}, {"font-family", theme.font_family}, {"font-size", "14px"}}},
      {".seq-lifeline",
       {{"stroke", theme.node_stroke}, {"stroke-width", "1"}, {"stroke-dasharray", "5,5"}}},
      {".seq-message line, .seq-message path", {{"stroke", theme.edge_stroke}, {"stroke-width", "1"}}},
      {".seq-message text",
       {{"fill", theme.text_color}, {"font-family", theme.font_family}, {"font-size", "12px"}}},
      {".seq-activation",
       {{"fill", theme.node_fill}, {"stroke", theme.node_stroke}, {"stroke-width", "1"}}},
      {".seq-note rect", {{"fill", "#ffffcc"}, {"stroke", "#aaaa33"}, {"stroke-width", "1"}}},
      {".seq-note text",
       {{"fill", theme.text_color}, {"font-family", theme.font_family}, {"font-size", "12px"}}},
      {".seq-fragment rect",
       {{"fill", "none"}, {"stroke", theme.node_stroke}, {"stroke-width", "1"}, {"stroke-dasharray", "3,3"}}},
      {".seq-fragment text",
       {{"fill", theme.text_color},
        {"font-family", theme.font_family},
        {"font-size", "11px"},
        {"font-weight", "bold"}}},
      {".seq-actor line, .seq-actor circle",
       {{"stroke", theme.node_stroke}, {"stroke-width", theme.node_stroke_width}, {"fill", "none"}}},
      {".seq-actor text",
       {{"fill", theme.node_text_color}, {"font-family", theme.font_family}, {"font-size", "14px"}}},
  };
  std::string css;
  for (const auto& [selector, declarations] : rules) {
    css += selector;
    css += " {";
    for (const auto& [name, value] : declarations) {
      css += ' ';
      css += name;
      css += ": ";
      css += value;
      css += ';';
    }
    css += " }\n";
  }
  return css;
}

struct MarkerStyle {
  std::string_view url;
  bool dashed;
};

// Strips a "dashed_" (7 characters) or "solid_" (6 characters) prefix and picks the marker from
// what remains. For example, "dashed_async" gives seq-async with a dash, and any unmatched base
// falls back to the filled arrow.
MarkerStyle marker_of(std::string_view msg_type) {
  bool dashed = msg_type.starts_with("dashed_");
  std::string_view base = dashed ? msg_type.substr(7) : msg_type.starts_with("solid_") ? msg_type.substr(6) : msg_type;
  if (base == "open") return {"url(#seq-arrow-open)", dashed};
  if (base == "cross") return {"url(#seq-cross)", dashed};
  if (base == "async") return {"url(#seq-async)", dashed};
  return {"url(#seq-arrow)", dashed};
}

// Runs from the bottom of the participant's box down to the layout's common lifeline bottom.
void render_lifeline(SvgElement& root, const ParticipantLayout& p, double bottom) {
  root.append("line")
      .set("class", "seq-lifeline")
      .set("x1", rc(p.cx))
      .set("y1", rc(p.box_y + p.box_h))
      .set("x2", rc(p.cx))
      .set("y2", rc(bottom));
}

// Draws the dashed frame and then a filled tag box in its top-left corner, with the label in
// brackets after it.
void render_fragment(SvgElement& root, const FragmentLayout& f, const Theme& theme) {
  SvgElement& g = root.append("g");
  g.set("class", "seq-fragment");
  g.append("rect").set("x", rc(f.x)).set("y", rc(f.y)).set("width", rc(f.width)).set("height", rc(f.height));
  std::string tag;
  // Uppercases ASCII letters only; other bytes pass through unchanged.
  for (char c : f.frag_type) tag += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // Allows 8 per character plus 10 of margin. For example, "loop" becomes "LOOP" with a tab 42
  // wide.
  double tag_width = 8.0 * static_cast<double>(tag.size()) + 10.0;
  g.append("rect")
      .set("x", rc(f.x))
      .set("y", rc(f.y))
      .set("width", rc(tag_width))
      .set("height", "20")
      // As a style, not as presentation attributes: the style sheet's
      // ".seq-fragment rect" (no fill, dashed frame) outranks those.
      .set("style", "fill: " + theme.fragment_tag_fill + "; stroke: none");
  g.append("text").set("x", rc(f.x + 5)).set("y", rc(f.y + 14)).set_text(tag);
  if (!f.label.empty()) {
    g.append("text").set("x", rc(f.x + tag_width + 5)).set("y", rc(f.y + 14)).set_text("[" + f.label + "]");
  }
}

void render_activation(SvgElement& root, const ActivationLayout& a) {
  SvgElement& g = root.append("g");
  g.set("class", "seq-activation");
  // The rectangle is centred on the lifeline, then moved right by its nesting offset.
  g.append("rect")
      .set("x", rc(a.participant_cx - a.width / 2 + kActivationNesting * a.offset))
      .set("y", rc(a.y_start))
      .set("width", rc(a.width))
      .set("height", rc(std::max(a.y_end - a.y_start, kMinActivationHeight)))
      .set("rx", "2");
}

void render_message(SvgElement& root, const MessageLayout& m) {
  SvgElement& g = root.append("g");
  g.set("class", "seq-message");
  MarkerStyle style = marker_of(m.msg_type);
  SvgElement* arrow = nullptr;
  // The self loop goes right, down and back left to the sender's x, so the end marker points back
  // at the sender.
  if (m.is_self) {
    double x = m.sender_x;
    double right = x + kSelfLoopWidth;
    double bottom = m.y + kSelfLoopHeight;
    arrow = &g.append("path");
    arrow->set("d", "M " + rc(x) + " " + rc(m.y) + " L " + rc(right) + " " + rc(m.y) + " L " +
                        rc(right) + " " + rc(bottom) + " L " + rc(x) + " " + rc(bottom));
    arrow->set("fill", "none");
  } else {
    arrow = &g.append("line");
    arrow->set("x1", rc(m.sender_x)).set("y1", rc(m.y)).set("x2", rc(m.receiver_x)).set("y2", rc(m.y));
  }
  arrow->set("marker-end", std::string(style.url));
  if (style.dashed) arrow->set("stroke-dasharray", "5,5");
  // A message without text has nothing more to draw.
  if (m.text.empty()) return;

  double middle = m.is_self ? m.sender_x + kSelfLabelOffset : (m.sender_x + m.receiver_x) / 2;
  SvgElement& text = g.append("text");
  text.set("x", rc(middle)).set("text-anchor", "middle");
  std::vector<std::string_view> lines = split_at_br(m.text);
  // A single line sits with its baseline 5 above the message line.
  if (lines.size() == 1) {
    text.set("y", rc(m.y - 5)).set_text(m.text);
    return;
  }
  // The first line is raised so the last baseline lands 5 above the message. For example, 3 lines
  // at y 100 start at 63, giving baselines 63, 79 and 95.
  text.set("y", rc(m.y - 5 - kLineStep * static_cast<double>(lines.size() - 1)));
  append_lines(text, lines, rc(middle));
}

void render_note(SvgElement& root, const NoteLayout& n) {
  SvgElement& g = root.append("g");
  g.set("class", "seq-note");
  g.append("rect")
      .set("x", rc(n.x))
      .set("y", rc(n.y))
      .set("width", rc(n.width))
      .set("height", rc(n.height))
      .set("rx", "3");
  double centre = n.x + n.width / 2;
  SvgElement& text = g.append("text");
  text.set("text-anchor", "middle").set("x", rc(centre));
  std::vector<std::string_view> lines = split_at_br(n.text);
  if (lines.size() == 1) {
    // The text is centred both ways in the note.
    text.set("y", rc(n.y + n.height / 2)).set("dominant-baseline", "central").set_text(n.text);
    return;
  }
  double count = static_cast<double>(lines.size());
  // Moves the block's middle to the note's middle. For example, y 0, height 60 and 3 lines start
  // at 14, giving centres 14, 30 and 46.
  text.set("y", rc(n.y + n.height / 2 - kLineStep * count / 2 + 8)).set("dominant-baseline", "central");
  append_lines(text, lines, rc(centre));
}

void render_participant_box(SvgElement& root, const ParticipantLayout& p) {
  SvgElement& g = root.append("g");
  // data-participant-id carries the participant's id on its group, as the actor's group also does.
  g.set("class", "seq-participant").set("data-participant-id", p.id);
  g.append("rect")
      .set("x", rc(p.box_x))
      .set("y", rc(p.box_y))
      .set("width", rc(p.box_w))
      .set("height", rc(p.box_h))
      .set("rx", "5");
  g.append("text")
      .set("x", rc(p.cx))
      .set("y", rc(p.box_y + p.box_h / 2))
      .set("text-anchor", "middle")
      .set("dominant-baseline", "central")
      .set_text(p.label);
}

// Draws a stick figure inside the participant's box: a head of radius 10 near the top, body, arms
// and legs ending 15 above the bottom, and the label's baseline 2 above the bottom. The figure's
// fixed offsets assume the box is tall enough to hold it.
void render_actor(SvgElement& root, const ParticipantLayout& p) {
  SvgElement& g = root.append("g");
  g.set("class", "seq-actor").set("data-participant-id", p.id);
  double cx = p.cx;
  double top = p.box_y;
  double bottom = p.box_y + p.box_h;
  g.append("circle").set("cx", rc(cx)).set("cy", rc(top + 12)).set("r", "10");
  auto line = [&](double x1, double y1, double x2, double y2) {
    g.append("line").set("x1", rc(x1)).set("y1", rc(y1)).set("x2", rc(x2)).set("y2", rc(y2));
  };
  line(cx, top + 22, cx, top + 37);            // body
  line(cx - 15, top + 27, cx + 15, top + 27);  // arms
  line(cx, top + 37, cx - 12, bottom - 15);    // legs
  line(cx, top + 37, cx + 12, bottom - 15);
  g.append("text")
      .set("x", rc(cx))
      .set("y", rc(bottom - 2))
      .set("text-anchor", "middle")
      .set("dominant-baseline", "auto")
      .set_text(p.label);
}

}  // namespace

std::string render_sequence_svg(const SequenceDiagram& /*diagram*/, const SequenceLayout& layout,
                                const Theme* theme) {
  // A null theme falls back to DEFAULT_THEME.
  const Theme& t = theme != nullptr ? *theme : DEFAULT_THEME;
  // The size is floored at 1, so an empty layout still gives a positive size.
  double width = std::max(layout.width + 2 * kPadding, 1.0);
  double height = std::max(layout.height + 2 * kPadding, 1.0);
  SvgElement root("svg");
  root.set("xmlns", "http://www.w3.org/2000/svg");
  // The x origin follows the layout and the padding, but the y origin is the fixed text "-20".
  root.set("viewBox", format_float(layout.origin_x - kPadding) + " -20 " + rc(width) + " " + rc(height));
  root.set("width", rc(width));
  root.set("height", rc(height));
  root.set("style", "background-color: " + t.background_color);
  root.append(build_defs(t));
  root.append("style").set_text(build_css(t));
  for (const auto& p : layout.participants) render_lifeline(root, p, layout.lifeline_bottom);
  for (const auto& f : layout.fragments) render_fragment(root, f, t);
  for (const auto& a : layout.activations) render_activation(root, a);
  for (const auto& m : layout.messages) render_message(root, m);
  for (const auto& n : layout.notes) render_note(root, n);
  // Participants come last so their boxes and figures sit above every line drawn before them.
  for (const auto& p : layout.participants) {
    if (p.is_actor) {
      render_actor(root, p);
    } else {
      render_participant_box(root, p);
    }
  }
  return write_svg_tree(root);
}

}  // namespace skedra
