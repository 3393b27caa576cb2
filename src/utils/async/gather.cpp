/*
 * Awaits a list of void tasks. Each task counts down a shared state, and the first failure ends
 * the wait.
 */
#include "utils/async/gather.h"

QCoro::Task<void> gather(std::vector<QCoro::Task<void>> tasks)
{
    using State = async_detail::GatherState<std::monostate>;
    auto state = std::make_shared<State>();
    state->remaining = tasks.size();
    // With no tasks no settle() ever fires `done`, so the wait would never end.
    if (tasks.empty()) co_return;
    for (auto& task : tasks) {
        async_detail::gatherOne(state, std::move(task), [](State&, std::monostate) {});
    }
    co_await state->done.wait();
}
