// A sharing server's context over a temporary folder, with one event loop for its work: the
// handlers run in unit tests as they do behind a socket.
#pragma once

#include "sharing/share_context.hpp"
#include "support/memory_request.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/io_context.hpp>

#include <memory>

namespace caravell::sharing::testing {

struct ShareFixture {
    explicit ShareFixture(config::Config settings = {}) {
        dir.make_folder("uploads");
        dir.make_folder("web");
        auto guard =
            std::make_shared<QuotaGuard>(io.get_executor(), dir.path() / ".caravell-quota.lock");
        context = std::make_shared<const ShareContext>(
            dir.path(), dir.path() / "web", std::move(settings), BindAddress{"127.0.0.1", 8080},
            MachineNames{"mypc", {"local"}}, io.get_executor(), io.get_executor(), std::move(guard),
            std::nullopt);
    }

    /// Runs the handler's coroutine to its end.
    template <typename T>
    T run(asio::awaitable<T> task) {
        return test_support::run(io, std::move(task));
    }

    std::filesystem::path uploads() const { return dir.path() / "uploads"; }

    test_support::TempDir dir;
    asio::io_context io;
    std::shared_ptr<const ShareContext> context;
};

} // namespace caravell::sharing::testing
