// The sharing server's lifecycle as seen from the launcher.
#include "launcher/lifecycle.hpp"

#include "config/config_file.hpp"
#include "http/beast_fwd.hpp"
#include "http/json_writer.hpp"
#include "launcher/port_probe.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace caravell::launcher {
namespace {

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

std::string start_server(LauncherState& state, const asio::any_io_executor& executor,
                         const BindFailureReportFactory& failure_report) {
    if (state.running) {
        return json::failure_object("Server is already running");
    }
    const auto config = config::load_config(state.base_dir);
    const std::string host =
        config.bind_host.empty() ? std::string(default_bind_host) : config.bind_host;
    const std::uint16_t first = config.port == 0 ? default_sharing_port : config.port;
    const std::uint16_t port = find_available_port(first, host, sharing_port_attempts);
    const std::string bind_address = host + ":" + std::to_string(port);

    const auto sequence = ++state.start_sequence;
    state.server =
        sharing::start_sharing_server(executor, state.base_dir, state.web_dir, bind_address,
                                      failure_report(sequence, bind_address));
    state.running = true;
    state.host = host;
    state.port = port;
    add_log(state.logs, "Server started on " + bind_address);
    if (!is_loopback_name(host)) {
        if (const auto ip = detect_lan_address(); ip && !ip->empty()) {
            add_log(state.logs, "LAN access: http://" + *ip + ":" + std::to_string(port));
        }
    }
    return json::Writer()
        .begin_object()
        .member("host", host)
        .member("port", port)
        .member("success", true)
        .member("url", "http://127.0.0.1:" + std::to_string(port) + "/")
        .end_object()
        .take();
}

std::string stop_server(LauncherState& state) {
    if (!state.running) {
        return json::failure_object("Server is not running");
    }
    if (state.server) {
        state.server->cancel();
        state.server.reset();
    }
    state.running = false;
    state.host.clear();
    state.port = 0;
    add_log(state.logs, "Server stopped");
    return json::success_object();
}

void record_bind_failure(LauncherState& state, std::uint64_t sequence,
                         const std::string& bind_address, const std::string& reason) {
    if (!state.running || state.start_sequence != sequence) {
        return; // a stop or a newer start has already moved on
    }
    add_log(state.logs, "Server failed to start on " + bind_address + ": " + reason);
    state.server.reset();
    state.running = false;
    state.host.clear();
    state.port = 0;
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
            socket.connect({target, lan_probe_port}, ec);
        }
    }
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
