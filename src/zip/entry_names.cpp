#include "zip/entry_names.hpp"

#include "platform/entry_names.hpp"
#include "text/unicode.hpp"

#include <unordered_map>
#include <unordered_set>

namespace caravell::zip {
namespace {

/// "NAME (N).EXT"; a name whose only dot leads it (".profile") has no extension.
std::string numbered(const std::string& name, unsigned number) {
    const auto dot = name.rfind('.');
    const auto stem_end = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stem_end) + " (" + std::to_string(number) + ")" + name.substr(stem_end);
}

} // namespace

std::vector<std::string> distinct_entry_names(const std::vector<std::string>& wanted) {
    std::vector<std::string> names;
    names.reserve(wanted.size());
    std::vector<std::string> keys;
    keys.reserve(wanted.size());
    std::unordered_set<std::string> wanted_keys;
    for (const auto& name : wanted) {
        names.push_back(platform::windows_safe_name(name));
        keys.push_back(text::caseless_key(names.back()));
        wanted_keys.insert(keys.back());
    }
    std::unordered_set<std::string> given_keys;
    // Per key, the next number to try: each number is tried once, so many names that collide
    // cost as much as many that do not.
    std::unordered_map<std::string, unsigned> next_number;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (given_keys.insert(keys[i]).second) {
            continue;
        }
        auto& number = next_number.try_emplace(keys[i], 2U).first->second;
        for (;; ++number) {
            auto candidate = numbered(names[i], number);
            auto key = text::caseless_key(candidate);
            if (!wanted_keys.contains(key) && given_keys.insert(std::move(key)).second) {
                names[i] = std::move(candidate);
                ++number;
                break;
            }
        }
    }
    return names;
}

} // namespace caravell::zip
