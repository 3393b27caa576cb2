#include "skedra/skedra.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "skedra/budget/work_budget.h"
#include "skedra/layout/class_layout.h"
#include "skedra/layout/er_layout.h"
#include "skedra/layout/flowchart_layout.h"
#include "skedra/layout/layout_diagram.h"
#include "skedra/layout/state_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/class_parser.h"
#include "skedra/parser/er_parser.h"
#include "skedra/parser/flowchart_parser.h"
#include "skedra/parser/state_parser.h"
#include "skedra/render/class_svg.h"
#include "skedra/render/er_svg.h"
#include "skedra/render/flowchart_svg.h"
#include "skedra/render/state_svg.h"
#include "skedra/layout/gitgraph_layout.h"
#include "skedra/layout/mindmap_layout.h"
#include "skedra/layout/sequence_layout.h"
#include "skedra/parser/gantt_parser.h"
#include "skedra/parser/gitgraph_parser.h"
#include "skedra/parser/mindmap_parser.h"
#include "skedra/render/gantt_svg.h"
#include "skedra/render/gitgraph_svg.h"
#include "skedra/render/mindmap_svg.h"
#include "skedra/parser/pie_parser.h"
#include "skedra/parser/sequence_parser.h"
#include "skedra/render/pie_svg.h"
#include "skedra/render/sequence_svg.h"

namespace skedra {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_word(char c) {
  auto byte = static_cast<unsigned char>(c);
  return std::isalnum(byte) != 0 || c == '_' || byte >= 0x80;
}
bool is_quote(char c) { return c == '\'' || c == '"'; }

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && is_space(text[i])) ++i;
  return i;
}

bool expect(std::string_view text, std::size_t& i, std::string_view literal) {
  if (text.substr(i, literal.size()) != literal) return false;
  i += literal.size();
  return true;
}

// The theme name of a `"theme": "name"` pair starting at `i`, and where the
// pair ends, or nothing when none starts there.
std::optional<std::pair<std::string, std::size_t>> theme_pair_at(std::string_view text,
                                                                  std::size_t i) {
  if (i >= text.size() || !is_quote(text[i])) return std::nullopt;
  ++i;
  if (!expect(text, i, "theme")) return std::nullopt;
  if (i >= text.size() || !is_quote(text[i])) return std::nullopt;
  i = skip_space(text, i + 1);
  if (!expect(text, i, ":")) return std::nullopt;
  i = skip_space(text, i);
  if (i >= text.size() || !is_quote(text[i])) return std::nullopt;
  std::size_t name_start = ++i;
  while (i < text.size() && is_word(text[i])) ++i;
  if (i == name_start || i >= text.size() || !is_quote(text[i])) return std::nullopt;
  return std::pair{std::string(text.substr(name_start, i - name_start)), i + 1};
}

struct DirectiveMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string theme;
};

// The directive when it matches with its leading whitespace starting at the
// line start `line_start`. Otherwise `settled` tells how far no later line
// start can match either: every line start inside the blank run reaches the
// same first character, and every one before the object's closing brace the
// same brace, so the search goes on after them instead of reading a long run
// of blank lines, or one object, once per line.
std::optional<DirectiveMatch> match_directive_at(std::string_view text, std::size_t line_start,
                                                 std::size_t& settled) {
  std::size_t i = skip_space(text, line_start);
  settled = i;
  if (!expect(text, i, "%%{")) return std::nullopt;
  i = skip_space(text, i);
  if (!expect(text, i, "init")) return std::nullopt;
  i = skip_space(text, i);
  if (!expect(text, i, ":")) return std::nullopt;
  i = skip_space(text, i);
  if (!expect(text, i, "{")) return std::nullopt;
  std::size_t close = text.find('}', i);
  if (close == std::string_view::npos) {
    settled = text.size();
    return std::nullopt;
  }
  settled = close;
  // The object holds no nested object: its theme pair lies before the first
  // closing brace, and where several do, the last one counts.
  std::optional<std::string> theme;
  for (std::size_t k = i; k < close; ++k) {
    auto pair = theme_pair_at(text, k);
    if (pair && pair->second <= close) theme = pair->first;
  }
  if (!theme) return std::nullopt;
  std::size_t j = skip_space(text, close + 1);
  if (!expect(text, j, "}%%")) return std::nullopt;
  while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
  if (j < text.size() && text[j] != '\n') return std::nullopt;
  return DirectiveMatch{line_start, j, *theme};
}

enum class DiagramKind {
  sequence, class_diagram, er, pie, mindmap, gantt, state, git_graph, flowchart
};

bool starts_with_word(std::string_view line, std::string_view word) {
  if (line.substr(0, word.size()) != word) return false;
  if (line.size() == word.size()) return true;
  char next = line[word.size()];
  return !(std::isalnum(static_cast<unsigned char>(next)) != 0 || next == '_');
}

