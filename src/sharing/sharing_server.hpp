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

/// The cancellation handle of a running sharing server.
class SharingServerHandle {
public:
    SharingServerHandle(boost::asio::any_io_executor task_executor,
                        std::shared_ptr<boost::asio::cancellation_signal> signal)
        : task_executor_(std::move(task_executor)), signal_(std::move(signal)) {}

    /// Ends the server: its listeners close and its open connections are cut. Returns at once.
    void cancel() const;

private:
    boost::asio::any_io_executor task_executor_;
    std::shared_ptr<boost::asio::cancellation_signal> signal_;
};

/// The body of the task: prepares the store and the settings, serves on `bind_address`
/// ("host:port") until cancelled, then closes everything. A failed bind is reported through
/// `on_bind_failure` and ends the task.
boost::asio::awaitable<void> run_sharing_server(std::filesystem::path base_dir,
                                                std::filesystem::path web_dir,
                                                std::string bind_address,
                                                BindFailureReport on_bind_failure);

/// Starts `run_sharing_server` as a task on `executor` and returns its handle without
/// waiting for the server to be ready.
SharingServerHandle start_sharing_server(boost::asio::any_io_executor executor,
                                         std::filesystem::path base_dir,
                                         std::filesystem::path web_dir, std::string bind_address,
                                         BindFailureReport on_bind_failure);

} // namespace caravell::sharing
