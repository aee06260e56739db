// The launcher's fixed words with their blanks filled in.
#include "launcher/wording.hpp"

namespace caravell::launcher::wording {

std::string server_started(std::string_view bind_address) {
    // The views are copied into an owning string, so the result stays valid after their text is
    // gone.
    return "Server started on " + std::string(bind_address);
}

std::string start_failed(std::string_view bind_address, std::string_view reason) {
    return "Server failed to start on " + std::string(bind_address) + ": " + std::string(reason);
}

// Ends at the port with no closing slash, unlike `loopback_url`.
std::string lan_access(std::string_view address, std::uint16_t port) {
    return "LAN access: http://" + std::string(address) + ":" + std::to_string(port);
}

// Two lines joined by one newline; the second has none at its end, so ending it is left to the
// caller.
std::string launcher_running(std::string_view url) {
    return "Caravell Launcher running at " + std::string(url) + "\nPress Ctrl+C to exit...";
}

} // namespace caravell::launcher::wording
