/*
 * Replays Mermaid gitGraph commands in order against a GitGraphParser. The parser tracks the
 * checked-out branch, the known branch names, every commit id and each branch's latest commit.
 * Each command builds a GitCommit whose parents come from the branch heads, and add() makes it the
 * current branch's new head. Failures after the header carry the number of their line. A parser is
 * used once, because parse moves its graph out.
 */
#include "skedra/parser/gitgraph_parser.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "skedra/parser/text_lines.h"
#include "skedra/text/utf8.h"

namespace skedra {
namespace {

constexpr std::size_t kBranchIdChars = 7;

// `keyword` followed by whitespace: the rest after it.
std::optional<std::string_view> after_blank(std::string_view line, std::string_view keyword) {
  if (!line.starts_with(keyword) || line.size() == keyword.size()) return std::nullopt;
  std::size_t at = keyword.size();
  if (!is_unicode_space(decode_code_point(line, at))) return std::nullopt;
  return line.substr(keyword.size());
}

// The first `name:` anywhere in the text followed by optional whitespace and
// a double-quoted value of one or more characters.
std::optional<std::string> quoted_option(std::string_view text, std::string_view name) {
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    std::size_t open = skip_spaces(text, at + name.size());
    if (open >= text.size() || text[open] != '"') continue;
    std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos || close == open + 1) continue;
    return std::string(text.substr(open + 1, close - open - 1));
  }
  return std::nullopt;
}

// Tries each "type:" in turn until one is followed by one of the three type words. The caller
// falls back to NORMAL when none is.
std::optional<CommitType> type_option(std::string_view text) {
  for (std::size_t at = text.find("type:"); at != std::string_view::npos; at = text.find("type:", at + 1)) {
    std::string_view value = text.substr(skip_spaces(text, at + 5));
    if (starts_with_word(value, "NORMAL")) return CommitType::NORMAL;
    if (starts_with_word(value, "REVERSE")) return CommitType::REVERSE;
    if (starts_with_word(value, "HIGHLIGHT")) return CommitType::HIGHLIGHT;
  }
  return std::nullopt;
}

// Counts code points, not bytes, so a multi-byte character is never cut in half.
std::string first_code_points(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count && at < text.size(); ++i) decode_code_point(text, at);
  return std::string(text.substr(0, at));
}

class GitGraphParser {
 public:
  GitGraph parse(const std::vector<std::string>& lines);

 private:
  [[noreturn]] void fail(const std::string& message) const { throw ParseError(message, line_num_); }
  void commit(std::string_view rest);
  void branch(std::string_view rest);
  void checkout(std::string_view rest);
  void merge(std::string_view rest);
  void cherry_pick(std::string_view rest);
  // counter_ counts commits across all branches. The fourth commit overall (counter 3), made on
  // branch "development", gets "3-develop".
  std::string automatic_id() const {
    return std::to_string(counter_) + "-" + first_code_points(current_, kBranchIdChars);
  }
  void add(GitCommit commit);

  GitGraph graph_;
  std::string current_ = "main";
  std::unordered_set<std::string> known_{"main"};
  std::unordered_set<std::string> ids_;
  // Maps a branch name to the id of its latest commit. A branch has no entry until it, or the
  // branch it started from, has a commit.
  std::unordered_map<std::string, std::string> heads_;
  std::size_t counter_ = 0;
  long line_num_ = 0;
};

// Every new commit passes through here: its id becomes known for duplicate checks and
// cherry-picks, the current branch head moves to it, and the counter advances for the next
// automatic id.
void GitGraphParser::add(GitCommit commit) {
  ids_.insert(commit.id);
  heads_[current_] = commit.id;
  ++counter_;
  graph_.commits.push_back(std::move(commit));
}

void GitGraphParser::commit(std::string_view rest) {
  GitCommit commit;
  if (auto id = quoted_option(rest, "id:")) {
    // A given id must not already be in use.
    if (ids_.count(*id) != 0) fail("Duplicate commit ID: " + *id);
    commit.id = std::move(*id);
  } else {
    commit.id = automatic_id();
  }
  commit.branch = current_;
  commit.commit_type = type_option(rest).value_or(CommitType::NORMAL);
  commit.tag = quoted_option(rest, "tag:").value_or("");
  // The first commit on a branch that has no head gets no parents.
  if (auto head = heads_.find(current_); head != heads_.end()) commit.parents.push_back(head->second);
  add(std::move(commit));
}

