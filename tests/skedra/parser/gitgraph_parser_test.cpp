/*
 * Checks parse_gitgraph with one script that runs commit, branch, checkout, merge and cherry-pick
 * together. The result is compared through describe's one-line rendering, plus the commit types,
 * branch order and branch start points. A table of bad scripts is matched against the exact
 * ParseError text returned by error_of.
 */
#include <gtest/gtest.h>

#include <string>

#include "skedra/parser/gitgraph_parser.h"

namespace skedra {
namespace {

std::string error_of(const std::string& text) {
  try {
    parse_gitgraph(text);
  } catch (const ParseError& error) {
    return error.what();
  }
  return "<no error>";
}

// "id@branch<parents" per commit, with (merge), (pick X) and #tag marks.
std::string describe(const GitGraph& graph) {
  std::string out;
  for (const auto& c : graph.commits) {
    if (!out.empty()) out += " ";
    out += c.id + "@" + c.branch;
    // The first parent follows "<" and any further ones follow ",". A merge lists the current
    // branch head first, then the merged head.
    for (std::size_t i = 0; i < c.parents.size(); ++i) out += (i ? "," : "<") + c.parents[i];
    if (c.is_merge) out += "(merge)";
    if (!c.cherry_picked_from.empty()) out += "(pick " + c.cherry_picked_from + ")";
    if (!c.tag.empty()) out += "#" + c.tag;
  }
  return out;
}

TEST(GitGraphParser, CommitsBranchesMergesAndPicks) {
  GitGraph graph = parse_gitgraph(
      "%% gitGraph in a comment is no header\n"
      "gitGraph: LR\n"
      "  commit\n"
      "  branch develop\n"
      "  commit id: \"feat\" tag: \"v1\" type: HIGHLIGHT\n"
      "  %% comment inside\n"
      "  checkout main\n"
      "  merge develop tag: \"rel\"\n"
      "  branch feature-login-form\n"
      "  cherry-pick id: \"feat\"\n"
      "  commit type: REVERSE\n");
  // A generated id is the commit's position in graph.commits, a dash and a shortened branch name.
  // feat still takes position 1, so the merge becomes 2-main and the pick 3-feature.
  EXPECT_EQ(describe(graph),
            "0-main@main feat@develop<0-main#v1 2-main@main<0-main,feat(merge)#rel "
            "3-feature@feature-login-form<2-main(pick feat) 4-feature@feature-login-form<3-feature");
  EXPECT_EQ(graph.commits[1].commit_type, CommitType::HIGHLIGHT);
  EXPECT_EQ(graph.commits[4].commit_type, CommitType::REVERSE);
  // main leads branch_order though no branch line creates it.
  EXPECT_EQ(graph.branch_order, (std::vector<std::string>{"main", "develop", "feature-login-form"}));
  // A branch starts at the current head when the branch line runs: develop at 0-main,
  // feature-login-form at the merge 2-main.
  EXPECT_EQ(graph.branches, (std::vector<GitBranch>{{"develop", "0-main"}, {"feature-login-form", "2-main"}}));
}

TEST(GitGraphParser, Errors) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Empty input"},
      {"graph TD\n", "Missing 'gitGraph' keyword"},
      {"gitGraphs\n", "Missing 'gitGraph' keyword"},
      {"gitGraph\ncheckout nowhere", "Line 2: Branch does not exist: nowhere"},
      {"gitGraph\nmerge nowhere tag: \"x\"", "Line 2: Branch does not exist: nowhere"},
      {"gitGraph\nswitch main", "Line 2: Unknown command: switch main"},
      {"gitGraph\nbranch", "Line 2: Unknown command: branch"},
      {"gitGraph\nbranch main", "Line 2: Branch already exists: main"},
      {"gitGraph\ncommit id: \"a\"\n\ncommit id: \"a\"", "Line 4: Duplicate commit ID: a"},
      {"gitGraph\ncherry-pick tag: \"x\"", "Line 2: cherry-pick requires id: \"...\""},
      {"gitGraph\ncherry-pick id: \"ghost\"", "Line 2: Cherry-pick source not found: ghost"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

}  // namespace
}  // namespace skedra