DiagramKind detect_kind(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    std::size_t first = 0;
    while (first < line.size() && is_space(line[first])) ++first;
    line.remove_prefix(first);
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    if (!line.empty() && line.substr(0, 2) != "%%") {
      if (line.starts_with("sequenceDiagram")) return DiagramKind::sequence;
      if (line.starts_with("classDiagram")) return DiagramKind::class_diagram;
      if (line.starts_with("erDiagram")) return DiagramKind::er;
      if (starts_with_word(line, "pie")) return DiagramKind::pie;
      if (line.starts_with("mindmap")) return DiagramKind::mindmap;
      if (starts_with_word(line, "gantt")) return DiagramKind::gantt;
      if (line.starts_with("stateDiagram")) return DiagramKind::state;
      if (line.starts_with("gitGraph")) return DiagramKind::git_graph;
      return DiagramKind::flowchart;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return DiagramKind::flowchart;
}

const char* kind_name(DiagramKind kind) {
  switch (kind) {
    case DiagramKind::sequence: return "Sequence diagrams";
    case DiagramKind::class_diagram: return "Class diagrams";
    case DiagramKind::er: return "ER diagrams";
    case DiagramKind::pie: return "Pie charts";
    case DiagramKind::mindmap: return "Mindmaps";
    case DiagramKind::gantt: return "Gantt charts";
    case DiagramKind::state: return "State diagrams";
    case DiagramKind::git_graph: return "Git graphs";
    case DiagramKind::flowchart: return "Flowcharts";
  }
  return "These diagrams";
}

bool is_blank(std::string_view text) {
  for (char c : text) {
    if (!is_space(c)) return false;
  }
  return true;
}

// Where some edge labels find no spot by their own lines (lines crossing
// in a gap between layers, a pair bowed into the room of another), or
// lines bowed apart for their labels pass through a node, the flowchart is
// laid out again with its gaps between layers wider, by half, then twice
// and three times as wide, until none is left; the picture with fewest
// such faults stands, the narrower where they tie. Past the label search's
// budget every label takes a fixed spot, which more room would not change:
// no second layout then. Nor once the searches so far have spent a quarter
// of one search's budget: a chart whose labels are that costly to place (a
// label hundreds of pixels wide among crossing lines) would cost as much
// again for each wider layout. Nor where more than a few labels and more
// than a quarter of them found no spot: so many labels crowd one place (a
// hundred lines between the same two nodes, a cross product of labelled
// lines), which wider gaps between layers do not give room for, and each
// layout would cost as much as the first. Nor where the only faults are
// labels of crowds (more labelled lines between two nodes than get lines of
// their own): wider gaps give a crowd no more lines, and its labels share
// theirs.
std::string render_flowchart(const Diagram& diagram, const MeasureFn& measure_fn, const Theme* theme) {
  constexpr double kWiderGaps[] = {1.5, 2.0, 3.0};
  constexpr double kRelayoutShare = 0.25;
  constexpr std::size_t kFewLabels = 16;
  auto faults = [](const FlowchartDrawing& drawing) { return drawing.labels_astray + drawing.lines_through_nodes; };
  FlowchartDrawing best = draw_flowchart(diagram, layout_flowchart(diagram, measure_fn), theme);
  double spent = best.search_share;
  const bool crowded = (best.labels_astray > kFewLabels && 4 * best.labels_astray > best.labels) ||
                       (best.lines_through_nodes == 0 && best.labels_astray == best.crowd_labels_astray);
  for (double wider : kWiderGaps) {
    if (faults(best) == 0 || best.search_spent || spent >= kRelayoutShare || crowded) break;
    FlowchartDrawing next = draw_flowchart(diagram, layout_flowchart(diagram, measure_fn, wider), theme);
    spent += next.search_share;
    if (faults(next) < faults(best)) best = std::move(next);
  }
  return std::move(best.svg);
}

std::string render_resolved(std::string_view source, const Theme* caller_theme,
                            std::optional<std::string_view> caller_name) {
  if (is_blank(source)) throw std::invalid_argument("Empty diagram source");
  WorkBudget budget;
  ThemeDirective directive = extract_theme_directive(source);
  const Theme* theme = caller_theme;
  if (theme == nullptr && caller_name) theme = &get_theme(*caller_name);
  if (theme == nullptr && directive.found) theme = &get_theme(directive.theme_name);
  if (theme == nullptr) theme = &DEFAULT_THEME;

  TextMeasurer measurer;
  DiagramKind kind = detect_kind(directive.cleaned);
  if (kind == DiagramKind::class_diagram) {
    ClassDiagram model = parse_class_diagram(directive.cleaned);
    return render_class_diagram(model, layout_class_diagram(model, measurer.measure_fn()), theme);
  }
  if (kind == DiagramKind::er) {
    ERDiagram model = parse_er_diagram(directive.cleaned);
    return render_er_diagram(model, layout_er_diagram(model, measurer.measure_fn()), theme);
  }
  if (kind == DiagramKind::state) {
    StateDiagram model = parse_state_diagram(directive.cleaned);
    return render_state_svg(model, layout_state_diagram(model, measurer.measure_fn()), theme);
  }
  if (kind == DiagramKind::sequence) {
    SequenceDiagram model = parse_sequence(directive.cleaned);
    return render_sequence_svg(model, layout_sequence(model, measurer.measure_fn()), theme);
  }
  if (kind == DiagramKind::pie) return render_pie_svg(parse_pie(directive.cleaned), theme);
  if (kind == DiagramKind::gantt) return render_gantt_svg(parse_gantt(directive.cleaned), theme);
  if (kind == DiagramKind::git_graph) {
    GitGraph graph = parse_gitgraph(directive.cleaned);
    return render_gitgraph_svg(graph, layout_gitgraph(graph, measurer.measure_fn()), theme);
  }
  if (kind == DiagramKind::mindmap) {
    MindmapDiagram mindmap = parse_mindmap(directive.cleaned);
    return render_mindmap_svg(mindmap, layout_mindmap(mindmap, measurer.measure_fn()), theme);
  }
  if (kind != DiagramKind::flowchart) {
    throw std::runtime_error(std::string(kind_name(kind)) + " are not supported yet");
  }
  Diagram diagram = parse_flowchart(directive.cleaned);
  return render_flowchart(diagram, measurer.measure_fn(), theme);
}

std::mutex& rasterizer_mutex() {
  static std::mutex mutex;
  return mutex;
}

SvgRasterizer& rasterizer_slot() {
  static SvgRasterizer rasterizer;
  return rasterizer;
}

bool has_png_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".png";
}

