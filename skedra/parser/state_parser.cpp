/*
 * Parses state diagram text into a StateDiagram of nested states, transitions and notes. After the
 * header check, parse_line tries each numbered line against a fixed order of forms and records the
 * result in the current Scope of one ParserState. A line "state X {" pushes a Composite whose
 * Scope collects its own states and transitions. A "}" closes it: parallel start or end pseudo
 * states are merged into fork and join bars, the composite becomes a state of the enclosing scope,
 * and its transitions move up there. "[*]" tokens get generated ids, and the transition search
 * counts its steps in a thread-local counter read by transition_search_steps.
 */
#include "skedra/parser/state_parser.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pytext/str_repr.h"
#include "skedra/parser/line_reader.h"
#include "skedra/text/utf8.h"

namespace skedra {
namespace {

// A state while its scope is still open; finish turns it into a State.
struct StateInfo {
  std::string id;
  std::string label;
  StateType state_type = StateType::NORMAL;
  std::vector<State> children;
};

// The states of one scope in the order of first mention.
class Scope {
 public:
  // The pointer goes into states_, so a later put that grows the vector, or remove_if_type, can
  // invalidate it.
  StateInfo* find(const std::string& id) {
    auto found = index_.find(id);
    return found == index_.end() ? nullptr : &states_[found->second];
  }

  // Puts `info` under its id: a new id goes last, a known one keeps its place.
  StateInfo& put(StateInfo info) {
    // A known id is overwritten in place with the new label, type and children. For example, a
    // composite closed after its id already appeared in a transition keeps that first position.
    if (StateInfo* existing = find(info.id)) {
      *existing = std::move(info);
      return *existing;
    }
    index_.emplace(info.id, states_.size());
    states_.push_back(std::move(info));
    return states_.back();
  }

  StateInfo& ensure(const std::string& id) {
    if (StateInfo* existing = find(id)) return *existing;
    // A state seen only by its id gets the id as its label.
    return put({id, id, StateType::NORMAL, {}});
  }

  // Positions shift after removal, so index_ is rebuilt; the kept states stay in their order.
  void remove_if_type(StateType type) {
    std::vector<StateInfo> kept;
    for (auto& info : states_) {
      if (info.state_type != type) kept.push_back(std::move(info));
    }
    states_ = std::move(kept);
    index_.clear();
    for (std::size_t i = 0; i < states_.size(); ++i) index_.emplace(states_[i].id, i);
  }

  std::vector<StateInfo>& states() { return states_; }
  std::vector<Transition>& transitions() { return transitions_; }

  // Callable only on an rvalue: ids, labels and children are moved out into the returned States.
  std::vector<State> finish() && {
    std::vector<State> out;
    out.reserve(states_.size());
    for (auto& info : states_) {
      out.push_back({std::move(info.id), std::move(info.label), info.state_type,
                     std::move(info.children)});
    }
    return out;
  }

 private:
  std::vector<StateInfo> states_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<Transition> transitions_;
};

struct Composite {
  std::string id;
  std::string label;
  Scope scope;
};

struct ParserState {
  Scope top;
  std::vector<Composite> open;  // innermost last
  std::vector<StateNote> notes;
  // The start and end counters are shared by all composites and never reset, so ids stay distinct
  // across them: "__start_A_0" and then "__start_B_1".
  std::size_t start_count = 0;
  std::size_t end_count = 0;

