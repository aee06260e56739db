// Starting the sharing server: one ShareContext, one HTTP server over the program's workers.
#include "sharing/sharing_server.hpp"

#include "config/config_file.hpp"
#include "platform/spool_file.hpp"
#include "sharing/app.hpp"
#include "sharing/change_api.hpp"
#include "sharing/expiry.hpp"
#include "sharing/machine_names.hpp"
#include "sharing/share_context.hpp"

#include <memory>
#include <system_error>

namespace caravell::sharing {
namespace {

/// Beside the store's real folder, so every process serving that store, whatever folder it
/// runs from, takes the same lock.
std::filesystem::path quota_lock_file(const std::filesystem::path& store_root) {
    std::error_code ec;
    auto real = std::filesystem::canonical(store_root, ec);
    return (ec ? store_root : real).parent_path() / ".caravell-quota.lock";
}

} // namespace

boost::system::result<SharingServer>
start_sharing_server(boost::asio::any_io_executor executor, boost::asio::any_io_executor file_work,
                     std::filesystem::path base_dir, std::filesystem::path web_dir,
                     const std::string& host, std::uint16_t port, http::ServerLimits limits) {
    std::error_code ignored;
    std::filesystem::create_directories(base_dir / "uploads", ignored);
    config::seed_config_file(base_dir, web_dir);
    auto settings = config::load_config(base_dir);
    // The quota's sections add up the store, so they run with the other walks.
    auto guard = std::make_shared<QuotaGuard>(file_work, quota_lock_file(base_dir / "uploads"));
    auto context = std::make_shared<const ShareContext>(
        std::move(base_dir), std::move(web_dir), std::move(settings), BindAddress{host, port},
        this_machines_names(), std::move(file_work), std::move(guard));
    platform::SpoolFile::remove_leftovers(spool_dir_of(*context));
    sweep_abandoned_uploads(*context);

    // Connections get strands of their own on the shared workers, so one long request holds
    // up only its own connection.
    http::Server server(std::move(executor), build_sharing_app(context), std::move(limits));
    if (const auto ec = server.listen(host, std::to_string(port))) {
        return ec;
    }
    server.start();
    return SharingServer(std::move(server));
}

} // namespace caravell::sharing
