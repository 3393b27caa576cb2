/*
 * Scans a rendered flowchart SVG one line at a time and reduces it to rectangles in its own
 * coordinates. `read_drawing` remembers the class and first `data-` attribute of the latest `<g>`
 * line, and those two stay in force for every later line until the next group line. Each shape
 * line under them is boxed by `shape_box` and filed as a node box, frame, edge-label box or, for
 * edge paths with markers, an arrowhead box worked out by `arrowhead_at`. `clashes` then compares
 * the collected boxes with `overlaps` and `contains` and describes each conflict in words.
 */
#pragma once

// Reads back what a flowchart document draws where: node boxes, frames,
// edge-label boxes and arrowheads, from the writer's one-element-a-line
// output. For tests that check the picture's geometry rather than its text.

#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace skedra::testing {

struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// Comparisons are strict, so with zero clearance two boxes that only share an edge do not overlap.
// A positive clearance also counts near misses: with a.right = 10, b.left = 10.3 and clearance
// 0.5, 10.3 < 10.5 holds, so they count as overlapping if the other axis overlaps too.
inline bool overlaps(const Rect& a, const Rect& b, double clearance = 0.0) {
  return a.left < b.right + clearance && b.left < a.right + clearance &&
         a.top < b.bottom + clearance && b.top < a.bottom + clearance;
}

// Inclusive on every side, so two equal rectangles each contain the other.
inline bool contains(const Rect& outer, const Rect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Prints a box as, for example, "(10,20)-(30,40)".
inline std::string describe(const Rect& r) {
  std::ostringstream out;
  out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
  return out.str();
}

struct DrawnLabel {
  std::string text;
  Rect box;
};

struct Drawing {
  std::map<std::string, Rect> nodes;   // by node id: the box of the shape's elements
  std::map<std::string, Rect> frames;  // by subgraph id
  std::vector<DrawnLabel> labels;      // edge-label groups, in document order
  std::vector<Rect> arrowheads;        // the 8 x 8 heads at the ends of marked lines
};

// Takes an optional minus sign, digits, an optional fraction and an optional exponent, and skips
// everything else, including path command letters. For example, "M10,20 L30.5,-4" gives 10, 20,
// 30.5, -4.
inline std::vector<double> numbers_in(const std::string& text) {
  static const std::regex number(R"re(-?\d+(?:\.\d+)?(?:e-?\d+)?)re");
  std::vector<double> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
    out.push_back(std::stod(it->str()));
  }
  return out;
}

// The leading space in the pattern keeps a search for "x" from matching inside "cx" or "rx". A
// missing attribute reads as 0, and a value std::stod cannot parse throws.
inline double attribute_number(const std::string& line, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(" " + name + "=\"([^\"]*)\""))) return 0.0;
  return std::stod(m[1].str());
}

inline std::string attribute_text(const std::string& line, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(" " + name + "=\"([^\"]*)\""))) return {};
  return m[1].str();
}

// Rectangles and circles are boxed from their attributes. Any other shape is read as x,y pairs
// from its polygon points or path data, and the box spans all of those pairs.
inline Rect shape_box(const std::string& line) {
  if (line.find("<rect ") != std::string::npos) {
    double x = attribute_number(line, "x"), y = attribute_number(line, "y");
    return {x, y, x + attribute_number(line, "width"), y + attribute_number(line, "height")};
  }
  if (line.find("<circle ") != std::string::npos) {
    double cx = attribute_number(line, "cx"), cy = attribute_number(line, "cy");
    double r = attribute_number(line, "r");
    return {cx - r, cy - r, cx + r, cy + r};
  }
  std::vector<double> v = numbers_in(attribute_text(line, line.find("<polygon ") != std::string::npos ? "points" : "d"));
  // The start is inverted so the first pair sets every side. With no pairs it stays inverted,
  // which `overlaps` never reports and `united` ignores, because each min and max picks the other
  // box.
  Rect r{1e300, 1e300, -1e300, -1e300};
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
    r.left = std::min(r.left, v[i]);
    r.right = std::max(r.right, v[i]);
    r.top = std::min(r.top, v[i + 1]);
    r.bottom = std::max(r.bottom, v[i + 1]);
  }
  return r;
}

