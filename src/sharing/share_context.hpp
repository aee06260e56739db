// ShareContext: what every request of one run of the sharing server shares.
#pragma once

#include "config/config.hpp"
#include "sharing/browse/work_slots.hpp"
#include "sharing/guard/machine_names.hpp"
#include "sharing/uploads/quota_guard.hpp"
#include "store/naming.hpp"
#include "store/store_index.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace caravell::sharing {

/// Folder zips made at once; one more is refused with 503 and asked to come back.
inline constexpr std::size_t max_zips_at_once = 16;

/// What the server listens on, as the launcher chose it.
struct BindAddress {
    std::string host;
    std::uint16_t port = 0;
};

/// Set once when the server starts and never changed while it runs, so requests read it
/// without a lock; only the quota guard and the store index it points to keep state of their
/// own.
struct ShareContext {
    ShareContext(std::filesystem::path base, std::filesystem::path web, config::Config settings,
                 BindAddress bound, MachineNames machine,
                 boost::asio::any_io_executor file_work_executor,
                 boost::asio::any_io_executor stream_work_executor,
                 std::shared_ptr<QuotaGuard> guard, std::optional<std::uint64_t> user_watch_limit)
        : base_dir(std::move(base)), web_dir(std::move(web)),
          store_root(store::store_root_in(base_dir)), config(std::move(settings)),
          bind_address(std::move(bound)), machine_names(std::move(machine)),
          file_work(std::move(file_work_executor)), stream_work(std::move(stream_work_executor)),
          quota_guard(std::move(guard)),
          store_index(std::make_shared<store::StoreIndex>(store_root, user_watch_limit)) {}

    const std::filesystem::path base_dir;
    const std::filesystem::path web_dir;
    /// The store root.
    const std::filesystem::path store_root;
    /// The settings in force for this run.
    const config::Config config;
    const BindAddress bind_address;
    /// The names this machine goes by, besides addresses and "localhost" the only ones the
    /// server may be reached by.
    const MachineNames machine_names;
    /// Where walks of the store run (through async::run_on), apart from the network's threads.
    const boost::asio::any_io_executor file_work;
    /// Where answers made while they are sent (a folder's zip) are made: they may take long,
    /// and neither the network's threads nor the walks of other requests wait for them.
    const boost::asio::any_io_executor stream_work;
    /// Zips made at once: each holds buffers and a thread's time while it is made.
    const WorkSlots zip_slots{max_zips_at_once};
    /// Keeps the quota while uploads run side by side; the one part that changes.
    const std::shared_ptr<QuotaGuard> quota_guard;
    /// What the store holds, so that sweeps and totals cost what changed, not what is stored.
    const std::shared_ptr<store::StoreIndex> store_index;
};

} // namespace caravell::sharing
