// The expiry sweep over the store tree, links included where they stay inside the store.
#include "store/sweep.hpp"

#include "platform/remove_file.hpp"
#include "store/listing.hpp"
#include "store/naming.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

namespace caravell::store {
namespace {

namespace fs = std::filesystem;

/// True when the canonical path `path` is `root` or lies below it.
bool is_within(const fs::path& path, const fs::path& root) {
    const auto [root_end, path_at] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

} // namespace

void sweep_expired_files(const fs::path& root, std::int64_t expiry_seconds,
                         std::chrono::sys_seconds now) noexcept {
    sweep_expired_files_in(root, root, expiry_seconds, now);
}

void sweep_expired_files_in(const fs::path& root, const fs::path& folder,
                            std::int64_t expiry_seconds, std::chrono::sys_seconds now) noexcept {
    const std::int64_t now_seconds = now.time_since_epoch().count();
    if (expiry_seconds <= 0 || now_seconds < 0) {
        return;
    }
    try {
        // Canonical paths of the directories already walked: a link back up the tree, or two
        // links to one folder, must not make the walk endless or repeat it. Only a link asks
        // the system; a real folder's canonical path is its parent's plus its name.
        std::error_code root_unreadable;
        std::error_code folder_unreadable;
        const auto root_identity = fs::canonical(root, root_unreadable);
        auto folder_identity = fs::canonical(folder, folder_unreadable);
        if (root_unreadable || folder_unreadable || !is_within(folder_identity, root_identity)) {
            return;
        }
        struct Pending {
            fs::path dir;
            fs::path identity;
        };
        std::set<fs::path> walked;
        std::vector<Pending> pending{{folder, std::move(folder_identity)}};
        while (!pending.empty()) {
            Pending next = std::move(pending.back());
            pending.pop_back();
            const fs::path& dir = next.dir;
            if (!walked.insert(next.identity).second) {
                continue;
            }
            const auto entries = list_entries(dir);
            if (!entries) {
                continue;
            }
            for (const auto& entry : *entries) {
                if (entry.is_folder) {
                    std::error_code unreadable_link;
                    auto identity = entry.is_link ? fs::canonical(entry.path, unreadable_link)
                                                  : next.identity / entry.path.filename();
                    // A folder of the user's own linked in to share it is not the store's to
                    // expire: nothing whose real path lies outside the store is deleted.
                    if (!unreadable_link && is_within(identity, root_identity)) {
                        pending.push_back({entry.path, std::move(identity)});
                    }
                    continue;
                }
                // A time before 1970 gives no age. Both times are at or after 1970 past this
                // test, so the difference cannot overflow.
                if (entry.modified_seconds < 0 ||
                    now_seconds - entry.modified_seconds <= expiry_seconds) {
                    continue;
                }
                // A lost race with another sweep or a delete is fine.
                platform::remove_file(entry.path, spool_folder_of(root));
            }
        }
    } catch (...) {
        // Only allocation can throw here; a best-effort sweep simply stops.
    }
}

} // namespace caravell::store
