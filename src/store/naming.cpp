// Store naming rules: path reduction, upload and folder name cleaning, stored and shown names.
#include "store/naming.hpp"

#include "platform/path_text.hpp"
#include "text/unicode.hpp"

#include <utility>

namespace caravell::store {
namespace {

constexpr std::string_view default_upload_name = "file";

bool is_separator(char c) noexcept {
    return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

/// The text up to the first separator, and the text after that separator (empty when none).
std::pair<std::string_view, std::string_view> split_component(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_separator(text[i])) {
            return {text.substr(0, i), text.substr(i + 1)};
        }
    }
    return {text, {}};
}

bool starts_with_drive(std::string_view text) noexcept {
    return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
}

bool starts_with_unc_marker(std::string_view text) noexcept {
    if (text.size() < 4 || !is_separator(text[3])) {
        return false;
    }
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return upper(text[0]) == 'U' && upper(text[1]) == 'N' && upper(text[2]) == 'C';
}

/// `text` without its Windows prefix (drive, share, device), which never names anything here.
/// A leading root separator is left in place: the component walk skips it as an empty part.
std::string_view strip_prefix(std::string_view text) noexcept {
    if (starts_with_drive(text)) {
        return text.substr(2);
    }
    if (text.size() < 2 || !is_separator(text[0]) || !is_separator(text[1])) {
        return text;
    }
    auto rest = text.substr(2);
    if (rest.size() >= 2 && (rest[0] == '?' || rest[0] == '.') && is_separator(rest[1])) {
        const bool verbatim = rest[0] == '?';
        rest = rest.substr(2);
        if (verbatim && starts_with_unc_marker(rest)) {
            // \\?\UNC\server\share: both the server and the share belong to the prefix.
            const auto after_server = split_component(rest.substr(4)).second;
            return split_component(after_server).second;
        }
        if (verbatim && starts_with_drive(rest) && (rest.size() == 2 || is_separator(rest[2]))) {
            return rest.substr(2);
        }
        // \\?\name or \\.\device: the one component after the marker is the prefix.
        return split_component(rest).second;
    }
    const auto [server, after_server] = split_component(rest);
    const auto [share, after_share] = split_component(after_server);
    if (server.empty() || share.empty()) {
        // Not a share: the doubled separator is only a root.
        return text;
    }
    return after_share;
}

} // namespace

std::optional<std::string> last_path_name(std::string_view text) {
    auto rest = strip_prefix(text);
    std::string_view last;
    while (!rest.empty()) {
        const auto [component, after] = split_component(rest);
        if (!component.empty() && component != ".") {
            last = component;
        }
        rest = after;
    }
    if (last.empty() || last == ".." || last.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(last);
}

std::filesystem::path resolve_target_folder(const std::filesystem::path& root,
                                            std::string_view folder) {
    const auto name = last_path_name(folder);
    if (!name) {
        return root;
    }
    return root / platform::path_from_utf8(*name);
}

std::string clean_upload_name(std::string_view received) {
    const auto name = last_path_name(received);
    if (!name) {
        return std::string(default_upload_name);
    }
    const auto trimmed = text::trim_white_space(*name);
    if (trimmed.empty()) {
        return std::string(default_upload_name);
    }
    return std::string(trimmed);
}

std::string clean_folder_name(std::string_view requested) {
    std::string kept;
    kept.reserve(requested.size());
    for (std::size_t i = 0; i < requested.size();) {
        const char c = requested[i];
        if (is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-') {
            kept.push_back(c);
            ++i;
            continue;
        }
        const auto cp = text::code_point_at(requested, i);
        // An ill-formed sequence decodes as U+FFFD, which is not white space, so it goes too.
        if (text::is_white_space(cp.value)) {
            kept.append(requested.substr(i, cp.length));
        }
        i += cp.length;
    }
    return std::string(text::trim_white_space(kept));
}

std::string original_name_of(std::string_view stored) {
    std::size_t i = 0;
    while (i < stored.size()) {
        const auto cp = text::code_point_at(stored, i);
        if (!text::is_decimal_digit(cp.value)) {
            break;
        }
        i += cp.length;
    }
    if (i == 0 || i >= stored.size() || stored[i] != '_') {
        return std::string(stored);
    }
    return std::string(stored.substr(i + 1));
}

std::string stored_name(std::int64_t seconds, std::string_view cleaned) {
    std::string name = std::to_string(seconds < 0 ? 0 : seconds);
    name += '_';
    name += cleaned;
    return name;
}

std::filesystem::path store_root_in(const std::filesystem::path& base_dir) {
    return base_dir / "uploads";
}

std::filesystem::path spool_folder_of(const std::filesystem::path& root) {
    return root.parent_path() / ".caravell-spool";
}

std::string file_name_text(const std::filesystem::path& p) {
    return text::repair_utf8(platform::file_name_bytes(p));
}

} // namespace caravell::store