inline Rect united(const Rect& a, const Rect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// The head drawn at `end`, coming from `before`: 8 long and 8 wide.
inline Rect arrowhead_at(double bx, double by, double ex, double ey) {
  // The tip lies 8 units past the end along the line's direction, and the head is 4 units wide to
  // each side of it. From (0,0) to (10,0) the tip is (18,0), giving the box (10,-4)-(18,4). A
  // zero-length segment gets an 8 x 8 box centred on the end.
  double dx = ex - bx, dy = ey - by;
  double length = std::hypot(dx, dy);
  if (length == 0) return {ex - 4, ey - 4, ex + 4, ey + 4};
  double tx = ex + dx / length * 8, ty = ey + dy / length * 8;
  return {std::min(ex, tx) - std::abs(dy / length) * 4, std::min(ey, ty) - std::abs(dx / length) * 4,
          std::max(ex, tx) + std::abs(dy / length) * 4, std::max(ey, ty) + std::abs(dx / length) * 4};
}

inline Drawing read_drawing(const std::string& svg) {
  // Group 2 is the value of a `data-` attribute only when it comes right after `class`; otherwise
  // the id is empty.
  static const std::regex group(R"re(<g class="([^"]*)"(?: data-[a-z-]+="([^"]*)")?)re");
  Drawing drawing;
  std::istringstream lines(svg);
  std::string line;
  std::string kind;
  std::string id;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_search(line, m, group)) {
      kind = m[1].str();
      id = m[2].str();
      continue;
    }
    bool shape = line.find("<rect ") != std::string::npos || line.find("<polygon ") != std::string::npos ||
                 line.find("<circle ") != std::string::npos || line.find("<path ") != std::string::npos;
    // Any class starting with "node" counts, and every shape line of the same id is merged into
    // one box.
    if (kind.rfind("node", 0) == 0 && shape) {
      Rect box = shape_box(line);
      auto found = drawing.nodes.find(id);
      drawing.nodes[id] = found == drawing.nodes.end() ? box : united(found->second, box);
    } else if (kind == "subgraph" && line.find("<rect ") != std::string::npos) {
      // Only rect lines make a frame, and a later rect under the same id replaces the earlier one.
      drawing.frames[id] = shape_box(line);
    } else if (kind == "edge-label" && line.find("<rect ") != std::string::npos) {
      drawing.labels.push_back({{}, shape_box(line)});
    } else if (kind == "edge-label" && line.find("<text ") != std::string::npos) {
      // Takes the text between `>` and `</text>` on the same line, with entities left as written.
      // It names the label most recently opened by its rect.
      static const std::regex text(R"re(>([^<]*)</text>)re");
      if (std::regex_search(line, m, text)) drawing.labels.back().text = m[1].str();
    } else if (kind == "edge" && line.find("<path ") != std::string::npos) {
      std::vector<double> v = numbers_in(attribute_text(line, "d"));
      // Needs at least two points. marker-end points the head along the last segment, and
      // marker-start points it from the second point back past the first.
      if (v.size() >= 4 && line.find("marker-end") != std::string::npos) {
        std::size_t n = v.size();
        drawing.arrowheads.push_back(arrowhead_at(v[n - 4], v[n - 3], v[n - 2], v[n - 1]));
      }
      if (v.size() >= 4 && line.find("marker-start") != std::string::npos) {
        drawing.arrowheads.push_back(arrowhead_at(v[2], v[3], v[0], v[1]));
      }
    }
  }
  return drawing;
}

// Every way in which the drawing hides text or stacks boxes: labels that
// overlap or touch each other, a node or an arrowhead; frames that overlap
// without one holding the other. Empty when the picture is clean.
inline std::vector<std::string> clashes(const Drawing& d) {
  // Label pairs are compared once each, because j starts after i. The 0.5 clearance makes touching
  // count as a clash.
  std::vector<std::string> out;
  for (std::size_t i = 0; i < d.labels.size(); ++i) {
    const auto& label = d.labels[i];
    for (std::size_t j = i + 1; j < d.labels.size(); ++j) {
      if (overlaps(label.box, d.labels[j].box, 0.5)) {
        out.push_back("label " + label.text + " " + describe(label.box) + " on label " + d.labels[j].text + " " +
                      describe(d.labels[j].box));
      }
    }
    for (const auto& [id, node] : d.nodes) {
      if (overlaps(label.box, node, 0.5)) {
        out.push_back("label " + label.text + " " + describe(label.box) + " on node " + id + " " + describe(node));
      }
    }
    for (const auto& head : d.arrowheads) {
      if (overlaps(label.box, head, 0.5)) {
        out.push_back("label " + label.text + " " + describe(label.box) + " on arrowhead " + describe(head));
      }
    }
  }
  // Frames use zero clearance, so frames that only touch, or one nested inside the other, are not
  // reported.
  for (auto a = d.frames.begin(); a != d.frames.end(); ++a) {
    for (auto b = std::next(a); b != d.frames.end(); ++b) {
      if (overlaps(a->second, b->second) && !contains(a->second, b->second) && !contains(b->second, a->second)) {
        out.push_back("frame " + a->first + " " + describe(a->second) + " on frame " + b->first + " " +
                      describe(b->second));
      }
    }
  }
  return out;
}

}  // namespace skedra::testing
