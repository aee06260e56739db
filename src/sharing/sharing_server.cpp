// Starting the sharing server: one ShareContext, one HTTP server over the program's workers.
#include "sharing/sharing_server.hpp"

#include "config/config_file.hpp"
#include "platform/folder_watch.hpp"
#include "platform/spool_file.hpp"
#include "sharing/expiry.hpp"
#include "sharing/guard/machine_names.hpp"
#include "sharing/routes.hpp"
#include "sharing/share_context.hpp"
#include "sharing/uploads/change_form.hpp"
#include "store/naming.hpp"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string_view>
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

/// How many folders all of this user's programs may watch together. The environment variable
/// CARAVELL_TEST_MAX_USER_WATCHES, when set, stands in for the system's figure (a seam for
/// tests: the real one is the same for the whole machine).
std::optional<std::uint64_t> user_watch_limit() {
    // The program never changes its environment, so reading it from any thread is safe.
    const char* seam =
        std::getenv("CARAVELL_TEST_MAX_USER_WATCHES"); // NOLINT(concurrency-mt-unsafe)
    if (seam == nullptr || *seam == '\0') {
        return platform::user_folder_watch_limit();
    }
    const std::string_view text(seam);
    std::uint64_t limit = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), limit).ec != std::errc{}) {
        return platform::user_folder_watch_limit();
    }
    return limit;
}

} // namespace

void create_store_folder(const std::filesystem::path& base_dir) noexcept {
    std::error_code ignored;
    std::filesystem::create_directories(store::store_root_in(base_dir), ignored);
}

boost::system::result<SharingServer>
start_sharing_server(boost::asio::any_io_executor executor, boost::asio::any_io_executor file_work,
                     boost::asio::any_io_executor stream_work, std::filesystem::path base_dir,
                     std::filesystem::path web_dir, const std::string& host, std::uint16_t port,
                     http::ServerLimits limits) {
    create_store_folder(base_dir);
    config::seed_config_file(base_dir, web_dir);
    auto settings = config::load_config(base_dir);
    // The quota's sections add up the store, so they run with the other walks.
    auto guard =
        std::make_shared<QuotaGuard>(file_work, quota_lock_file(store::store_root_in(base_dir)));
    auto context = std::make_shared<const ShareContext>(
        std::move(base_dir), std::move(web_dir), std::move(settings), BindAddress{host, port},
        this_machines_names(), std::move(file_work), std::move(stream_work), std::move(guard),
        user_watch_limit());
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
