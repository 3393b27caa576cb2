#pragma once

// The model of a gitGraph diagram: commits in text order on named branches.

#include <string>
#include <vector>

namespace skedra {

enum class CommitType { NORMAL, REVERSE, HIGHLIGHT };

struct GitCommit {
  std::string id;  // given, or "<counter>-<first 7 characters of the branch>"
  std::string branch;
  CommitType commit_type = CommitType::NORMAL;
  std::string tag;  // empty when none
  std::vector<std::string> parents;  // own branch's head first, then a merged branch's head
  bool is_merge = false;
  std::string cherry_picked_from;  // empty unless a cherry-pick

  friend bool operator==(const GitCommit&, const GitCommit&) = default;
};

struct GitBranch {
  std::string name;
  std::string start_commit;  // head of the branch it was made from, empty when that had none

  friend bool operator==(const GitBranch&, const GitBranch&) = default;
};

struct GitGraph {
  std::vector<GitCommit> commits;
  std::vector<GitBranch> branches;  // created branches; the implicit main is not among them
  std::vector<std::string> branch_order;  // main, then created branches in creation order

  friend bool operator==(const GitGraph&, const GitGraph&) = default;
};

}  // namespace skedra
