// Which requests the launcher answers: its own pages on this machine, and no other site.
#include "launcher/request_guard.hpp"

#include "support/memory_request.hpp"

#include <gtest/gtest.h>

#include <array>

namespace caravell::launcher {
namespace {

// Builds requests in memory and checks which ones count as coming from the launcher's own pages.
// The Host header has to name this machine with exactly this port, and a POST that carries an
// Origin has to match as well. The port is also written out in the rows' text, so both must change
// together.
constexpr std::uint16_t port = 19847;

TEST(IsOwnLauncherRequest, OnlyTheLaunchersOwnNamesAndOrigins) {
    struct Case {
        bhttp::verb method;
        const char* host;
        const char* origin;
        bool answered;
    };
    // Host names compare without regard to case, but a missing port, a trailing dot or the IPv6
    // loopback address is refused. An Origin must match in scheme, host and port, so https on the
    // right port still fails. A POST without an Origin is answered.
    const std::array cases{
        Case{bhttp::verb::get, "127.0.0.1:19847", nullptr, true},
        Case{bhttp::verb::get, "LOCALHOST:19847", nullptr, true},
        Case{bhttp::verb::get, "localhost:19848", nullptr, false},
        Case{bhttp::verb::get, "localhost", nullptr, false},
        Case{bhttp::verb::get, "localhost.:19847", nullptr, false},
        Case{bhttp::verb::get, "[::1]:19847", nullptr, false},
        Case{bhttp::verb::get, "evil.test:19847", nullptr, false},
        Case{bhttp::verb::get, nullptr, nullptr, false},
        // A page of another site may not send commands, whatever Host it names.
        Case{bhttp::verb::post, "127.0.0.1:19847", nullptr, true},
        Case{bhttp::verb::post, "127.0.0.1:19847", "http://127.0.0.1:19847", true},
        Case{bhttp::verb::post, "127.0.0.1:19847", "http://LocalHost:19847", true},
        Case{bhttp::verb::post, "127.0.0.1:19847", "http://evil.test", false},
        Case{bhttp::verb::post, "127.0.0.1:19847", "http://127.0.0.1:8080", false},
        Case{bhttp::verb::post, "127.0.0.1:19847", "https://127.0.0.1:19847", false},
        Case{bhttp::verb::post, "127.0.0.1:19847", "null", false},
        // Reading is harmless: a GET carries no command.
        Case{bhttp::verb::get, "127.0.0.1:19847", "http://evil.test", true},
    };
    for (const auto& c : cases) {
        test_support::MemoryRequest::Headers headers;
        // A null pointer means the header is left out altogether, which is not the same as sending
        // it empty.
        if (c.host != nullptr) {
            headers.emplace_back("Host", c.host);
        }
        if (c.origin != nullptr) {
            headers.emplace_back("Origin", c.origin);
        }
        test_support::MemoryRequest request(c.method, "/api/status", headers);
        // Streaming a null char pointer is undefined behaviour, hence the substitute text for
        // absent headers.
        EXPECT_EQ(is_own_launcher_request(request.get(), port), c.answered)
            << bhttp::to_string(c.method) << " Host " << (c.host ? c.host : "(none)") << " Origin "
            << (c.origin ? c.origin : "(none)");
    }
}

} // namespace
} // namespace caravell::launcher
