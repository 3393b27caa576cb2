#pragma once
// Awaiting several running tasks at once.
#include "utils/async/one_shot.h"

#include <QCoroTask>

#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace async_detail {

// Shared by the observers of one gather: the values in argument order, how
// many are still out, and the slot that ends the wait (on the last value or
// on the first failure).
template <typename Values>
struct GatherState {
    Values values;
    std::size_t remaining = 0;
    OneShot<void> done;

    void settle()
    {
        if (--remaining == 0) done.setValue({});
    }
    void fail(std::exception_ptr error) { done.setException(std::move(error)); }
};

template <typename State, typename T, typename Store>
void gatherOne(const std::shared_ptr<State>& state, QCoro::Task<T> task, Store store)
{
    observe(
        std::move(task),
        [state, store](ValueOf<T> value) mutable {
            store(*state, std::move(value));
            state->settle();
        },
        [state](std::exception_ptr error) { state->fail(std::move(error)); });
}

template <typename... T, std::size_t... I>
QCoro::Task<std::tuple<T...>> gatherTuple(std::index_sequence<I...>, QCoro::Task<T>... tasks)
{
    using State = GatherState<std::tuple<std::optional<T>...>>;
    auto state = std::make_shared<State>();
    state->remaining = sizeof...(T);
    (gatherOne(state, std::move(tasks),
               [](State& s, T value) { std::get<I>(s.values).emplace(std::move(value)); }),
     ...);
    co_await state->done.wait();
    co_return std::tuple<T...>(std::move(*std::get<I>(state->values))...);
}

}  // namespace async_detail

// Awaits every task and returns their values in argument order (not in
// completion order). The first failure in time is thrown at once; the other
// tasks keep running unobserved. The tasks already run side by side (a task
// starts when it is created); gather only waits for them.
//
//     auto [profile, features] = co_await gather(api.profile(), api.features());
template <typename... T>
    requires(sizeof...(T) > 0 && (!std::is_void_v<T> && ...))
QCoro::Task<std::tuple<T...>> gather(QCoro::Task<T>... tasks)
{
    return async_detail::gatherTuple<T...>(std::index_sequence_for<T...>{}, std::move(tasks)...);
}

// The same for a list of tasks of one type.
template <typename T>
    requires(!std::is_void_v<T>)
QCoro::Task<std::vector<T>> gather(std::vector<QCoro::Task<T>> tasks)
{
    using State = async_detail::GatherState<std::vector<std::optional<T>>>;
    auto state = std::make_shared<State>();
    state->values.resize(tasks.size());
    state->remaining = tasks.size();
    if (tasks.empty()) co_return std::vector<T>{};
    for (std::size_t index = 0; index < tasks.size(); ++index) {
        async_detail::gatherOne(state, std::move(tasks[index]), [index](State& s, T value) {
            s.values[index].emplace(std::move(value));
        });
    }
    co_await state->done.wait();
    std::vector<T> values;
    values.reserve(state->values.size());
    for (auto& value : state->values) values.push_back(std::move(*value));
    co_return values;
}

QCoro::Task<void> gather(std::vector<QCoro::Task<void>> tasks);
