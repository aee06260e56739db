#include "zip/entry_names.hpp"

#include "text/unicode.hpp"

#include <algorithm>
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
    std::vector<std::string> safe;
    safe.reserve(wanted.size());
    std::unordered_set<std::string> wanted_keys;
    for (auto name : wanted) {
        std::replace(name.begin(), name.end(), '\\', '_');
        wanted_keys.insert(text::to_lower(name));
        safe.push_back(std::move(name));
    }
    std::unordered_set<std::string> given_keys;
    std::vector<std::string> names;
    names.reserve(safe.size());
    for (auto& name : safe) {
        if (given_keys.insert(text::to_lower(name)).second) {
            names.push_back(std::move(name));
            continue;
        }
        for (unsigned number = 2;; ++number) {
            auto candidate = numbered(name, number);
            const auto key = text::to_lower(candidate);
            if (!wanted_keys.contains(key) && given_keys.insert(key).second) {
                names.push_back(std::move(candidate));
                break;
            }
        }
    }
    return names;
}

} // namespace caravell::zip
