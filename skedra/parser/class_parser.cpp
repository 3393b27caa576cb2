/*
 * Turns class diagram text into a ClassDiagram. Lines are read, multi-line class blocks are joined
 * into single logical lines, and the first line must be the classDiagram header. Each later line
 * is tried against the statement parsers in a fixed order until one accepts it. Accepted
 * statements record classes, members, annotations and relations in one ParserState, which keeps
 * classes in first-mention order behind a name index so that repeated mentions reuse one entry.
 * finish then moves everything into the diagram, which spends the state.
 */
#include "skedra/parser/class_parser.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pytext/str_repr.h"
#include "skedra/parser/line_reader.h"
#include "skedra/text/utf8.h"

namespace skedra {
namespace {

// id is the class name as written; finish passes it for both of the first two fields of the
// finished class.
struct ClassBuilder {
  std::string id;
  std::optional<std::string> annotation;
  std::vector<ClassMember> members;
};

class ParserState {
 public:
  // Finds or appends the class named `name`, so a class first seen in a relation and later in a
  // block stays one entry. The returned reference lasts only until the next new class is appended,
  // because push_back may reallocate classes_.
  ClassBuilder& ensure_class(const std::string& name) {
    auto found = index_.find(name);
    if (found != index_.end()) return classes_[found->second];
    index_.emplace(name, classes_.size());
    classes_.push_back({name, std::nullopt, {}});
    return classes_.back();
  }

  void add_relation(ClassRelation relation) { relations_.push_back(std::move(relation)); }

  // Rvalue-qualified because it moves annotations, members and relations out. Classes come out in
  // first-mention order.
  ClassDiagram finish() && {
    ClassDiagram diagram;
    diagram.classes.reserve(classes_.size());
    for (auto& builder : classes_) {
      diagram.classes.push_back(
          {builder.id, builder.id, std::move(builder.annotation), std::move(builder.members)});
    }
    diagram.relations = std::move(relations_);
    return diagram;
  }

