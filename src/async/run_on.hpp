// Work handed to other threads from a coroutine, which resumes on its own executor afterwards.
#pragma once

#include "async/asio.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include <type_traits>
#include <utility>

namespace caravell::async {

/// Runs the coroutine `task()` on `executor` and resumes the caller on its own executor with
/// its result. Callers name the task before they pass it, rather than writing the lambda inside
/// their co_await: GCC 12 mishandles the lifetime of temporaries with destructors in co_await
/// expressions.
template <typename Task>
auto spawn_on(asio::any_io_executor executor, Task task) -> std::invoke_result_t<Task> {
    co_return co_await asio::co_spawn(std::move(executor), std::move(task), asio::use_awaitable);
}

/// Runs the plain function `work()` on `executor` and resumes the caller on its own executor
/// with the result.
template <typename Work>
asio::awaitable<std::invoke_result_t<Work>> run_on(asio::any_io_executor executor, Work work) {
    using Result = std::invoke_result_t<Work>;
    auto task = [work = std::move(work)]() mutable -> asio::awaitable<Result> { co_return work(); };
    co_return co_await spawn_on(std::move(executor), std::move(task));
}

} // namespace caravell::async
