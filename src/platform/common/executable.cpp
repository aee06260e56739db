// Finding the executable from argv[0] as a shell would, for systems that cannot tell its path.
#include "platform/executable.hpp"

#include "platform/detail/program_start.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace caravell::platform {
namespace {

struct ProgramStart {
    std::string argument;
    std::filesystem::path start_dir;
    // Unset PATH stays nullopt and finds nothing; a PATH set to empty text counts as one empty
    // entry, which means `start_dir`.
    std::optional<std::string> search_path;
};

ProgramStart& program_start() {
    static ProgramStart start;
    return start;
}

// Directories usually carry execute bits too, hence the regular-file test. One execute bit of any
// class is enough; whether this user may run the file is not checked.
bool is_executable_file(const std::filesystem::path& path) {
    constexpr auto any_execute = std::filesystem::perms::owner_exec |
                                 std::filesystem::perms::group_exec |
                                 std::filesystem::perms::others_exec;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::is_regular_file(status) &&
           (status.permissions() & any_execute) != std::filesystem::perms::none;
}

// Symbolic links are followed to the real file, so a program started through a link is found in
// its own folder.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
    std::error_code ec;
    auto real = std::filesystem::canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return real;
}

} // namespace

void remember_program_start(const char* argument) {
    auto& start = program_start();
    start.argument = argument != nullptr ? argument : "";
    std::error_code ec;
    // Kept now because a relative argument or PATH entry counts from the folder at start, and a
    // later change of directory would lose it. The `ec` overload matters: `main` calls this
    // outside its try block.
    start.start_dir = std::filesystem::current_path(ec);
    // Read before any thread starts, which is when getenv is safe.
    if (const char* path = std::getenv("PATH")) { // NOLINT(concurrency-mt-unsafe)
        start.search_path = path;
    }
}

std::optional<std::filesystem::path> locate_program(std::string_view argument,
                                                    const std::filesystem::path& start_dir,
                                                    std::optional<std::string_view> search_path) {
    if (argument.empty()) {
        return std::nullopt;
    }
    if (argument.find('/') != std::string_view::npos) {
        // An absolute argument replaces `start_dir` here, as `/` does for paths.
        const auto candidate = start_dir / argument;
        return is_executable_file(candidate) ? resolved(candidate) : std::nullopt;
    }
    if (!search_path) {
        return std::nullopt;
    }
    // Each entry up to the next colon; the loop runs once more after the last colon.
    for (std::string_view rest = *search_path;;) {
        const auto colon = rest.find(':');
        const auto folder = rest.substr(0, colon);
        // With PATH "/usr/bin::/opt" and argument "app", the candidates are "/usr/bin/app", then
        // "app" in `start_dir` for the empty entry, then "/opt/app".
        const auto candidate = (folder.empty() ? start_dir : start_dir / folder) / argument;
        if (is_executable_file(candidate)) {
            // The first match ends the search, even when resolving it fails.
            return resolved(candidate);
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(colon + 1);
    }
}

namespace detail {

// Without a remembered start the argument is empty, which gives nothing. The PATH view passed on
// points into the static record, so it outlives the call.
std::optional<std::filesystem::path> locate_started_program() {
    const auto& start = program_start();
    return locate_program(start.argument, start.start_dir, start.search_path);
}

} // namespace detail
} // namespace caravell::platform
