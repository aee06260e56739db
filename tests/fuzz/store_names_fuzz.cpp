// Fuzzes the store's name rules: whatever a client sends, the place it names stays inside the
// store root, at most one folder down, and a stored name is a single plain component.
#include "platform/path_text.hpp"
#include "store/naming.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool is_plain_component(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace caravell::store;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path root = "/srv/store/uploads";

    if (const auto last = last_path_name(text)) {
        require(is_plain_component(*last));
    }

    const auto folder = resolve_target_folder(root, text);
    const auto relative = folder.lexically_relative(root);
    require(folder == root || (std::distance(relative.begin(), relative.end()) == 1 &&
                               is_plain_component(relative.native())));

    // The cleaned name may be "." or ".." once trimmed; the stored name never is.
    const auto stored = stored_name(1718000000, clean_upload_name(text));
    require(is_plain_component(stored));
    require((root / caravell::platform::path_from_utf8(stored)).parent_path() == root);

    const auto folder_name = clean_folder_name(text);
    require(folder_name.empty() || is_plain_component(folder_name));
    return 0;
}
