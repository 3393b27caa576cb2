#include "skedra/budget/work_budget.h"

#include <stdexcept>
#include <string>

namespace skedra {
namespace {

// Steps between two readings of the clock: reading it costs more than a
// step.
constexpr std::size_t kStepsPerClockReading = 1u << 16;

thread_local WorkBudget* current = nullptr;

[[noreturn]] void overrun(const std::string& what) {
  throw std::length_error("Diagram too large to lay out: drawing it would take " + what +
                          " than one diagram may take");
}

}  // namespace

WorkBudget::WorkBudget(const WorkLimits& limits)
    : limits_(limits), start_(std::chrono::steady_clock::now()), next_clock_reading_(kStepsPerClockReading),
      outer_(current) {
  current = this;
}

WorkBudget::~WorkBudget() { current = outer_; }

void WorkBudget::check_time() {
  next_clock_reading_ = steps_ + kStepsPerClockReading;
  if (limits_.time.count() <= 0) return;
  if (std::chrono::steady_clock::now() - start_ > limits_.time) {
    overrun("longer");
  }
}

void spend_steps(std::size_t steps) {
  for (WorkBudget* budget = current; budget != nullptr; budget = budget->outer_) {
    budget->steps_ += steps;
    if (budget->limits_.steps != 0 && budget->steps_ > budget->limits_.steps) overrun("more work");
    if (budget->steps_ >= budget->next_clock_reading_) budget->check_time();
  }
}

void spend_bytes(std::size_t bytes) {
  for (WorkBudget* budget = current; budget != nullptr; budget = budget->outer_) {
    budget->bytes_ += bytes;
    if (budget->limits_.bytes != 0 && budget->bytes_ > budget->limits_.bytes) overrun("more memory");
  }
}

}  // namespace skedra
