#pragma once

// Reads back what a class, ER, state or flowchart document draws, parsed with
// expat: the boxes, the lines (curves followed closely), the texts that
// belong to lines (labels, multiplicities) with the boxes they cover, icons
// and the view box. The checks name every way the picture misleads or hides
// something: a label away from its line or nearer another line, texts on one
// spot, a text under a box, a line through a box it does not join, a curve
// or an icon outside the view box.

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "skedra/measure/text_measurer.h"
#include "svg_geometry.h"

namespace skedra::testing {

struct Spot {
  double x = 0, y = 0;
};

struct PictureBox {
  std::string id;
  Rect box;
};

struct PictureLine {
  std::string source, target;
  std::vector<Spot> points;  // straight pieces; curves are followed in short steps
};

struct PictureText {
  std::string text;
  Rect box;
  std::size_t line = 0;  // the line whose group holds the text
  bool has_background = false;
};

// A flowchart subgraph's or a composite state's frame and its title.
struct PictureFrame {
  std::string id;
  Rect box;
  Rect title;
};

struct Picture {
  Rect view;
  std::vector<PictureBox> boxes;  // classes, entities, states (composites are frames)
  std::vector<PictureFrame> frames;
  std::vector<PictureLine> lines;
  std::vector<PictureText> texts;  // every text of a line's group or of a label group naming a line
  std::vector<Rect> icons;
  std::string error;
};

namespace picture_detail {

inline double number(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }

// The path data's points: M, L and C commands with absolute coordinates,
// as the writers emit them; a cubic piece is followed in 16 steps, or in
// steps of a few pixels where it is laid over a long way (its chords would
// cut the corners of boxes the curve passes by, or miss a box it swings
// into).
inline std::vector<Spot> path_points(const std::string& d) {
  std::vector<Spot> out;
  std::vector<double> values;
  char command = 0;
  auto flush = [&]() {
    if (command == 'M' || command == 'L') {
      for (std::size_t i = 0; i + 1 < values.size(); i += 2) out.push_back({values[i], values[i + 1]});
    } else if (command == 'C' && !out.empty()) {
      for (std::size_t i = 0; i + 5 < values.size(); i += 6) {
        Spot p0 = out.back();
        Spot c1{values[i], values[i + 1]}, c2{values[i + 2], values[i + 3]}, p3{values[i + 4], values[i + 5]};
        double reach = std::hypot(c1.x - p0.x, c1.y - p0.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) +
                       std::hypot(p3.x - c2.x, p3.y - c2.y);
        int steps = std::max(16, static_cast<int>(std::ceil(reach / 8.0)));
        for (int step = 1; step <= steps; ++step) {
          double t = static_cast<double>(step) / steps, u = 1 - t;
          out.push_back({u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                         u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y});
        }
      }
    }
    values.clear();
  };
  std::size_t i = 0;
  while (i < d.size()) {
    char c = d[i];
    if (c == 'M' || c == 'L' || c == 'C' || c == 'z' || c == 'Z') {
      flush();
      command = c;
      ++i;
    } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      char* end = nullptr;
      values.push_back(std::strtod(d.c_str() + i, &end));
      i = static_cast<std::size_t>(end - d.c_str());
    } else {
      ++i;
    }
  }
  flush();
  return out;
}

struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  std::string group_class;  // of the innermost group that names a line or a box
  std::string group_id;
  std::size_t line = static_cast<std::size_t>(-1);
  std::string label_of;  // the ends a flowchart label group names
};

struct Reader {
  Picture picture;
  std::vector<Element> open;
  bool pending_background = false;
  Rect background;
  // Flowcharts draw their labels after every line, each in a group of its
  // own that names the line's ends; the k-th label of a pair of ends is the
  // k-th line's between them (the last line's where repeats share it).
  // Where some of the lines between them carry no label (loops of one
  // node), which one a label is for is not written: it is taken to be the
  // nearest.
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> lines_by_ends;
  std::map<std::pair<std::string, std::string>, std::size_t> labels_by_ends;
  std::map<std::string, std::pair<std::string, std::string>> ends_of_label;
  std::vector<std::pair<std::size_t, std::string>> label_texts;
};

inline bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

inline bool is_line_group(const std::string& c) { return c == "class-edge" || c == "er-relationship" || c == "edge"; }

