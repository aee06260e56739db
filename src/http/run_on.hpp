// Work handed to other threads from a coroutine, which resumes on its own executor afterwards.
#pragma once

#include "http/beast_fwd.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>

namespace caravell::http {

/// Runs `work()` on `executor` and resumes the caller on its own executor with the result.
template <typename Work>
asio::awaitable<std::invoke_result_t<Work>> run_on(asio::any_io_executor executor, Work work) {
    using Result = std::invoke_result_t<Work>;
    // Named rather than a temporary inside the co_await: GCC 12 mishandles the lifetime of
    // temporaries with destructors in co_await expressions.
    auto task = [work = std::move(work)]() mutable -> asio::awaitable<Result> { co_return work(); };
    co_return co_await asio::co_spawn(executor, std::move(task), asio::use_awaitable);
}

} // namespace caravell::http
