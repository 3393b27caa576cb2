#pragma once

// The work one render may do, so that no input keeps a thread busy or
// holds memory without end: steps (boxes and pieces of lines looked at by
// the spatial indexes, vertices swept by the layout) and memory (entries
// filed in the indexes, text written), counted on the render's own thread,
// and the time since the render began, read now and then. Past any of
// them the render ends with std::length_error, its message written for the
// user. Without a budget on the thread (the layout and writers called
// alone, as tests do) nothing is counted.

#include <chrono>
#include <cstddef>

namespace skedra {

struct WorkLimits {
  std::size_t steps = 0;
  std::size_t bytes = 0;
  std::chrono::milliseconds time{0};
};

// About eight times the steps and six times the index memory of the
// largest diagrams of the benchmarks (64,000 labelled edges between two
// nodes: 250 million steps, 20 MB, a second on an idle core), and at most
// 15 seconds.
inline constexpr WorkLimits kRenderLimits{2'000'000'000, 128u << 20, std::chrono::seconds(15)};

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
  void check_time();

  WorkLimits limits_;
  std::chrono::steady_clock::time_point start_;
  std::size_t steps_ = 0;
  std::size_t bytes_ = 0;
  std::size_t next_clock_reading_ = 0;
  WorkBudget* outer_ = nullptr;
};

// Charge the budget of this thread, if any; throw past its limits.
void spend_steps(std::size_t steps);
void spend_bytes(std::size_t bytes);

}  // namespace skedra