inline bool is_box_group(const std::string& c) {
  return c == "class-node" || c == "er-entity" || starts_with(c, "state") || starts_with(c, "node");
}

inline Rect text_box(const Element& e) {
  double x = number(e.attributes.at("x"));
  double y = number(e.attributes.at("y"));
  auto size = e.attributes.find("font-size");
  double font = size == e.attributes.end() ? 12.0 : number(size->second);
  double width = line_width(e.text, font);
  auto anchor = e.attributes.find("text-anchor");
  double left = x;
  if (anchor != e.attributes.end() && anchor->second == "middle") left = x - width / 2;
  if (anchor != e.attributes.end() && anchor->second == "end") left = x - width;
  auto baseline = e.attributes.find("dominant-baseline");
  double top = baseline != e.attributes.end() && baseline->second == "central" ? y - font / 2 : y - 0.8 * font;
  return {left, top, left + width, top + font};
}

inline void start(Reader& r, const std::string& name, std::map<std::string, std::string> attributes) {
  Element e{name, std::move(attributes), {}, {}, {}, static_cast<std::size_t>(-1), {}};
  if (!r.open.empty()) {
    e.group_class = r.open.back().group_class;
    e.group_id = r.open.back().group_id;
    e.line = r.open.back().line;
    e.label_of = r.open.back().label_of;
  }
  if (name == "svg") {
    std::istringstream box(e.attributes["viewBox"]);
    double x = 0, y = 0, w = 0, h = 0;
    box >> x >> y >> w >> h;
    r.picture.view = {x, y, x + w, y + h};
  } else if (name == "g") {
    const std::string& c = e.attributes["class"];
    if (is_line_group(c)) {
      e.group_class = c;
      e.line = r.picture.lines.size();
      r.picture.lines.push_back({e.attributes["data-edge-source"], e.attributes["data-edge-target"], {}});
      r.lines_by_ends[{r.picture.lines.back().source, r.picture.lines.back().target}].push_back(e.line);
    } else if (c == "edge-label") {
      std::pair<std::string, std::string> ends{e.attributes["data-edge-source"], e.attributes["data-edge-target"]};
      auto found = r.lines_by_ends.find(ends);
      if (found != r.lines_by_ends.end()) {
        std::size_t k = r.labels_by_ends[ends]++;
        e.label_of = ends.first + "\n" + ends.second;
        r.ends_of_label[e.label_of] = ends;
        e.group_class = "edge";
        e.line = found->second[std::min(k, found->second.size() - 1)];
      }
    } else if (is_box_group(c)) {
      e.group_class = c;
      std::string id;
      for (const char* key : {"data-node-id", "data-entity-id", "data-state-id"}) {
        if (e.attributes.count(key) != 0) id = e.attributes[key];
      }
      e.group_id = id;
      r.picture.boxes.push_back({id, {1e300, 1e300, -1e300, -1e300}});
    } else if (c == "subgraph" || c == "composite") {
      // A composite state's frame reads as a subgraph's: a box with a title.
      e.group_class = "subgraph";
      e.group_id = e.attributes[c == "subgraph" ? "data-subgraph-id" : "data-state-id"];
      r.picture.frames.push_back({e.group_id, {}, {}});
    } else if (c == "fa-icon") {
      // translate(X,Y) scale(S): the icon is drawn 1.5 font sizes high and
      // about as wide; its box is taken as that square.
      auto v = numbers_in(e.attributes["transform"]);
      if (v.size() >= 3) r.picture.icons.push_back({v[0], v[1], v[0] + 24, v[1] + 24});
    }
  }
  r.open.push_back(std::move(e));
}