// Creating a branch also checks it out. The new branch starts at the current head, or with an
// empty start when the current branch has no commit yet.
void GitGraphParser::branch(std::string_view rest) {
  std::string name(trim(rest));
  if (known_.count(name) != 0) fail("Branch already exists: " + name);
  known_.insert(name);
  graph_.branch_order.push_back(name);
  auto head = heads_.find(current_);
  std::string start = head == heads_.end() ? std::string() : head->second;
  graph_.branches.push_back({name, start});
  if (!start.empty()) heads_[name] = start;
  current_ = name;
}

void GitGraphParser::checkout(std::string_view rest) {
  std::string name(trim(rest));
  if (known_.count(name) == 0) fail("Branch does not exist: " + name);
  current_ = name;
}

// Only the first word names the branch, and the rest may hold a tag. The parents are, in order,
// the current head and the merged branch's head, each added only if it exists.
void GitGraphParser::merge(std::string_view rest) {
  std::vector<std::string> words = split_whitespace(rest);
  std::string name = words.empty() ? std::string() : words.front();
  if (known_.count(name) == 0) fail("Branch does not exist: " + name);
  GitCommit commit;
  commit.id = automatic_id();
  commit.branch = current_;
  commit.tag = quoted_option(rest, "tag:").value_or("");
  commit.is_merge = true;
  if (auto head = heads_.find(current_); head != heads_.end()) commit.parents.push_back(head->second);
  if (auto head = heads_.find(name); head != heads_.end()) commit.parents.push_back(head->second);
  add(std::move(commit));
}

// The source id must already exist. The new commit records where it came from, but its only parent
// is the current head.
void GitGraphParser::cherry_pick(std::string_view rest) {
  auto source = quoted_option(rest, "id:");
  if (!source) fail("cherry-pick requires id: \"...\"");
  if (ids_.count(*source) == 0) fail("Cherry-pick source not found: " + *source);
  GitCommit commit;
  commit.id = automatic_id();
  commit.branch = current_;
  commit.cherry_picked_from = *source;
  if (auto head = heads_.find(current_); head != heads_.end()) commit.parents.push_back(head->second);
  add(std::move(commit));
}

GitGraph GitGraphParser::parse(const std::vector<std::string>& lines) {
  auto is_comment = [](std::string_view line) { return trim(line).starts_with("%%"); };
  // Skips lines until the first one that is not a comment and begins with the word gitGraph;
  // everything before it is ignored.
  std::size_t header = 0;
  while (header < lines.size() &&
         (is_comment(lines[header]) || !starts_with_word(trim(lines[header]), "gitGraph"))) {
    ++header;
  }
  if (header == lines.size()) throw ParseError("Missing 'gitGraph' keyword");
  // main is listed first in the branch order, before any command runs.
  graph_.branch_order.push_back("main");
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    std::string_view line = trim(lines[i]);
    if (line.empty() || line.starts_with("%%")) continue;
    line_num_ = static_cast<long>(i) + 1;
    // Matched by prefix alone, so no space is needed after "commit", and its options start right
    // after the keyword.
    if (line.starts_with("commit")) {
      commit(line.substr(6));
    } else if (auto rest = after_blank(line, "branch")) {
      branch(*rest);
    } else if (auto rest = after_blank(line, "checkout")) {
      checkout(*rest);
    } else if (auto rest = after_blank(line, "merge")) {
      merge(*rest);
    } else if (auto rest = after_blank(line, "cherry-pick")) {
      cherry_pick(*rest);
    } else {
      fail("Unknown command: " + std::string(line));
    }
  }
  return std::move(graph_);
}

}  // namespace

GitGraph parse_gitgraph(std::string_view raw) {
  return GitGraphParser().parse(diagram_lines(raw));
}

}  // namespace skedra