 private:
  std::vector<ClassBuilder> classes_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<ClassRelation> relations_;
};

// False past the end, so callers can probe the byte after a keyword or colon without a bounds
// check.
bool is_space_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  return is_unicode_space(decode_code_point(text, at));
}

bool is_visibility_marker(char c) { return c == '+' || c == '-' || c == '#' || c == '~'; }

// "class", whitespace and a name at the start of `line`: the name and where it ends.
std::optional<std::pair<std::string_view, std::size_t>> class_keyword_name(std::string_view line) {
  // Whitespace is required right after "class", so "classDiagram" or "classFoo" is no class
  // statement. For "class  Animal {" the name is "Animal" and it ends at 13.
  if (!line.starts_with("class") || !is_space_at(line, 5)) return std::nullopt;
  std::size_t name_start = skip_spaces(line, 5);
  std::size_t name_end = scan_word(line, name_start);
  if (name_end == name_start) return std::nullopt;
  return std::pair{line.substr(name_start, name_end - name_start), name_end};
}

// Whether a kept line opens a class block that goes on over further lines.
bool opens_block(std::string_view line) {
  auto head = class_keyword_name(line);
  if (!head) return false;
  std::size_t brace = skip_spaces(line, head->second);
  // Only a "{" after the name, with no "}" anywhere on the line, opens a block, so "class A { +x
  // }" stays a single line.
  return brace < line.size() && line[brace] == '{' && line.find('}') == std::string_view::npos;
}

// Multi-line class blocks become one logical line; an unclosed block is
// dropped with everything after it.
std::vector<NumberedLine> join_blocks(std::vector<NumberedLine> lines) {
  std::vector<NumberedLine> logical;
  std::optional<NumberedLine> block;
  for (auto& line : lines) {
    // While a block is open, every line, even another class header, is appended after a space.
    // Only a line that is exactly "}" closes the block, adding " }" so that parse_class_block sees
    // one "class A { ... }" line that keeps the opening line's number.
    if (block) {
      if (line.text == "}") {
        block->text += " }";
        logical.push_back(std::move(*block));
        block.reset();
      } else {
        block->text += ' ';
        block->text += line.text;
      }
    } else if (opens_block(line.text)) {
      block = std::move(line);
    } else {
      logical.push_back(std::move(line));
    }
  }
  return logical;
}

// When there are semicolons, they are the only separators and empty pieces are dropped. Otherwise
// whitespace tokens are grouped, and a token that starts with a visibility marker or is a
// stereotype begins a new member. For example, "+name string -age int" gives "+name string" and
// "-age int".
std::vector<std::string> split_members(std::string_view body) {
  std::vector<std::string> texts;
  if (body.find(';') != std::string_view::npos) {
    std::size_t start = 0;
    // The <= bound reads the piece after the last semicolon; start then becomes size + 1 and the
    // loop ends.
    while (start <= body.size()) {
      std::size_t end = body.find(';', start);
      if (end == std::string_view::npos) end = body.size();
      std::string_view piece = trim(body.substr(start, end - start));
      if (!piece.empty()) texts.emplace_back(piece);
      start = end + 1;
    }
    return texts;
  }
  std::string group;
  for (const std::string& token : split_whitespace(body)) {
    bool starts_new = is_visibility_marker(token.front()) || is_stereotype(token);
    if (!group.empty() && starts_new) {
      texts.push_back(std::move(group));
      group.clear();
    }
    if (!group.empty()) group += ' ';
    group += token;
  }
  if (!group.empty()) texts.push_back(std::move(group));
  return texts;
}

// Accepts "class NAME { BODY }" with the brace as the last character, as join_blocks produces. An
// empty body still registers the class.
bool parse_class_block(std::string_view line, ParserState& state) {
  auto head = class_keyword_name(line);
  if (!head) return false;
  std::size_t open = skip_spaces(line, head->second);
  if (open >= line.size() || line[open] != '{' || line.back() != '}' || line.size() - 1 <= open) {
    return false;
  }
  ClassBuilder& builder = state.ensure_class(std::string(head->first));
  std::string_view body = trim(line.substr(open + 1, line.size() - open - 2));
  if (body.empty()) return true;
  for (const std::string& text : split_members(body)) {
    std::string_view member = trim(text);
    // A stereotype becomes the annotation, and a later one replaces an earlier one.
    if (is_stereotype(member)) {
      builder.annotation = std::string(member);
    } else if (!member.empty()) {
      builder.members.push_back(parse_class_member(member));
    }
  }
  return true;
}

bool parse_class_shorthand(std::string_view line, ParserState& state) {
  auto head = class_keyword_name(line);
  if (!head || skip_spaces(line, head->second) != line.size()) return false;
  state.ensure_class(std::string(head->first));
  return true;
}

// Accepts "<<stereotype>> NAME" with whitespace before the name and nothing after it. The
// annotation keeps its angle brackets, so "<<interface>> Shape" stores "<<interface>>".
bool parse_annotation_line(std::string_view line, ParserState& state) {
  if (!line.starts_with("<<")) return false;
  std::size_t close = line.find(">>", 2);
  if (close == std::string_view::npos || !is_stereotype(line.substr(0, close + 2))) return false;
  std::size_t name_start = skip_spaces(line, close + 2);
  if (name_start == close + 2) return false;
  std::size_t name_end = scan_word(line, name_start);
  if (name_end == name_start || skip_spaces(line, name_end) != line.size()) return false;
  state.ensure_class(std::string(line.substr(name_start, name_end - name_start))).annotation =
      std::string(line.substr(0, close + 2));
  return true;
}

// reversed marks operators drawn with their marker on the left, so the right-hand class becomes
// the source.
struct RelationOperator {
  std::string_view text;
  RelationType type;
  bool reversed;
};

// At one position the first matching entry wins. That is why "--|>", "--*", "--o" and "-->" come
// before "--", and "..|>" and "..>" come before "..".
constexpr std::array<RelationOperator, 14> kRelationOperators = {{
    {"<|--", RelationType::INHERITANCE, true},
    {"--|>", RelationType::INHERITANCE, false},
    {"<|..", RelationType::REALIZATION, true},
    {"..|>", RelationType::REALIZATION, false},
    {"*--", RelationType::COMPOSITION, true},
    {"--*", RelationType::COMPOSITION, false},
    {"o--", RelationType::AGGREGATION, true},
    {"--o", RelationType::AGGREGATION, false},
    {"<..", RelationType::DEPENDENCY, true},
    {"..>", RelationType::DEPENDENCY, false},
    {"<--", RelationType::ASSOCIATION, true},
    {"-->", RelationType::ASSOCIATION, false},
    {"--", RelationType::ASSOCIATION, false},
    {"..", RelationType::DEPENDENCY, false},
}};

// The aggregation operators' "o" is a letter: it belongs to the operator only
// when it does not run on into a name, so "Foo--Bar" joins Foo and Bar.
bool letter_free_of_names(std::string_view line, std::size_t at, const RelationOperator& op) {
  // In "Pond o-- Duck" the "o" follows a space and so belongs to the operator.
  if (op.text == "o--") return !is_word_char(code_point_before(line, at));
  if (op.text == "--o") {
    std::size_t after = at + op.text.size();
    return after >= line.size() || !is_word_char(code_point_at(line, after));
  }
  return true;
}

struct OperatorMatch {
  std::size_t at;
  const RelationOperator* op;
};

// The leftmost operator outside double-quoted texts; at one place the first
// operator of the table wins.
std::optional<OperatorMatch> find_operator(std::string_view line) {
  // Marks every byte from an opening quote to its closing quote, both included. A final unpaired
  // quote marks nothing, so operators after it still count.
  std::vector<bool> quoted(line.size(), false);
  for (std::size_t open = line.find('"'); open != std::string_view::npos;) {
    std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) break;
    for (std::size_t k = open; k <= close; ++k) quoted[k] = true;
    open = line.find('"', close + 1);
  }
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (quoted[at]) continue;
    for (const auto& op : kRelationOperators) {
      if (line.substr(at, op.text.size()) == op.text && letter_free_of_names(line, at, op)) {
        return OperatorMatch{at, &op};
      }
    }
  }
  return std::nullopt;
}

