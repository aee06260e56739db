// The resolv.conf reader, on every system so that it is tested everywhere.
#include "platform/dns_domains.hpp"

namespace caravell::platform {
namespace {

constexpr std::string_view blanks = " \t\r";

/// The next word of `line` from `at` on, moving `at` past it; empty at the end.
std::string_view next_word(std::string_view line, std::size_t& at) {
    const auto begin = std::min(line.find_first_not_of(blanks, at), line.size());
    const auto end = std::min(line.find_first_of(blanks, begin), line.size());
    at = end;
    return line.substr(begin, end - begin);
}

} // namespace

std::vector<std::string> resolv_conf_domains(std::string_view text) {
    std::vector<std::string> domains;
    while (!text.empty()) {
        const auto line_end = std::min(text.find('\n'), text.size());
        auto line = text.substr(0, line_end);
        text.remove_prefix(std::min(line_end + 1, text.size()));
        line = line.substr(0, line.find_first_of("#;"));
        std::size_t at = 0;
        const auto keyword = next_word(line, at);
        if (keyword != "search" && keyword != "domain") {
            continue;
        }
        for (auto word = next_word(line, at); !word.empty(); word = next_word(line, at)) {
            domains.emplace_back(word);
        }
    }
    return domains;
}

} // namespace caravell::platform
