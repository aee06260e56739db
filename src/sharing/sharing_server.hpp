// The sharing server: prepared, bound and serving, or not started at all.
#pragma once

#include "http/server/server.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/system/result.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace caravell::sharing {

/// One running instance of the sharing server. Copies share it.
class SharingServer {
public:
    explicit SharingServer(http::Server server) : server_(std::move(server)) {}

    /// Ends the server: its port is free when this returns, and its open connections are cut
    /// a moment later. Does not wait for them.
    void stop() { server_.stop(); }

private:
    http::Server server_;
};

/// Creates the store's folder in the program's folder `base_dir`, so that a user finds it
/// before the first start; a failure shows when the server starts.
void create_store_folder(const std::filesystem::path& base_dir) noexcept;

/// Prepares a run (creates the store's folder, seeds and reads config.json for this run's
/// settings, clears the spool of a crashed run and the abandoned resumable uploads), binds
/// `host`:`port` and starts serving on `executor`, with the store's walks on `file_work` and
/// answers made while they are sent (zips) on `stream_work`. Gives the
/// bind's error when no listener could be opened; nothing is left running then. The server keeps to
/// `limits` (connection cap, time-outs, body rate). Blocks while the host name is resolved.
boost::system::result<SharingServer>
start_sharing_server(boost::asio::any_io_executor executor, boost::asio::any_io_executor file_work,
                     boost::asio::any_io_executor stream_work, std::filesystem::path base_dir,
                     std::filesystem::path web_dir, const std::string& host, std::uint16_t port,
                     http::ServerLimits limits = {});

} // namespace caravell::sharing
