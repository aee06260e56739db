// Opening a URL in the user's default web browser.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>

namespace caravell::platform {

/// How long the desktop's opener may take before the attempt counts as failed.
inline constexpr std::chrono::seconds browser_open_timeout{10};

struct BrowserOpenResult {
    bool opened = false;
    /// What failed, for the user, when `opened` is false.
    std::string error;
};

/// Asks the desktop to open `url` and waits (without blocking the thread) until it reports
/// success or failure, or until `browser_open_timeout` has passed.
boost::asio::awaitable<BrowserOpenResult> open_in_browser(std::string url);

} // namespace caravell::platform