inline void end(Reader& r) {
  Element e = std::move(r.open.back());
  r.open.pop_back();
  bool in_line = e.line != static_cast<std::size_t>(-1) && is_line_group(e.group_class);
  bool in_box = !in_line && is_box_group(e.group_class) && !r.picture.boxes.empty();
  bool shape = e.name == "rect" || e.name == "circle" || e.name == "polygon";
  if (e.group_class == "subgraph" && !r.picture.frames.empty()) {
    PictureFrame& frame = r.picture.frames.back();
    if (e.name == "rect") {
      double x = number(e.attributes["x"]), y = number(e.attributes["y"]);
      frame.box = {x, y, x + number(e.attributes["width"]), y + number(e.attributes["height"])};
    } else if (e.name == "text") {
      frame.title = text_box(e);
    }
  }
  if (in_box && shape) {
    Rect& box = r.picture.boxes.back().box;
    box = united(box, shape_box("<" + e.name + " x=\"" + e.attributes["x"] + "\" y=\"" + e.attributes["y"] +
                                "\" width=\"" + e.attributes["width"] + "\" height=\"" + e.attributes["height"] +
                                "\" cx=\"" + e.attributes["cx"] + "\" cy=\"" + e.attributes["cy"] + "\" r=\"" +
                                e.attributes["r"] + "\" points=\"" + e.attributes["points"] + "\""));
  } else if (in_line && e.name == "path") {
    auto& points = r.picture.lines[e.line].points;
    if (points.empty()) points = path_points(e.attributes["d"]);
  } else if (in_line && e.name == "rect") {
    double x = number(e.attributes["x"]), y = number(e.attributes["y"]);
    r.background = {x, y, x + number(e.attributes["width"]), y + number(e.attributes["height"])};
    r.pending_background = true;
  } else if (in_line && e.name == "text") {
    PictureText text{e.text, r.pending_background ? r.background : text_box(e), e.line, r.pending_background};
    r.pending_background = false;
    if (!e.label_of.empty()) r.label_texts.push_back({r.picture.texts.size(), e.label_of});
    r.picture.texts.push_back(std::move(text));
  }
  if (!r.open.empty() && (e.name == "text" || e.name == "tspan")) {
    if (r.open.back().name == "text") r.open.back().text += e.text;
  }
}

// How far the segment from a to b keeps from the box; 0 when it meets it.
inline double segment_box_distance(Spot a, Spot b, const Rect& box) {
  auto inside = [&](Spot p) { return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom; };
  if (inside(a) || inside(b)) return 0.0;
  // Clip the segment to the box (Liang-Barsky).
  double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
  bool meets = true;
  for (auto [p, q] : {std::pair{-dx, a.x - box.left}, {dx, box.right - a.x}, {-dy, a.y - box.top}, {dy, box.bottom - a.y}}) {
    if (p == 0) {
      if (q < 0) meets = false;
      continue;
    }
    double t = q / p;
    if (p < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  if (meets && t0 <= t1) return 0.0;
  auto point_segment = [](Spot p, Spot s, Spot e) {
    double vx = e.x - s.x, vy = e.y - s.y, len = vx * vx + vy * vy;
    double t = len > 0 ? std::clamp(((p.x - s.x) * vx + (p.y - s.y) * vy) / len, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - s.x - t * vx, p.y - s.y - t * vy);
  };
  auto point_box = [&](Spot p) {
    double ddx = std::max({box.left - p.x, 0.0, p.x - box.right});
    double ddy = std::max({box.top - p.y, 0.0, p.y - box.bottom});
    return std::hypot(ddx, ddy);
  };
  double best = std::min(point_box(a), point_box(b));
  for (Spot corner : {Spot{box.left, box.top}, Spot{box.right, box.top}, Spot{box.left, box.bottom}, Spot{box.right, box.bottom}}) {
    best = std::min(best, point_segment(corner, a, b));
  }
  return best;
}

inline std::string where(const Rect& r) { return describe(r); }

}  // namespace picture_detail

inline Picture read_picture(const std::string& svg) {
  picture_detail::Reader reader;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        std::map<std::string, std::string> map;
        for (const XML_Char** a = attributes; *a != nullptr; a += 2) map[a[0]] = a[1];
        picture_detail::start(*static_cast<picture_detail::Reader*>(data), name, std::move(map));
      },
      [](void* data, const XML_Char*) { picture_detail::end(*static_cast<picture_detail::Reader*>(data)); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto& r = *static_cast<picture_detail::Reader*>(data);
    if (!r.open.empty() && (r.open.back().name == "text" || r.open.back().name == "tspan")) {
      r.open.back().text.append(text, static_cast<std::size_t>(length));
    }
  });
  if (XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_ERROR) {
    reader.picture.error = XML_ErrorString(XML_GetErrorCode(parser));
  }
  XML_ParserFree(parser);
  Picture& picture = reader.picture;
  for (const auto& [text, key] : reader.label_texts) {
    const auto& ends = reader.ends_of_label[key];
    const auto& lines = reader.lines_by_ends[ends];
    if (lines.size() < 2 || reader.labels_by_ends[ends] == lines.size()) continue;
    double best = 1e300;
    for (std::size_t line : lines) {
      const auto& points = picture.lines[line].points;
      for (std::size_t i = 1; i < points.size(); ++i) {
        double d = picture_detail::segment_box_distance(points[i - 1], points[i], picture.texts[text].box);
        if (d < best) {
          best = d;
          picture.texts[text].line = line;
        }
      }
    }
  }
  return std::move(reader.picture);
}

