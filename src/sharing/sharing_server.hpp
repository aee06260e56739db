// The sharing server as a cancellable task: its start, its run and its end.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace caravell::sharing {

/// Called when the server cannot bind its address, with the system's description of why.
using BindFailureReport = std::function<void(std::string reason)>;

/// Where a running task puts its HTTP server, so that a cancel can take the listeners out of
/// service at once rather than when the task next runs.
struct ListenerSlot;

/// The cancellation handle of a running sharing server.
class SharingServerHandle {
public:
    SharingServerHandle(boost::asio::any_io_executor task_executor,
                        std::shared_ptr<boost::asio::cancellation_signal> signal,
                        std::shared_ptr<ListenerSlot> listeners)
        : task_executor_(std::move(task_executor)), signal_(std::move(signal)),
          listeners_(std::move(listeners)) {}

    /// Ends the server: its port is free when this returns, and its open connections are cut
    /// a moment later. Does not wait for the task to finish.
    void cancel() const;

private:
    boost::asio::any_io_executor task_executor_;
    std::shared_ptr<boost::asio::cancellation_signal> signal_;
    std::shared_ptr<ListenerSlot> listeners_;
};

/// The body of the task: prepares the store and the settings, serves on `bind_address`
/// ("host:port") until cancelled, then closes everything. A failed bind is reported through
/// `on_bind_failure` and ends the task. The bound server is put into `listeners`.
boost::asio::awaitable<void> run_sharing_server(std::filesystem::path base_dir,
                                                std::filesystem::path web_dir,
                                                std::string bind_address,
                                                BindFailureReport on_bind_failure,
                                                std::shared_ptr<ListenerSlot> listeners);

/// Starts `run_sharing_server` as a task on `executor` and returns its handle without
/// waiting for the server to be ready.
SharingServerHandle start_sharing_server(boost::asio::any_io_executor executor,
                                         std::filesystem::path base_dir,
                                         std::filesystem::path web_dir, std::string bind_address,
                                         BindFailureReport on_bind_failure);

} // namespace caravell::sharing