struct RelationEnd {
  std::string name;
  std::string cardinality;
};

// NAME "card" or "card" NAME; anything else is the name alone.
RelationEnd split_cardinality(std::string_view part) {
  // NAME "card" needs whitespace before the opening quote: Customer "1" gives name Customer and
  // cardinality 1.
  if (part.size() >= 2 && part.back() == '"') {
    std::size_t open = part.rfind('"', part.size() - 2);
    if (open != std::string_view::npos && open > 0 && is_space_at(part, open - 1)) {
      std::string_view name = trim_right(part.substr(0, open));
      if (is_word_name(name)) {
        return {std::string(name), std::string(part.substr(open + 1, part.size() - open - 2))};
      }
    }
  }
  // "card" NAME needs whitespace right after the closing quote, as in "*" Order.
  if (part.size() >= 2 && part.front() == '"') {
    std::size_t close = part.find('"', 1);
    if (close != std::string_view::npos && is_space_at(part, close + 1)) {
      std::string_view name = trim(part.substr(close + 1));
      if (is_word_name(name)) return {std::string(name), std::string(part.substr(1, close - 1))};
    }
  }
  // The fallback keeps quotes and spaces in the name, and such a name then fails is_word_name in
  // parse_relationship.
  return {std::string(part), {}};
}

// The right part's label: after the first colon that has text before it and
// whitespace after it.
std::pair<std::string_view, std::string_view> split_label(std::string_view right) {
  // Colons not followed by whitespace are passed over, so "A::B" has no label, while "B : uses"
  // gives B and uses.
  for (std::size_t colon = right.find(':'); colon != std::string_view::npos;
       colon = right.find(':', colon + 1)) {
    std::string_view before = trim(right.substr(0, colon));
    std::string_view after = trim(right.substr(colon + 1));
    if (!before.empty() && is_space_at(right, colon + 1) && !after.empty()) return {before, after};
  }
  return {right, {}};
}

// Accepts CLASS OP CLASS with optional cardinalities and a ": label". When either end is not a
// bare name, it returns false and leaves the line to member shorthand. For "Animal <|-- Duck" the
// operator is reversed, so the inheritance runs from Duck to Animal, and each cardinality moves
// with its own class.
bool parse_relationship(std::string_view line, ParserState& state) {
  auto match = find_operator(line);
  if (!match) return false;
  std::string_view left = trim(line.substr(0, match->at));
  std::string_view right = trim(line.substr(match->at + match->op->text.size()));
  auto [class_part, label] = split_label(right);
  RelationEnd left_end = split_cardinality(left);
  RelationEnd right_end = split_cardinality(class_part);
  if (!is_word_name(left_end.name) || !is_word_name(right_end.name)) return false;
  state.ensure_class(left_end.name);
  state.ensure_class(right_end.name);
  const RelationEnd& source = match->op->reversed ? right_end : left_end;
  const RelationEnd& target = match->op->reversed ? left_end : right_end;
  state.add_relation({source.name, target.name, match->op->type, std::string(label),
                      source.cardinality, target.cardinality});
  return true;
}