// How far the line keeps from the box; 0 when it meets it.
inline double distance(const PictureLine& line, const Rect& box) {
  double best = 1e300;
  for (std::size_t i = 1; i < line.points.size(); ++i) {
    best = std::min(best, picture_detail::segment_box_distance(line.points[i - 1], line.points[i], box));
  }
  if (line.points.size() == 1) best = picture_detail::segment_box_distance(line.points[0], line.points[0], box);
  return best;
}

// The box round a line's points, and how far apart two boxes are (no
// nearer than the line to a box): long curves are followed in many steps,
// and most lines stand far from most boxes.
inline Rect bounds(const PictureLine& line) {
  Rect out{1e300, 1e300, -1e300, -1e300};
  for (const auto& point : line.points) {
    out = {std::min(out.left, point.x), std::min(out.top, point.y), std::max(out.right, point.x),
           std::max(out.bottom, point.y)};
  }
  return out;
}

inline double gap(const Rect& a, const Rect& b) {
  double across = std::max({0.0, a.left - b.right, b.left - a.right});
  double down = std::max({0.0, a.top - b.bottom, b.top - a.bottom});
  return std::hypot(across, down);
}

inline std::vector<Rect> bounds(const Picture& p) {
  std::vector<Rect> out;
  for (const auto& line : p.lines) out.push_back(bounds(line));
  return out;
}

// Labels (the texts `is_label` picks) that sit more than their own height
// from their line, or no nearer to it than to some other line.
inline std::vector<std::string> label_faults(const Picture& p, const std::function<bool(const PictureText&)>& is_label) {
  std::vector<std::string> out;
  const std::vector<Rect> around = bounds(p);
  for (const auto& text : p.texts) {
    if (!is_label(text)) continue;
    double height = text.box.bottom - text.box.top;
    double own = distance(p.lines[text.line], text.box);
    if (own > height + 0.01) {
      out.push_back("label " + text.text + " " + describe(text.box) + " is " + std::to_string(own) +
                    " from its line " + p.lines[text.line].source + "->" + p.lines[text.line].target);
    }
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
      if (i == text.line || gap(around[i], text.box) > own) continue;
      double other = distance(p.lines[i], text.box);
      if (other <= own) {
        out.push_back("label " + text.text + " " + describe(text.box) + " is " + std::to_string(other) +
                      " from line " + p.lines[i].source + "->" + p.lines[i].target + ", " + std::to_string(own) +
                      " from its own " + p.lines[text.line].source + "->" + p.lines[text.line].target);
      }
    }
  }
  return out;
}

// Texts of lines that overprint one another, and texts of lines under a
// box (boxes are drawn over the lines and their texts).
inline std::vector<std::string> text_faults(const Picture& p) {
  std::vector<std::string> out;
  std::vector<std::size_t> order(p.texts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p.texts[a].box.left < p.texts[b].box.left; });
  for (std::size_t a = 0; a < order.size(); ++a) {
    const auto& first = p.texts[order[a]];
    for (std::size_t b = a + 1; b < order.size() && p.texts[order[b]].box.left < first.box.right; ++b) {
      const auto& second = p.texts[order[b]];
      if (overlaps({first.box.left + 0.5, first.box.top + 0.5, first.box.right - 0.5, first.box.bottom - 0.5}, second.box)) {
        out.push_back("text " + first.text + " " + describe(first.box) + " on text " + second.text + " " +
                      describe(second.box));
      }
    }
  }
  for (const auto& text : p.texts) {
    for (const auto& box : p.boxes) {
      if (overlaps({text.box.left + 0.5, text.box.top + 0.5, text.box.right - 0.5, text.box.bottom - 0.5}, box.box)) {
        out.push_back("text " + text.text + " " + describe(text.box) + " under box " + box.id + " " + describe(box.box));
      }
    }
  }
  return out;
}