  // Statements land in the innermost open composite, or in the top scope when none is open.
  Scope& current() { return open.empty() ? top : open.back().scope; }
};

bool is_blank_at(std::string_view text, std::size_t at) {
  return at < text.size() && is_unicode_space(code_point_at(text, at));
}

// End of the run of non-blank characters starting at `at`.
std::size_t token_end(std::string_view text, std::size_t at) {
  while (at < text.size() && !is_blank_at(text, at)) {
    // decode_code_point moves at past one whole code point, so multi-byte characters are never
    // split.
    decode_code_point(text, at);
  }
  return at;
}

// The rest after `keyword` and one or more blanks, or nothing.
std::optional<std::string_view> after_keyword(std::string_view line, std::string_view keyword) {
  // The keyword must be followed by a blank, so neither "stateX" nor a bare "state" matches.
  if (!line.starts_with(keyword) || !is_blank_at(line, keyword.size())) return std::nullopt;
  return line.substr(skip_spaces(line, keyword.size()));
}

bool is_single_token(std::string_view text) {
  return !text.empty() && token_end(text, 0) == text.size();
}

// `"label" as token` (the whole text): the label and the token.
std::optional<std::pair<std::string_view, std::string_view>> labelled_token(std::string_view text) {
  // For `"Long name" as S` this gives ("Long name", "S"). An empty label, no blank after the
  // closing quote, or more than one token after "as" is refused.
  if (text.size() < 2 || text.front() != '"') return std::nullopt;
  std::size_t close = text.find('"', 1);
  if (close == std::string_view::npos || close == 1) return std::nullopt;
  if (!is_blank_at(text, close + 1)) return std::nullopt;
  std::string_view after = text.substr(skip_spaces(text, close + 1));
  auto token = after_keyword(after, "as");
  if (!token || !is_single_token(*token)) return std::nullopt;
  return std::pair{text.substr(1, close - 1), *token};
}

std::string resolve_pseudo_state(const std::string& token, bool is_source, ParserState& state) {
  // Any token other than "[*]" is used as a state id as it stands.
  if (token != "[*]") return token;
  std::string kind = is_source ? "__start_" : "__end_";
  std::string id;
  // At top level every start is "__start_0" and every end "__end_0", so all top-level "[*]"
  // sources share one start state. Inside a composite, each occurrence gets a fresh numbered id.
  if (state.open.empty()) {
    id = kind + "0";
  } else {
    std::size_t& counter = is_source ? state.start_count : state.end_count;
    id = kind + state.open.back().id + "_" + std::to_string(counter++);
  }
  Scope& scope = state.current();
  // An existing state under this id is left as it is.
  if (scope.find(id) == nullptr) {
    scope.put({id, "", is_source ? StateType::START : StateType::END, {}});
  }
  return id;
}

// Two or more starts of one composite become one fork bar, two or more ends
// one join bar.
void merge_parallel_pseudo_states(Composite& composite) {
  struct Merge {
    StateType pseudo;
    StateType bar;
    const char* prefix;
    bool at_source;
  };
  // Example: composite P with starts __start_P_0 and __start_P_1 loses both and gains one FORK
  // state "__fork_P", appended last, and every transition that left either start now leaves
  // "__fork_P".
  for (const Merge& merge : {Merge{StateType::START, StateType::FORK, "__fork_", true},
                             Merge{StateType::END, StateType::JOIN, "__join_", false}}) {
    std::vector<std::string> ids;
    for (const auto& info : composite.scope.states()) {
      if (info.state_type == merge.pseudo) ids.push_back(info.id);
    }
    // A single start or end stays as an ordinary pseudo state.
    if (ids.size() < 2) continue;
    std::string bar = merge.prefix + composite.id;
    composite.scope.remove_if_type(merge.pseudo);
    composite.scope.put({bar, "", merge.bar, {}});
    for (auto& transition : composite.scope.transitions()) {
      std::string& end = merge.at_source ? transition.source : transition.target;
      if (std::find(ids.begin(), ids.end(), end) != ids.end()) end = bar;
    }
  }
}

void close_composite(ParserState& state) {
  // The composite is popped before current() is asked, so its state and transitions go to the
  // enclosing scope.
  Composite composite = std::move(state.open.back());
  state.open.pop_back();
  merge_parallel_pseudo_states(composite);
  // Transitions are moved out before finish consumes the scope. They are added to the outer list,
  // so in the end every transition, however deep, sits in the top scope's list.
  std::vector<Transition> transitions = std::move(composite.scope.transitions());
  Scope& outer = state.current();
  // If the outer scope already names this id, put replaces that entry in its place with the
  // composite's label and children.
  outer.put({composite.id, composite.label, StateType::NORMAL, std::move(composite.scope).finish()});
  auto& into = outer.transitions();
  into.insert(into.end(), std::make_move_iterator(transitions.begin()),
              std::make_move_iterator(transitions.end()));
}

bool parse_composite_open(std::string_view line, long number, ParserState& state) {
  auto rest = after_keyword(line, "state");
  // Only a line ending in "{" opens a composite; its head is either one token or `"label" as
  // token`.
  if (!rest || rest->empty() || rest->back() != '{') return false;
  std::string_view head = trim_right(rest->substr(0, rest->size() - 1));
  std::string id;
  std::string label;
  if (auto labelled = labelled_token(head)) {
    label = std::string(labelled->first);
    id = std::string(labelled->second);
  } else if (is_single_token(head)) {
    id = label = std::string(head);
  } else {
    return false;
  }
  // Once kMaxCompositeDepth composites are open, one more is refused with this line's number.
  if (state.open.size() >= kMaxCompositeDepth) {
    throw ParseError("Composite states nest deeper than " + std::to_string(kMaxCompositeDepth) +
                         " levels",
                     number);
  }
  state.open.push_back({std::move(id), std::move(label), {}});
  return true;
}

// Form "state ID <<choice>>", "<<fork>>" or "<<join>>"; the kind must match exactly, or the line
// falls through to later forms.
bool parse_pseudo_declaration(std::string_view line, ParserState& state) {
  auto rest = after_keyword(line, "state");
  if (!rest) return false;
  std::size_t end = token_end(*rest, 0);
  if (end == 0 || !is_blank_at(*rest, end)) return false;
  std::string_view kind = rest->substr(skip_spaces(*rest, end));
  StateType type;
  if (kind == "<<choice>>") {
    type = StateType::CHOICE;
  } else if (kind == "<<fork>>") {
    type = StateType::FORK;
  } else if (kind == "<<join>>") {
    type = StateType::JOIN;
  } else {
    return false;
  }
  std::string id(rest->substr(0, end));
  // put overwrites any state of this id, setting its label back to the id.
  state.current().put({id, id, type, {}});
  return true;
}

bool parse_state_label(std::string_view line, ParserState& state) {
  auto rest = after_keyword(line, "state");
  if (!rest) return false;
  auto labelled = labelled_token(*rest);
  if (!labelled) return false;
  // Only the label changes; the state is created first if the scope does not know it.
  state.current().ensure(std::string(labelled->second)).label = std::string(labelled->first);
  return true;
}

// `token <blanks?> ":" <blanks?> text` with the token as long as it can be:
// the token and the trimmed text.
std::optional<std::pair<std::string_view, std::string_view>> token_colon_text(
    std::string_view text) {
  // Ends are tried from the first token's end down to 1. In "a:b: text" the end at 4 finds no
  // colon, so the end at 3 gives the token "a:b" and the text "text".
  for (std::size_t end = token_end(text, 0); end > 0; --end) {
    std::size_t colon = skip_spaces(text, end);
    if (colon >= text.size() || text[colon] != ':') continue;
    std::string_view rest = trim(text.substr(colon + 1));
    // A colon followed only by blanks does not count, and the search moves left.
    if (!rest.empty()) return std::pair{text.substr(0, end), rest};
  }
  return std::nullopt;
}

// Only "note left of" and "note right of" are read here. Notes go into one shared list whatever
// the scope, while the noted state is created in the current scope.
bool parse_note(std::string_view line, ParserState& state) {
  auto rest = after_keyword(line, "note");
  if (!rest) return false;
  std::string position;
  if (auto after = after_keyword(*rest, "left")) {
    position = "left";
    rest = after;
  } else if (auto after_right = after_keyword(*rest, "right")) {
    position = "right";
    rest = after_right;
  } else {
    return false;
  }
  rest = after_keyword(*rest, "of");
  if (!rest) return false;
  auto parts = token_colon_text(*rest);
  if (!parts) return false;
  std::string id(parts->first);
  state.current().ensure(id);
  state.notes.push_back({id, std::string(parts->second), position});
  return true;
}

struct TransitionParts {
  std::string_view source;
  std::string_view target;
  std::string_view label;
};

// Counts steps of the transition search in this thread; it is never reset here.
thread_local std::size_t transition_steps = 0;

// Where a target that starts before `token_end` may stop: at the token's end
// when only a label or nothing follows, or at a colon inside the token that a
// label follows. The largest such end wins, and it does not depend on where
// the target starts, so the arrows of `S-->S-->S` (all followed by the same
// token) share one search, taken further left only while it finds nothing.
class TargetEnds {
 public:
  explicit TargetEnds(std::string_view line) : line_(line) {}