// Accepts "NAME : MEMBER". Spaces may come before the colon, whitespace must follow it, and the
// member text must not be empty.
bool parse_member_shorthand(std::string_view line, ParserState& state) {
  std::size_t name_end = scan_word(line, 0);
  if (name_end == 0) return false;
  std::size_t colon = skip_spaces(line, name_end);
  if (colon >= line.size() || line[colon] != ':' || !is_space_at(line, colon + 1)) return false;
  std::string_view rest = trim(line.substr(colon + 1));
  if (rest.empty()) return false;
  state.ensure_class(std::string(line.substr(0, name_end))).members.push_back(
      parse_class_member(rest));
  return true;
}

// Class forms are tried before relations, so an operator inside a block body is never read as a
// relation. A line that no parser accepts is dropped without error.
void parse_statement(std::string_view line, ParserState& state) {
  if (parse_class_block(line, state)) return;
  if (parse_class_shorthand(line, state)) return;
  if (parse_annotation_line(line, state)) return;
  if (parse_relationship(line, state)) return;
  parse_member_shorthand(line, state);
}

}  // namespace

ClassMember parse_class_member(std::string_view text) {
  ClassMember member;
  text = trim(text);
  // '+' is stripped like the other markers but leaves the member's visibility as it was.
  if (!text.empty() && is_visibility_marker(text.front())) {
    switch (text.front()) {
      case '-': member.visibility = Visibility::PRIVATE; break;
      case '#': member.visibility = Visibility::PROTECTED; break;
      case '~': member.visibility = Visibility::PACKAGE; break;
      default: break;
    }
    text = trim(text.substr(1));
  }
  // Any "(" makes a method. The name is the word directly before "(", and the text after the
  // following ")" is the type, so "+eat(food) bool" gives eat and bool and the parameter text is
  // not kept. With a space before "(", or with no ")", the whole text becomes the name.
  if (text.find('(') != std::string_view::npos) {
    member.is_method = true;
    std::size_t name_end = scan_word(text, 0);
    std::size_t close = text.find(')', name_end);
    if (name_end > 0 && name_end < text.size() && text[name_end] == '(' &&
        close != std::string_view::npos) {
      member.name = std::string(text.substr(0, name_end));
      member.type_str = std::string(trim(text.substr(close + 1)));
    } else {
      member.name = std::string(text);
    }
    return member;
  }
  if (auto colon = text.find(':'); colon != std::string_view::npos) {
    member.name = std::string(trim(text.substr(0, colon)));
    member.type_str = std::string(trim(text.substr(colon + 1)));
    return member;
  }
  // Otherwise the text before the first whitespace is the name and the trimmed rest is the type:
  // "int age" gives name int and type age. A single word is the name alone.
  std::size_t space = 0;
  while (space < text.size() && !is_space_at(text, space)) ++space;
  if (space < text.size()) {
    member.name = std::string(text.substr(0, space));
    member.type_str = std::string(trim(text.substr(space)));
  } else {
    member.name = std::string(text);
  }
  return member;
}

// Blocks are joined before the header check, so the header is the first logical line. It is
// compared ignoring case, and its error carries the line number, while "Empty input" carries none.
ClassDiagram parse_class_diagram(std::string_view text) {
  std::vector<NumberedLine> lines = join_blocks(read_diagram_lines(text));
  if (lines.empty()) throw ParseError("Empty input");
  if (!equals_ignoring_case(lines.front().text, "classDiagram")) {
    throw ParseError("Expected 'classDiagram' declaration, got: " +
                         pytext::str_repr(lines.front().text),
                     lines.front().number);
  }
  ParserState state;
  for (std::size_t i = 1; i < lines.size(); ++i) parse_statement(lines[i].text, state);
  return std::move(state).finish();
}

}  // namespace skedra
