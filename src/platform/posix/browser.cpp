// open_in_browser on POSIX systems: xdg-open found on PATH, started without a shell.
#include "platform/browser.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ; // NOLINT(readability-redundant-declaration): not declared by every libc

namespace caravell::platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr auto exit_poll_interval = 20ms;
constexpr auto late_reap_interval = 1s;

std::string os_error_text(int code) {
    // strerror may share a buffer between threads; the category's message does not.
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

/// The child's exit status once it has ended, without waiting.
std::optional<int> reap(pid_t child) {
    int status = 0;
    const auto result = ::waitpid(child, &status, WNOHANG);
    if (result == child || (result < 0 && errno == ECHILD)) {
        return status;
    }
    return std::nullopt;
}

/// Reaps a child that outlived its wait, so it does not linger as a zombie.
asio::awaitable<void> reap_later(pid_t child) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!reap(child)) {
        timer.expires_after(late_reap_interval);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

std::optional<std::string> spawn_opener(const std::string& url, pid_t& child) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The console shows only the banner: the opener's own chatter goes nowhere.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The launcher ignores SIGPIPE; the opener gets the default action back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    const int code = ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (code != 0) {
        return os_error_text(code);
    }
    return std::nullopt;
}

} // namespace

asio::awaitable<BrowserOpenResult> open_in_browser(std::string url) {
    pid_t child = 0;
    if (auto failure = spawn_opener(url, child)) {
        co_return BrowserOpenResult{false, std::move(*failure)};
    }
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    const auto deadline = std::chrono::steady_clock::now() + browser_open_timeout;
    for (;;) {
        if (const auto status = reap(child)) {
            if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
                co_return BrowserOpenResult{true, {}};
            }
            if (WIFSIGNALED(*status)) {
                co_return BrowserOpenResult{false, "xdg-open was ended by signal " +
                                                       std::to_string(WTERMSIG(*status))};
            }
            co_return BrowserOpenResult{false, "xdg-open exited with status " +
                                                   std::to_string(WEXITSTATUS(*status))};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            asio::co_spawn(executor, reap_later(child), asio::detached);
            co_return BrowserOpenResult{false, "xdg-open did not finish within 10 seconds"};
        }
        timer.expires_after(exit_poll_interval);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

} // namespace caravell::platform