  // The target's end and the label behind it, for a target starting at
  // `start` and running at most to `token_end`.
  std::optional<std::pair<std::size_t, std::string_view>> find(std::size_t start,
                                                                std::size_t token_end) {
    // A new token_end restarts the downward scan; with the same token_end, the earlier result or
    // scan position is reused.
    if (token_end != token_end_) {
      token_end_ = token_end;
      next_ = token_end;
      found_.reset();
    }
    while (!found_ && next_ > start) {
      ++transition_steps;
      if (auto label = label_behind(next_)) found_ = std::pair{next_, *label};
      else --next_;
    }
    // A cached end must lie after this target's start, so that the target is not empty.
    if (found_ && found_->first > start) return found_;
    return std::nullopt;
  }

 private:
  // The label when the line may end a target at `end`: nothing at all, or
  // optional blanks, a colon and a label that is more than blanks.
  std::optional<std::string_view> label_behind(std::size_t end) const {
    // In "A-->B : go", an end of 5 (after B) gives "go", while an end of 4 sees "B" instead of a
    // colon and gives nothing.
    std::string_view rest = line_.substr(end);
    if (rest.empty()) return std::string_view{};
    std::size_t colon = skip_spaces(rest, 0);
    if (colon >= rest.size() || rest[colon] != ':') return std::nullopt;
    std::string_view label = trim(rest.substr(colon + 1));
    if (label.empty()) return std::nullopt;
    return label;
  }