// Texts drawn without a background that a line runs through (a pixel in
// from their edges), which the line hides: with `labels` the texts
// `is_label` picks, each by its own line (another line through a label is
// a label fault already), else the others (multiplicities), by any line.
inline std::vector<std::string> struck_faults(const Picture& p,
                                              const std::function<bool(const PictureText&)>& is_label,
                                              bool labels = true) {
  std::vector<std::string> out;
  for (const auto& text : p.texts) {
    if (text.has_background || is_label(text) != labels) continue;
    Rect inner{text.box.left + 1.0, text.box.top + 1.0, text.box.right - 1.0, text.box.bottom - 1.0};
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
      if (labels && i != text.line) continue;
      if (distance(p.lines[i], inner) == 0.0) {
        out.push_back("text " + text.text + " " + describe(text.box) + " struck by line " + p.lines[i].source + "->" +
                      p.lines[i].target);
        break;
      }
    }
  }
  return out;
}

// Lines that pass through the inside of a box they do not join.
inline std::vector<std::string> crossing_faults(const Picture& p) {
  std::vector<std::string> out;
  for (const auto& line : p.lines) {
    const Rect around = bounds(line);
    for (const auto& box : p.boxes) {
      if (box.id == line.source || box.id == line.target) continue;
      Rect inner{box.box.left + 0.5, box.box.top + 0.5, box.box.right - 0.5, box.box.bottom - 0.5};
      if (gap(around, inner) == 0.0 && distance(line, inner) == 0.0) {
        out.push_back("line " + line.source + "->" + line.target + " through " + box.id + " " + describe(box.box));
      }
    }
  }
  return out;
}

// Lines, icons and texts that reach outside the view box.
inline std::vector<std::string> view_faults(const Picture& p) {
  std::vector<std::string> out;
  auto outside = [&](double x, double y) {
    return x < p.view.left - 0.5 || x > p.view.right + 0.5 || y < p.view.top - 0.5 || y > p.view.bottom + 0.5;
  };
  for (const auto& line : p.lines) {
    for (const auto& point : line.points) {
      if (outside(point.x, point.y)) {
        out.push_back("line " + line.source + "->" + line.target + " reaches (" + std::to_string(point.x) + "," +
                      std::to_string(point.y) + ") outside " + describe(p.view));
        break;
      }
    }
  }
  for (const auto& icon : p.icons) {
    if (outside(icon.left, icon.top) || outside(icon.right, icon.bottom)) {
      out.push_back("icon " + describe(icon) + " outside " + describe(p.view));
    }
  }
  for (const auto& text : p.texts) {
    if (outside(text.box.left, text.box.top) || outside(text.box.right, text.box.bottom)) {
      out.push_back("text " + text.text + " " + describe(text.box) + " outside " + describe(p.view));
    }
  }
  for (const auto& box : p.boxes) {
    if (outside(box.box.left, box.box.top) || outside(box.box.right, box.box.bottom)) {
      out.push_back("box " + box.id + " " + describe(box.box) + " outside " + describe(p.view));
    }
  }
  return out;
}

// Frames that reach over a node they do not hold (`holds(frame, node)`).
inline std::vector<std::string> frame_faults(const Picture& p,
                                             const std::function<bool(const std::string&, const std::string&)>& holds) {
  std::vector<std::string> out;
  for (const auto& frame : p.frames) {
    for (const auto& box : p.boxes) {
      if (holds(frame.id, box.id)) continue;
      const Rect& b = box.box;
      if (b.left < frame.box.right && frame.box.left < b.right && b.top < frame.box.bottom && frame.box.top < b.bottom) {
        out.push_back("frame " + frame.id + " " + describe(frame.box) + " over " + box.id + " " + describe(b));
      }
    }
  }
  return out;
}

// Lines through a frame's title, other than the frame's own.
inline std::vector<std::string> title_faults(const Picture& p) {
  std::vector<std::string> out;
  for (const auto& frame : p.frames) {
    for (const auto& line : p.lines) {
      if (line.source == frame.id || line.target == frame.id) continue;
      if (distance(line, frame.title) == 0.0) {
        out.push_back("line " + line.source + "->" + line.target + " through the title of " + frame.id + " " +
                      describe(frame.title));
      }
    }
  }
  return out;
}

}  // namespace skedra::testing
