// The sharing server task: one ShareContext, one HTTP server, and cancellation that ends both.
#include "sharing/sharing_server.hpp"

#include "config/config_file.hpp"
#include "http/beast_fwd.hpp"
#include "http/server.hpp"
#include "platform/spool_file.hpp"
#include "sharing/app.hpp"
#include "sharing/change_api.hpp"
#include "sharing/share_context.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <mutex>
#include <optional>

namespace caravell::sharing {

struct ListenerSlot {
    std::mutex mutex;
    bool cancelled = false;             // guarded by mutex
    std::optional<http::Server> server; // guarded by mutex

    /// Records the bound server; false when a cancel came first (the server is then stopped).
    bool enter(const http::Server& bound) {
        const std::lock_guard lock(mutex);
        if (cancelled) {
            http::Server(bound).stop();
            return false;
        }
        server = bound;
        return true;
    }

    void cancel() {
        const std::lock_guard lock(mutex);
        cancelled = true;
        if (server) {
            server->stop();
        }
    }
};

void SharingServerHandle::cancel() const {
    listeners_->cancel();
    // A cancellation signal belongs to the task's strand; emit it there.
    asio::post(task_executor_,
               [signal = signal_] { signal->emit(asio::cancellation_type::terminal); });
}

asio::awaitable<void> run_sharing_server(std::filesystem::path base_dir,
                                         std::filesystem::path web_dir, std::string bind_address,
                                         BindFailureReport on_bind_failure,
                                         std::shared_ptr<ListenerSlot> listeners) {
    auto executor = co_await asio::this_coro::executor;
    auto context = std::make_shared<ShareContext>(std::move(base_dir), std::move(web_dir));
    std::error_code ignored;
    std::filesystem::create_directories(context->upload_dir, ignored);
    config::seed_config_file(context->base_dir, context->web_dir);
    context->set_config(config::load_config(context->base_dir));
    platform::SpoolFile::remove_leftovers(spool_dir_of(*context));

    http::Server server(executor, build_sharing_app(context));
    const auto address = http::split_host_port(bind_address);
    if (const auto ec = server.listen(address.host, address.port)) {
        on_bind_failure(ec.message());
        co_return;
    }
    if (!listeners->enter(server)) {
        co_return;
    }
    server.start();

    // Serve until the launcher cancels the task.
    asio::steady_timer forever(executor, asio::steady_timer::time_point::max());
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() == asio::cancellation_type::none) {
        co_await forever.async_wait(use_tuple);
    }
    server.stop();
}

SharingServerHandle start_sharing_server(asio::any_io_executor executor,
                                         std::filesystem::path base_dir,
                                         std::filesystem::path web_dir, std::string bind_address,
                                         BindFailureReport on_bind_failure) {
    auto strand = asio::make_strand(std::move(executor));
    auto signal = std::make_shared<asio::cancellation_signal>();
    auto listeners = std::make_shared<ListenerSlot>();
    asio::co_spawn(strand,
                   run_sharing_server(std::move(base_dir), std::move(web_dir),
                                      std::move(bind_address), std::move(on_bind_failure),
                                      listeners),
                   // The completion handler keeps the signal alive as long as the task that
                   // is bound to it.
                   asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
    return SharingServerHandle(strand, std::move(signal), std::move(listeners));
}

} // namespace caravell::sharing
