// open_in_browser on Windows: ShellExecuteW hands the URL to the default browser.
#include "platform/browser.hpp"

#include "platform/detail/windows_io.hpp"

#include <shellapi.h>

namespace caravell::platform {
namespace {

// Asks the Windows shell to open a URL and turns a refusal into readable text. `open_in_browser`
// converts the URL to UTF-16 and checks the shell's result; only on failure does it pass the
// thread's last error here, where the system's message is fetched, trimmed and given its number.
std::string system_error_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text, length);
    ::LocalFree(text);
    // System messages end in a full stop and a line break; trimming lets the number follow
    // directly, as in "The system cannot find the file specified (os error 2)".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    return detail::utf8_from_wide(message) + " (os error " + std::to_string(code) + ")";
}

} // namespace

// Nothing is awaited inside, so the shell call blocks the thread that runs the coroutine until it
// returns.
boost::asio::awaitable<BrowserOpenResult> open_in_browser(std::string url) {
    const std::wstring wide_url = detail::wide_from_utf8(url);
    // Returns once the browser has been asked; values above 32 mean success.
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide_url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) {
        co_return BrowserOpenResult{true, {}};
    }
    co_return BrowserOpenResult{false,
                                "ShellExecute failed: " + system_error_text(::GetLastError())};
}

} // namespace caravell::platform