  std::string_view line_;
  std::size_t token_end_ = std::string_view::npos;
  std::size_t next_ = 0;
  std::optional<std::pair<std::size_t, std::string_view>> found_;
};

// `source --> target [: label]`, where the source is taken as long as it can
// be and then the target.
std::optional<TransitionParts> split_transition(std::string_view line) {
  // The source may not run past the first token, so a source with a blank inside is never taken.
  std::size_t source_limit = token_end(line, 0);
  TargetEnds ends(line);
  // Arrows are tried from the rightmost leftward, so the longest source wins. In "A-->B-->C" the
  // source is "A-->B" and the target "C". arrow > 0 keeps the source non-empty.
  for (std::size_t arrow = line.rfind("-->"); arrow != std::string_view::npos && arrow > 0;
       arrow = arrow == 0 ? std::string_view::npos : line.rfind("-->", arrow - 1)) {
    ++transition_steps;
    std::string_view source = trim_right(line.substr(0, arrow));
    if (source.empty() || source.size() > source_limit) continue;
    std::size_t target_start = skip_spaces(line, arrow + 3);
    // A target that starts inside the first token runs to that token's end;
    // only the one arrow after the first token's blanks needs a new scan.
    std::size_t longest = target_start < source_limit ? source_limit : token_end(line, target_start);
    if (auto end = ends.find(target_start, longest)) {
      return TransitionParts{source, line.substr(target_start, end->first - target_start), end->second};
    }
  }
  return std::nullopt;
}

bool parse_transition(std::string_view line, ParserState& state) {
  auto parts = split_transition(line);
  if (!parts) return false;
  // The source is resolved before the target, so in "[*] --> [*]" the start id is made first.
  std::string source = resolve_pseudo_state(std::string(parts->source), true, state);
  std::string target = resolve_pseudo_state(std::string(parts->target), false, state);
  Scope& scope = state.current();
  // Both ends are ensured, so states first named in a transition exist in the current scope,
  // source before target.
  scope.ensure(source);
  scope.ensure(target);
  scope.transitions().push_back({source, target, std::string(parts->label)});
  return true;
}

bool parse_description(std::string_view line, ParserState& state) {
  auto parts = token_colon_text(line);
  if (!parts) return false;
  // A "note: ..." line (any case) is consumed without effect, so no state called note is created.
  if (equals_ignoring_case(parts->first, "note")) return true;
  state.current().ensure(std::string(parts->first)).label = std::string(parts->second);
  return true;
}

bool parse_identifier(std::string_view line, ParserState& state) {
  char first = line.front();
  bool starts_well = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
  // The whole line must be one word starting with an ASCII letter or "_"; any line that fits no
  // form at all is ignored.
  if (!starts_well || scan_word(line, 0) != line.size()) return false;
  state.current().ensure(std::string(line));
  return true;
}

void parse_line(std::string_view line, long number, ParserState& state) {
  // A "}" with no open composite is an error carrying its line number.
  if (line == "}") {
    if (state.open.empty()) throw ParseError("Unexpected '}'", number);
    close_composite(state);
    return;
  }
  if (parse_composite_open(line, number, state)) return;
  if (parse_pseudo_declaration(line, state)) return;
  if (parse_state_label(line, state)) return;
  if (parse_note(line, state)) return;
  // Transitions are tried before descriptions: otherwise "A-->B: go" would read as the label "go"
  // for a state named "A-->B".
  if (parse_transition(line, state)) return;
  if (parse_description(line, state)) return;
  parse_identifier(line, state);
}

}  // namespace

std::size_t transition_search_steps() { return transition_steps; }

StateDiagram parse_state_diagram(std::string_view text) {
  std::vector<NumberedLine> lines = read_diagram_lines(text);
  // An input with no diagram lines at all is refused.
  if (lines.empty()) throw ParseError("Empty input");
  const NumberedLine& header = lines.front();
  // Only the first line is checked, ignoring letter case.
  if (!equals_ignoring_case(header.text, "stateDiagram") &&
      !equals_ignoring_case(header.text, "stateDiagram-v2")) {
    throw ParseError("Expected 'stateDiagram' or 'stateDiagram-v2' declaration, got: " +
                         pytext::str_repr(header.text),
                     header.number);
  }
  ParserState state;
  for (std::size_t i = 1; i < lines.size(); ++i) parse_line(lines[i].text, lines[i].number, state);
  if (!state.open.empty()) {
    // Only the innermost unclosed composite is named.
    throw ParseError("Unclosed composite state '" + state.open.back().id + "'");
  }
  StateDiagram diagram;
  // Transitions are taken before finish consumes the top scope; they include those moved up from
  // every closed composite.
  diagram.transitions = std::move(state.top.transitions());
  diagram.states = std::move(state.top).finish();
  diagram.notes = std::move(state.notes);
  return diagram;
}

}  // namespace skedra
