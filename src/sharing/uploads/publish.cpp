// Storing an upload: its folder, its stored name, the clock.
#include "sharing/uploads/publish.hpp"

#include "sharing/share_clock.hpp"
#include "store/naming.hpp"

namespace caravell::sharing {

// Turns an upload request's folder text into a publish target, then stores its files there one by
// one. The target must be made first and reused for the whole request, since it remembers the
// names already taken.
store::PublishTarget upload_target(const ShareContext& context, std::string_view folder_text) {
    auto folder = store::resolve_target_folder(context.store_root, folder_text);
    if (folder != context.store_root) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    return store::PublishTarget(std::move(folder));
}

std::optional<std::string> publish_upload(store::PublishTarget& target, platform::SpoolFile& spool,
                                          std::string_view received_name) {
    if (received_name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // Every file gets the clock's current second, so two files cleaned to one name are told apart
    // inside the target.
    return target.publish(spool, store::clean_upload_name(received_name),
                          share_now().time_since_epoch().count());
}

} // namespace caravell::sharing
