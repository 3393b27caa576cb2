/*
 * Keeps a per-thread stack of budgets. Each WorkBudget puts itself on top of the thread's current
 * one when built and restores the outer one when destroyed, so budgets must end in reverse order
 * of creation. spend_steps and spend_bytes add to every budget on the chain, innermost first. They
 * throw std::length_error at the first budget whose nonzero limit is exceeded; a zero limit never
 * ends the work.
 */
#include "skedra/budget/work_budget.h"

#include <stdexcept>
#include <string>

namespace skedra {
namespace {

thread_local WorkBudget* current = nullptr;

[[noreturn]] void overrun(const std::string& what) {
  throw std::length_error("Diagram too large to lay out: drawing it would take " + what +
                          " than one diagram may take");
}

}  // namespace

WorkBudget::WorkBudget(const WorkLimits& limits) : limits_(limits), outer_(current) { current = this; }

WorkBudget::~WorkBudget() { current = outer_; }

void spend_steps(std::size_t steps) {
  for (WorkBudget* budget = current; budget != nullptr; budget = budget->outer_) {
    budget->steps_ += steps;
    if (budget->limits_.steps != 0 && budget->steps_ > budget->limits_.steps) overrun("more work");
  }
}

void spend_bytes(std::size_t bytes) {
  for (WorkBudget* budget = current; budget != nullptr; budget = budget->outer_) {
    budget->bytes_ += bytes;
    if (budget->limits_.bytes != 0 && budget->bytes_ > budget->limits_.bytes) overrun("more memory");
  }
}

}  // namespace skedra
