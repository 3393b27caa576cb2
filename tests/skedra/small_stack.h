#pragma once

// Runs a callable on a thread with a small stack, so that a test of "no deep
// recursion" crashes when the code under test recurses once per element
// instead of passing on the main thread's megabytes of stack.

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace skedra::testing {

// Enough for the renderer's own frames (also under the sanitizers), far too
// little for one frame per vertex of a long chain.
inline constexpr std::size_t kSmallStackBytes = 128 * 1024;

// The callable's result; an exception it throws is thrown again here.
template <typename Function>
auto run_on_small_stack(Function function) -> std::invoke_result_t<Function&> {
  using Result = std::invoke_result_t<Function&>;
  struct Job {
    Function& function;
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    std::exception_ptr error;
  } job{function, std::nullopt, nullptr};

  auto body = [](void* data) -> void* {
    auto& job = *static_cast<Job*>(data);
    try {
      if constexpr (std::is_void_v<Result>) {
        job.function();
        job.result = true;
      } else {
        job.result.emplace(job.function());
      }
    } catch (...) {
      job.error = std::current_exception();
    }
    return nullptr;
  };

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kSmallStackBytes);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, body, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) throw std::runtime_error("cannot start a thread: error " + std::to_string(created));
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  if constexpr (!std::is_void_v<Result>) return std::move(*job.result);
}

}  // namespace skedra::testing
