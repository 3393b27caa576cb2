#include "skedra/parser/sequence_parser.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "skedra/text/utf8.h"
#include "skedra/text/xml_chars.h"

namespace skedra {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_nocase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

bool starts_with_nocase(std::string_view text, std::string_view lower) {
  return text.size() >= lower.size() && equals_nocase(text.substr(0, lower.size()), lower);
}

// Reads a participant id at `at`: an ASCII letter or "_", then word
// characters. Advances `at` past it.
std::optional<std::string_view> read_identifier(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return std::nullopt;
  char first = text[at];
  bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
  if (!letter) return std::nullopt;
  std::size_t end = at + 1;
  while (end < text.size()) {
    std::size_t next = end;
    if (!is_word_char(decode_code_point(text, next))) break;
    end = next;
  }
  std::string_view id = text.substr(at, end - at);
  at = end;
  return id;
}

std::size_t skip_blanks(std::string_view text, std::size_t at) { return skip_spaces(text, at); }

// `keyword` (lower case) in any case as a whole word, alone or followed by
// blanks and a label: the trimmed label (empty when alone).
std::optional<std::string_view> keyword_line(std::string_view line, std::string_view keyword) {
  if (!starts_with_nocase(line, keyword)) return std::nullopt;
  if (line.size() == keyword.size()) return std::string_view();
  std::size_t after = skip_blanks(line, keyword.size());
  if (after == keyword.size()) return std::nullopt;  // a longer word, e.g. "Alternative"
  return trim(line.substr(after));
}

struct ArrowToken {
  std::string_view text;
  MessageType type;
};

// Longer tokens first, so that "-->>" is not read as "--" and ">>".
constexpr std::array<ArrowToken, 8> kArrowTokens{{
    {"-->>", MessageType::DASHED_ARROW},
    {"->>", MessageType::SOLID_ARROW},
    {"--x", MessageType::DASHED_CROSS},
    {"-x", MessageType::SOLID_CROSS},
    {"--)", MessageType::DASHED_ASYNC},
    {"-->", MessageType::DASHED_OPEN},
    {"->", MessageType::SOLID_OPEN},
    {"-)", MessageType::ASYNC},
}};

// Blocks that are read but not framed: what they hold goes into the
// enclosing block as plain items. ("and" and "option", which divide such
// blocks into sections, fit no statement and are skipped.)
constexpr std::array<std::string_view, 5> kUndrawnBlocks{"rect", "par", "critical", "break", "box"};

bool opens_undrawn_block(std::string_view line) {
  for (std::string_view keyword : kUndrawnBlocks) {
    if (keyword_line(line, keyword)) return true;
  }
  return false;
}

// SENDER ARROW [+][-] RECEIVER [: TEXT]
std::optional<Message> read_message(std::string_view line) {
  std::size_t at = 0;
  auto sender = read_identifier(line, at);
  if (!sender) return std::nullopt;
  std::size_t arrow_at = skip_blanks(line, at);
  for (const auto& arrow : kArrowTokens) {
    if (line.substr(arrow_at, arrow.text.size()) != arrow.text) continue;
    std::size_t i = skip_blanks(line, arrow_at + arrow.text.size());
    bool activate = false;
    bool deactivate = false;
    if (i < line.size() && line[i] == '+') {
      activate = true;
      ++i;
    }
    if (i < line.size() && line[i] == '-') {
      deactivate = true;
      ++i;
    }
    i = skip_blanks(line, i);
    auto receiver = read_identifier(line, i);
    if (!receiver) continue;
    i = skip_blanks(line, i);
    std::string_view text;
    if (i < line.size()) {
      if (line[i] != ':') continue;
      text = trim(line.substr(i + 1));
    }
    return Message{std::string(*sender), std::string(*receiver), std::string(text), arrow.type,
                   activate, deactivate};
  }
  return std::nullopt;
}

enum class BlockEnd { end_line, else_line, end_of_text };

struct BlockResult {
  std::vector<SequenceItem> items;
  std::size_t next = 0;  // index after "end", or of the "else" line, or the line count
  BlockEnd how = BlockEnd::end_of_text;
};

class SequenceParser {
 public:
  explicit SequenceParser(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  SequenceDiagram parse();

 private:
  BlockResult parse_block(std::size_t start, int depth);
  BlockResult parse_fragment(FragmentType type, std::string_view label, std::size_t start,
                             int depth);
  bool parse_statement(std::string_view line, std::vector<SequenceItem>& items);
  bool parse_participant(std::string_view line);
  bool parse_note(std::string_view line, std::vector<SequenceItem>& items);
  bool parse_activation(std::string_view line, std::vector<SequenceItem>& items);
  bool parse_message(std::string_view line, std::vector<SequenceItem>& items);
  void ensure_participant(std::string_view id);

  std::vector<std::string> lines_;
  std::vector<Participant> participants_;
  std::unordered_map<std::string, std::size_t> participant_index_;
};

void SequenceParser::ensure_participant(std::string_view id) {
  std::string key(id);
  if (participant_index_.count(key) != 0) return;
  participant_index_.emplace(key, participants_.size());
  participants_.push_back(Participant{key, key, false});
}

BlockResult SequenceParser::parse_block(std::size_t start, int depth) {
  BlockResult result;
  std::size_t i = start;
  while (i < lines_.size()) {
    std::string_view line = lines_[i];
    if (line.empty() || line.starts_with("%%")) {
      ++i;
      continue;
    }
    if (equals_nocase(line, "end")) {
      result.next = i + 1;
      result.how = BlockEnd::end_line;
      return result;
    }
    // A keyword opens or divides a block only as a keyword: "Box ->> Api: hi"
    // is a message from a participant named Box, not a box labelled "->> Api: hi".
    if (parse_message(line, result.items)) {
      ++i;
      continue;
    }
    if (keyword_line(line, "else")) {
      result.next = i;
      result.how = BlockEnd::else_line;
      return result;
    }
    std::optional<FragmentType> fragment;
    std::optional<std::string_view> label;
    if ((label = keyword_line(line, "loop"))) fragment = FragmentType::LOOP;
    else if ((label = keyword_line(line, "alt"))) fragment = FragmentType::ALT;
    else if ((label = keyword_line(line, "opt"))) fragment = FragmentType::OPT;
    const bool undrawn = !fragment && opens_undrawn_block(line);
    if (fragment || undrawn) {
      if (depth >= kMaxSequenceBlockDepth) {
        throw ParseError("Blocks nested deeper than " + std::to_string(kMaxSequenceBlockDepth) +
                             " levels",
                         static_cast<long>(i) + 1);
      }
      // A block that has no frame of its own still owns its "end": without
      // it, that "end" would close the fragment around it (or the diagram)
      // and everything after it would be lost. Its items stay in place.
      BlockResult inner = undrawn ? parse_block(i + 1, depth + 1)
                                  : parse_fragment(*fragment, *label, i + 1, depth + 1);
      for (auto& item : inner.items) result.items.push_back(std::move(item));
      if (inner.how == BlockEnd::else_line) {
        // An "else" that no alt inside took ends this block as well.
        result.next = inner.next;
        result.how = BlockEnd::else_line;
        return result;
      }
      i = inner.next;
      continue;
    }
    parse_statement(line, result.items);
    ++i;
  }
  result.next = lines_.size();
  result.how = BlockEnd::end_of_text;
  return result;
}

BlockResult SequenceParser::parse_fragment(FragmentType type, std::string_view label,
                                           std::size_t start, int depth) {
  BlockResult section = parse_block(start, depth);
  BlockResult result;
  result.items.push_back(SequenceItem{Fragment{type, std::string(label), std::move(section.items)}});
  if (type != FragmentType::ALT) {
    result.next = section.next;
    result.how = section.how == BlockEnd::else_line ? BlockEnd::else_line : BlockEnd::end_line;
    return result;
  }
  while (section.how == BlockEnd::else_line) {
    std::string else_label(*keyword_line(lines_[section.next], "else"));
    section = parse_block(section.next + 1, depth);
    result.items.push_back(
        SequenceItem{Fragment{FragmentType::ELSE, std::move(else_label), std::move(section.items)}});
  }
  result.next = section.next;
  result.how = BlockEnd::end_line;
  return result;
}

bool SequenceParser::parse_statement(std::string_view line, std::vector<SequenceItem>& items) {
  // Messages were tried before the keywords (no other form reads as one).
  return parse_participant(line) || parse_note(line, items) || parse_activation(line, items);
}

// participant|actor ID [as LABEL]
bool SequenceParser::parse_participant(std::string_view line) {
  bool actor = false;
  std::size_t at = 0;
  if (line.starts_with("participant")) {
    at = 11;
  } else if (line.starts_with("actor")) {
    at = 5;
    actor = true;
  } else {
    return false;
  }
  std::size_t id_start = skip_blanks(line, at);
  if (id_start == at) return false;
  at = id_start;
  auto id = read_identifier(line, at);
  if (!id) return false;
  std::string label(*id);
  std::size_t after = skip_blanks(line, at);
  if (after < line.size()) {
    // Only " as " and a label may follow the id.
    if (after == at || line.substr(after, 2) != "as") return false;
    std::size_t label_start = skip_blanks(line, after + 2);
    if (label_start == after + 2 || label_start >= line.size()) return false;
    label = std::string(trim(line.substr(label_start)));
  }
  std::string key(*id);
  Participant record{key, std::move(label), actor};
  if (auto found = participant_index_.find(key); found != participant_index_.end()) {
    participants_[found->second] = std::move(record);
  } else {
    participant_index_.emplace(key, participants_.size());
    participants_.push_back(std::move(record));
  }
  return true;
}

// Note left of|right of|over ID[, ID]: TEXT (any letter case)
bool SequenceParser::parse_note(std::string_view line, std::vector<SequenceItem>& items) {
  if (!starts_with_nocase(line, "note")) return false;
  std::size_t at = skip_blanks(line, 4);
  if (at == 4) return false;
  NotePosition position;
  std::string_view rest = line.substr(at);
  auto two_words = [&](std::string_view first) -> bool {
    if (!starts_with_nocase(rest, first)) return false;
    std::size_t of = skip_blanks(rest, first.size());
    if (of == first.size() || !starts_with_nocase(rest.substr(of), "of")) return false;
    at += of + 2;
    return true;
  };
  if (two_words("left")) {
    position = NotePosition::LEFT;
  } else if (two_words("right")) {
    position = NotePosition::RIGHT;
  } else if (starts_with_nocase(rest, "over")) {
    position = NotePosition::OVER;
    at += 4;
  } else {
    return false;
  }
  std::size_t id_start = skip_blanks(line, at);
  if (id_start == at) return false;
  at = id_start;
  std::vector<std::string> ids;
  auto first = read_identifier(line, at);
  if (!first) return false;
  ids.emplace_back(*first);
  std::size_t next = skip_blanks(line, at);
  if (next < line.size() && line[next] == ',') {
    at = skip_blanks(line, next + 1);
    auto second = read_identifier(line, at);
    if (!second) return false;
    ids.emplace_back(*second);
    next = skip_blanks(line, at);
  }
  if (next >= line.size() || line[next] != ':') return false;
  std::string_view text = trim(line.substr(next + 1));
  if (text.empty()) return false;
  for (const auto& id : ids) ensure_participant(id);
  items.push_back(SequenceItem{Note{std::string(text), position, std::move(ids)}});
  return true;
}

// activate ID | deactivate ID
bool SequenceParser::parse_activation(std::string_view line, std::vector<SequenceItem>& items) {
  bool activate = line.starts_with("activate");
  if (!activate && !line.starts_with("deactivate")) return false;
  std::size_t keyword = activate ? 8 : 10;
  std::size_t at = skip_blanks(line, keyword);
  if (at == keyword) return false;
  auto id = read_identifier(line, at);
  if (!id || skip_blanks(line, at) != line.size()) return false;
  ensure_participant(*id);
  Message mark{std::string(*id), std::string(*id), "", MessageType::SOLID_ARROW, activate, !activate};
  items.push_back(SequenceItem{std::move(mark)});
  return true;
}

bool SequenceParser::parse_message(std::string_view line, std::vector<SequenceItem>& items) {
  std::optional<Message> message = read_message(line);
  if (!message) return false;
  ensure_participant(message->sender);
  ensure_participant(message->receiver);
  items.push_back(SequenceItem{std::move(*message)});
  return true;
}

SequenceDiagram SequenceParser::parse() {
  std::size_t i = 0;
  while (i < lines_.size() && (lines_[i].empty() || lines_[i].starts_with("%%"))) ++i;
  if (i >= lines_.size() || !starts_with_nocase(lines_[i], "sequencediagram")) {
    throw ParseError("Expected 'sequenceDiagram' header");
  }
  // A stray "end" or "else" at the top level ends the diagram.
  BlockResult top = parse_block(i + 1, 0);
  return SequenceDiagram{std::move(participants_), std::move(top.items)};
}

std::vector<std::string> trimmed_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(trim(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

}  // namespace

SequenceDiagram parse_sequence(std::string_view text) {
  // Characters XML cannot carry are dropped once, here, so that no label can
  // put them into the drawing.
  return SequenceParser(trimmed_lines(xml_safe_text(text))).parse();
}

}  // namespace skedra
