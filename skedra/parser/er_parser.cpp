/*
 * Turns Mermaid entity-relationship text into an ERDiagram in one pass over the numbered lines
 * from read_diagram_lines. After the case-insensitive "erDiagram" header, each line is tried in
 * turn as the opening of a multi-line entity block, as a one-line entity, and as a relationship; a
 * line that fits none is dropped. ParserState gathers entities in first-seen order behind a name
 * index, along with the relationships. Every path registers entity names through ensure_entity, so
 * a name met several times yields one entity. Errors come only from the header check and from
 * parse_attribute.
 */
#include "skedra/parser/er_parser.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pytext/str_repr.h"
#include "skedra/parser/line_reader.h"
#include "skedra/text/utf8.h"

namespace skedra {
namespace {

class ParserState {
 public:
  // Returns the existing entity for the name or appends a new one with no attributes. The returned
  // reference points into a vector, so it holds only until the next new entity is appended.
  EREntity& ensure_entity(std::string_view name) {
    std::string key(name);
    auto found = index_.find(key);
    if (found != index_.end()) return entities_[found->second];
    index_.emplace(key, entities_.size());
    entities_.push_back({key, {}});
    return entities_.back();
  }

  void add_relationship(ERRelationship relationship) {
    relationships_.push_back(std::move(relationship));
  }

  // Moves both vectors out, so it is called once, on an rvalue, at the end of parsing.
  ERDiagram finish() && { return {std::move(entities_), std::move(relationships_)}; }