void write_rendering(const std::string& path, const std::string& svg) {
  std::filesystem::path target(path);
  std::string bytes = has_png_extension(target) ? svg_to_png(svg) : svg;
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("Cannot write " + path);
}

void check_parent(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
    throw std::runtime_error("Parent directory does not exist: " + parent.string());
  }
}

}  // namespace

ThemeDirective extract_theme_directive(std::string_view source) {
  ThemeDirective result;
  std::optional<DirectiveMatch> match;
  for (std::size_t line_start = 0; line_start <= source.size();) {
    std::size_t settled = line_start;
    match = match_directive_at(source, line_start, settled);
    if (match) break;
    std::size_t next = source.find('\n', settled);
    if (next == std::string_view::npos) break;
    line_start = next + 1;
  }
  std::string cleaned;
  if (match) {
    result.found = true;
    result.theme_name = match->theme;
    cleaned = std::string(source.substr(0, match->begin)) + std::string(source.substr(match->end));
  } else {
    cleaned = std::string(source);
  }
  std::size_t first = cleaned.find_first_not_of("\r\n");
  result.cleaned = first == std::string::npos ? std::string() : cleaned.substr(first);
  return result;
}

std::string render_diagram(std::string_view source) {
  return render_resolved(source, nullptr, std::nullopt);
}

std::string render_diagram(std::string_view source, const Theme& theme) {
  return render_resolved(source, &theme, std::nullopt);
}

std::string render_diagram(std::string_view source, std::string_view theme_name) {
  return render_resolved(source, nullptr, theme_name);
}

void install_svg_rasterizer(SvgRasterizer rasterizer) {
  std::lock_guard lock(rasterizer_mutex());
  rasterizer_slot() = std::move(rasterizer);
}

bool has_svg_rasterizer() {
  std::lock_guard lock(rasterizer_mutex());
  return static_cast<bool>(rasterizer_slot());
}

std::string svg_to_png(std::string_view svg) {
  SvgRasterizer rasterizer;
  {
    std::lock_guard lock(rasterizer_mutex());
    rasterizer = rasterizer_slot();
  }
  if (!rasterizer) {
    throw std::runtime_error(
        "PNG rendering requires an SVG rasteriser (librsvg), which this program does not have");
  }
  return rasterizer(svg);
}

std::string render_to_png(std::string_view source) { return svg_to_png(render_diagram(source)); }

std::string render_to_png(std::string_view source, std::string_view theme_name) {
  return svg_to_png(render_diagram(source, theme_name));
}

void render_to_file(std::string_view source, const std::string& path) {
  check_parent(path);
  write_rendering(path, render_diagram(source));
}

void render_to_file(std::string_view source, const std::string& path,
                    std::string_view theme_name) {
  check_parent(path);
  write_rendering(path, render_diagram(source, theme_name));
}

}  // namespace skedra
