// Start-up in order: runtime, directories, store root, state, port, banner, browser, serve.
#include "launcher/launcher.hpp"

#include "http/server/beast_names.hpp"
#include "http/server/server.hpp"
#include "launcher/connection_limits.hpp"
#include "launcher/control_api.hpp"
#include "launcher/lifecycle.hpp"
#include "launcher/port_probe.hpp"
#include "launcher/wording.hpp"
#include "platform/browser.hpp"
#include "platform/descriptors.hpp"
#include "platform/executable.hpp"
#include "platform/memory.hpp"
#include "platform/processors.hpp"
#include "platform/signals.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

namespace caravell::launcher {
namespace {

constexpr std::uint16_t first_launcher_port = 19847;
constexpr std::uint16_t launcher_port_attempts = 100;
constexpr std::string_view launcher_host = "127.0.0.1";
constexpr std::chrono::milliseconds browser_delay{500};
/// How long the program may take to wind down after Ctrl+C or SIGTERM before it ends anyway.
constexpr std::chrono::milliseconds shutdown_grace{1500};

asio::awaitable<void> open_launcher_later(std::string url) {
    asio::steady_timer delay(co_await asio::this_coro::executor, browser_delay);
    co_await delay.async_wait(use_tuple);
    co_await platform::open_in_browser(std::move(url)); // a failure shows nothing anywhere
}

} // namespace

ProgramDirectories resolve_directories(const std::optional<std::filesystem::path>& executable) {
    ProgramDirectories dirs;
    dirs.base_dir = executable && executable->has_parent_path() ? executable->parent_path()
                                                                : std::filesystem::path(".");
    std::error_code ec;
    const auto web = dirs.base_dir / "web";
    dirs.web_dir = std::filesystem::is_directory(web, ec) ? web : dirs.base_dir;
    return dirs;
}

int run_launcher() {
    platform::prepare_process_signals();
    // Before any socket is opened: the connection cap below is worked out from this limit.
    const auto descriptor_limit = platform::raise_descriptor_limit();
    // One worker per processor we may run on: more would only wake each other.
    const unsigned workers_wanted = platform::usable_processor_count();
    asio::io_context io(static_cast<int>(workers_wanted));
    // Walks of the store wait on the disk, so they get threads of their own. Ended before the
    // io_context, whose coroutines they resume.
    asio::thread_pool file_work(workers_wanted);
    // Zips read file after file for as long as their clients read: threads of their own, so
    // that neither the network nor the walks of other requests wait behind them.
    asio::thread_pool stream_work(workers_wanted);
    const auto dirs = resolve_directories(platform::executable_path());
    sharing::create_store_folder(dirs.base_dir);

    LauncherState initial;
    initial.base_dir = dirs.base_dir;
    initial.web_dir = dirs.web_dir;
    initial.file_work = file_work.get_executor();
    initial.stream_work = stream_work.get_executor();
    auto state = std::make_shared<SharedLauncherState>(io.get_executor(), std::move(initial));
    // Queued on the lock before anything can run, so every start of the sharing server has
    // them. The launcher's own server has no cap: it serves only this machine.
    state->post_locked(
        [limits = sharing_server_limits(descriptor_limit, platform::usable_memory_bytes(), state)](
            LauncherState& locked) mutable { locked.sharing_limits = std::move(limits); });

    const auto port =
        find_available_port(first_launcher_port, launcher_host, launcher_port_attempts);
    const auto url = loopback_url(port);
    std::cout << wording::launcher_running(url) << std::endl;

    asio::co_spawn(io, open_launcher_later(url), asio::detached);

    http::Server server(io.get_executor(), build_launcher_app(state, io.get_executor(), port));
    if (const auto ec = server.listen(launcher_host, std::to_string(port))) {
        std::cerr << "Error: " << ec.message() << " (" << launcher_host << ":" << port << ")"
                  << std::endl;
        return 1;
    }
    server.start();

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](const boost::system::error_code&, int) {
        io.stop();
        // A thread stuck in a system call (a file system that stopped answering) can be neither
        // interrupted nor joined: past the grace the program ends without waiting for it.
        std::thread([] {
            std::this_thread::sleep_for(shutdown_grace);
            std::_Exit(0);
        }).detach();
    });

    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < workers_wanted; ++i) {
        workers.emplace_back([&io] { io.run(); });
    }
    io.run();
    return 0;
}

} // namespace caravell::launcher