 private:
  // Entities are only appended, so indices stay valid.
  std::vector<EREntity> entities_;
  // Maps each entity name to its index in entities_.
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<ERRelationship> relationships_;
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// End of the entity name starting at `at` (== at when none starts there).
std::size_t scan_entity_name(std::string_view line, std::size_t at) {
  // A name must begin with an ASCII letter and may go on with letters, digits, "_" or "-". In
  // "CUSTOMER ||--o{ ORDER" the scan from 0 returns 8.
  if (at >= line.size() || !is_ascii_letter(line[at])) return at;
  std::size_t end = at + 1;
  while (end < line.size() && (is_ascii_letter(line[end]) || (line[end] >= '0' && line[end] <= '9') ||
                               line[end] == '_' || line[end] == '-')) {
    ++end;
  }
  return end;
}

ERAttribute parse_attribute(std::string_view text) {
  std::string_view stripped = trim(text);
  std::vector<std::string> words = split_whitespace(stripped);
  // The first two words fill the attribute's first two fields. A third word that is exactly PK, FK
  // or UK sets the key. Any other third word, and every word after it, is ignored.
  if (words.size() < 2) throw ParseError("Invalid attribute: " + pytext::str_repr(stripped));
  ERAttribute attribute{words[0], words[1], ERAttributeKey::NONE};
  if (words.size() >= 3) {
    if (words[2] == "PK") attribute.key = ERAttributeKey::PK;
    if (words[2] == "FK") attribute.key = ERAttributeKey::FK;
    if (words[2] == "UK") attribute.key = ERAttributeKey::UK;
  }
  return attribute;
}

// Reads the two characters on the left entity's side of the six-character relationship token.
// target_cardinality reads the mirrored forms on the right side.
std::optional<ERCardinality> source_cardinality(std::string_view token) {
  if (token == "||") return ERCardinality::EXACTLY_ONE;
  if (token == "o|") return ERCardinality::ZERO_OR_ONE;
  if (token == "}|") return ERCardinality::ONE_OR_MORE;
  if (token == "}o") return ERCardinality::ZERO_OR_MORE;
  return std::nullopt;
}

std::optional<ERCardinality> target_cardinality(std::string_view token) {
  if (token == "||") return ERCardinality::EXACTLY_ONE;
  if (token == "|o") return ERCardinality::ZERO_OR_ONE;
  if (token == "|{") return ERCardinality::ONE_OR_MORE;
  if (token == "o{") return ERCardinality::ZERO_OR_MORE;
  return std::nullopt;
}

std::optional<ERLineStyle> line_style(std::string_view token) {
  if (token == "--") return ERLineStyle::SOLID;
  if (token == "..") return ERLineStyle::DASHED;
  return std::nullopt;
}

// Accepts "LEFT <6-char token> RIGHT : label" with whitespace required on both sides of the token.
// "CUSTOMER ||--o{ ORDER : places" gives EXACTLY_ONE, SOLID, ZERO_OR_MORE and the label "places".
// Any mismatch returns false before anything is registered.
bool parse_relationship(std::string_view line, ParserState& state) {
  std::size_t left_end = scan_entity_name(line, 0);
  if (left_end == 0) return false;
  std::size_t token_start = skip_spaces(line, left_end);
  // No space after the name, or fewer than six characters left, means this is no relationship.
  if (token_start == left_end || token_start + 6 > line.size()) return false;
  std::string_view token = line.substr(token_start, 6);
  auto from = source_cardinality(token.substr(0, 2));
  auto style = line_style(token.substr(2, 2));
  auto to = target_cardinality(token.substr(4, 2));
  if (!from || !style || !to) return false;
  std::size_t right_start = skip_spaces(line, token_start + 6);
  if (right_start == token_start + 6) return false;
  std::size_t right_end = scan_entity_name(line, right_start);
  if (right_end == right_start) return false;
  std::size_t colon = skip_spaces(line, right_end);
  if (colon >= line.size() || line[colon] != ':') return false;
  std::string_view label = trim(line.substr(colon + 1));
  if (label.empty()) return false;
  if (label.front() == '"' && label.back() == '"') {
    // A label of a lone '"' has the same front and back, so it becomes empty instead of being
    // sliced.
    label = label.size() >= 2 ? label.substr(1, label.size() - 2) : std::string_view();
  }
  std::string_view left = line.substr(0, left_end);
  std::string_view right = line.substr(right_start, right_end - right_start);
  state.ensure_entity(left);
  state.ensure_entity(right);
  state.add_relationship({std::string(left), std::string(right), *from, *to, *style,
                          std::string(label)});
  return true;
}

// "NAME {" alone on its line: the name, else nothing.
std::optional<std::string_view> block_opening(std::string_view line) {
  std::size_t end = scan_entity_name(line, 0);
  if (end == 0) return std::nullopt;
  std::size_t brace = skip_spaces(line, end);
  // The brace must be the last character, so "A { x y }" is left to parse_one_line_entity.
  if (brace + 1 != line.size() || line[brace] != '{') return std::nullopt;
  return line.substr(0, end);
}

bool parse_one_line_entity(std::string_view line, ParserState& state) {
  std::size_t end = scan_entity_name(line, 0);
  if (end == 0) return false;
  std::size_t brace = skip_spaces(line, end);
  // Besides the opening brace, the line must end in "}", and that brace must come after the
  // opening one.
  if (brace >= line.size() || line[brace] != '{' || line.back() != '}' || line.size() - 1 <= brace) {
    return false;
  }
  EREntity& entity = state.ensure_entity(line.substr(0, end));
  std::string_view body = trim(line.substr(brace + 1, line.size() - brace - 2));
  std::size_t start = 0;
  // Attributes are split at ';' and empty pieces are skipped. After the last piece, start passes
  // body.size() and the loop ends.
  while (!body.empty() && start <= body.size()) {
    std::size_t semicolon = body.find(';', start);
    if (semicolon == std::string_view::npos) semicolon = body.size();
    std::string_view piece = trim(body.substr(start, semicolon - start));
    if (!piece.empty()) entity.attributes.push_back(parse_attribute(piece));
    start = semicolon + 1;
  }
  return true;
}

}  // namespace

ERDiagram parse_er_diagram(std::string_view text) {
  std::vector<NumberedLine> lines = read_diagram_lines(text);
  if (lines.empty()) throw ParseError("Empty input");
  // The header must be the first non-empty line read and must match "erDiagram" ignoring case.
  if (!equals_ignoring_case(lines.front().text, "erDiagram")) {
    throw ParseError("Expected 'erDiagram' declaration, got: " + pytext::str_repr(lines.front().text));
  }
  ParserState state;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i].text;
    if (auto name = block_opening(line)) {
      // Everything up to the closing line is an attribute, whatever it looks like.
      std::string entity_name(*name);
      state.ensure_entity(entity_name);
      // Only a line exactly "}" closes the block. Without one, the block takes every remaining
      // line. The outer loop's ++i then steps past the "}".
      for (++i; i < lines.size() && lines[i].text != "}"; ++i) {
        ERAttribute attribute = parse_attribute(lines[i].text);
        state.ensure_entity(entity_name).attributes.push_back(std::move(attribute));
      }
      continue;
    }
    if (parse_one_line_entity(line, state)) continue;
    // A line that is not a relationship is ignored; the false return is unused.
    parse_relationship(line, state);
  }
  return std::move(state).finish();
}

}  // namespace skedra
