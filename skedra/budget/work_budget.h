#pragma once

// The work one render may do, so that no input keeps a thread busy or
// holds memory without end: steps (boxes and pieces of lines looked at by
// the spatial indexes, vertices swept by the layout) and memory (entries
// filed in the indexes), counted on the render's own thread. Past either
// the render ends with std::length_error, its message written for the
// user. Steps rather than time: a render ends at the same point however
// busy the machine, and tests can rely on it. Without a budget on the thread (the layout and writers called
// alone, as tests do) nothing is counted.

#include <cstddef>

namespace skedra {

struct WorkLimits {
  std::size_t steps = 0;
  std::size_t bytes = 0;
};

// About eight times the steps and six times the index memory of the
// largest diagrams of the benchmarks (64,000 labelled edges between two
// nodes: 250 million steps, 20 MB, a second on an idle core).
inline constexpr WorkLimits kRenderLimits{2'000'000'000, 128u << 20};

// Counts the work done on this thread while it lives, and ends it past its
// limits. Budgets nest: work counts against every budget alive on the
// thread, so a caller may hold a render to less than its own budget.
class WorkBudget {
 public:
  explicit WorkBudget(const WorkLimits& limits = kRenderLimits);
  ~WorkBudget();
  WorkBudget(const WorkBudget&) = delete;
  WorkBudget& operator=(const WorkBudget&) = delete;

  std::size_t steps_spent() const { return steps_; }
  std::size_t bytes_spent() const { return bytes_; }

 private:
  friend void spend_steps(std::size_t);
  friend void spend_bytes(std::size_t);

  WorkLimits limits_;
  std::size_t steps_ = 0;
  std::size_t bytes_ = 0;
  WorkBudget* outer_ = nullptr;
};

// Charge the budget of this thread, if any; throw past its limits.
void spend_steps(std::size_t steps);
void spend_bytes(std::size_t bytes);

}  // namespace skedra
