// The sharing server's lifecycle as seen from the launcher.
#include "launcher/lifecycle.hpp"

#include "config/config_file.hpp"
#include "http/server/beast_names.hpp"
#include "launcher/port_probe.hpp"
#include "launcher/wording.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace caravell::launcher {
namespace {

// Starts and stops the sharing server and keeps the launcher's record of it in step. start_server
// reads the saved settings, picks a port, launches the server and stores it with its host and
// port; stop_server undoes that. Both change LauncherState without locking, so callers must hold
// its lock. Starts, stops and failed binds leave a line in the activity log.
constexpr std::uint16_t default_sharing_port = 8080;
constexpr std::uint16_t sharing_port_attempts = 50;
constexpr std::string_view default_bind_host = "127.0.0.1";
/// Any publicly routable address serves: a UDP connect only picks the outgoing interface.
constexpr std::string_view lan_probe_address = "8.8.8.8";
constexpr std::uint16_t lan_probe_port = 80;

bool is_loopback_name(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost";
}

} // namespace

std::string loopback_url(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

StartTarget choose_start_target(const config::Config& config) {
    StartTarget target;
    target.host = config.bind_host.empty() ? std::string(default_bind_host) : config.bind_host;
    // Port 0 in the settings stands for 8080; the search for a free port begins there, so the port
    // in use can differ from the one configured.
    const std::uint16_t first = config.port == 0 ? default_sharing_port : config.port;
    target.port = find_available_port(first, target.host, sharing_port_attempts);
    return target;
}

std::string bind_address_of(const StartTarget& target) {
    return target.host + ":" + std::to_string(target.port);
}

StartOutcome start_server(LauncherState& state, const asio::any_io_executor& executor) {
    if (state.running()) {
        return {StartOutcome::Result::already_running, {}, {}};
    }
    auto target = choose_start_target(config::load_config(state.base_dir));
    auto started = sharing::start_sharing_server(executor, state.file_work, state.stream_work,
                                                 state.base_dir, state.web_dir, target.host,
                                                 target.port, state.sharing_limits);
    // Nothing has been stored yet, so after a failure the state still says stopped and a new start
    // can be tried.
    if (!started) {
        add_log(state.logs,
                wording::start_failed(bind_address_of(target), started.error().message()));
        return {StartOutcome::Result::bind_failed, std::move(target), started.error()};
    }
    state.server = std::move(*started);
    state.host = target.host;
    state.port = target.port;
    add_log(state.logs, wording::server_started(bind_address_of(target)));
    // A loopback host cannot be reached from other machines, so no network address is logged for
    // it.
    if (!is_loopback_name(target.host)) {
        if (const auto ip = detect_lan_address(); ip && !ip->empty()) {
            add_log(state.logs, wording::lan_access(*ip, target.port));
        }
    }
    return {StartOutcome::Result::started, std::move(target), {}};
}

StopOutcome stop_server(LauncherState& state) {
    if (!state.running()) {
        return StopOutcome::not_running;
    }
    state.server->stop();
    state.server.reset();
    state.host.clear();
    // locked_stop takes port 0 as the sign that there is no port to wait for.
    state.port = 0;
    add_log(state.logs, wording::server_stopped);
    return StopOutcome::stopped;
}

std::optional<std::string> detect_lan_address() {
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(asio::ip::udp::v4(), ec);
    if (!ec) {
        socket.bind({asio::ip::address_v4::any(), 0}, ec);
    }
    if (!ec) {
        const auto target = asio::ip::make_address_v4(lan_probe_address, ec);
        if (!ec) {
            // Sends no datagram: connecting makes the system choose a route and with it the local
            // address that local_endpoint returns below.
            socket.connect({target, lan_probe_port}, ec);
        }
    }
    // Each step runs only if the one before succeeded, so this one check covers them all.
    if (ec) {
        return std::nullopt;
    }
    const auto local = socket.local_endpoint(ec);
    if (ec) {
        return std::nullopt;
    }
    return local.address().to_string();
}

} // namespace caravell::launcher
