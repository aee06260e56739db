// Store walks, sweeps and sums run on the file-work threads, never on the threads that answer
// the network: a slow disk or a big store then delays only the requests that need it.
#pragma once

#include "http/run_on.hpp"

namespace caravell::sharing {

/// Runs `work()` on `file_work` and resumes the caller on its own executor with the result.
template <typename Work>
asio::awaitable<std::invoke_result_t<Work>> on_file_work(asio::any_io_executor file_work,
                                                         Work work) {
    co_return co_await http::run_on(std::move(file_work), std::move(work));
}

} // namespace caravell::sharing
