// The store index: records kept current from folder notifications, walks only when they lapse.
#include "store/store_index.hpp"

#include "platform/directory.hpp"
#include "platform/remove_file.hpp"
#include "store/naming.hpp"
#include "store/sweep.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace caravell::store {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t max_bytes = std::numeric_limits<std::int64_t>::max();
constexpr std::chrono::seconds rebuild_retry_gap{5};
/// The part of the user's folder watches the index may use: most stay with the user's other
/// programs (editors, file managers, sync tools), which fail when none are left.
constexpr std::uint64_t watch_share_divisor = 4;

std::size_t watch_budget(std::optional<std::uint64_t> user_watch_limit) {
    if (!user_watch_limit) {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(
        *user_watch_limit / watch_share_divisor, std::numeric_limits<std::size_t>::max()));
}

template <typename Wide>
std::int64_t saturated(Wide sum) {
    return sum >= static_cast<Wide>(max_bytes) ? max_bytes : static_cast<std::int64_t>(sum);
}

} // namespace

StoreIndex::Record StoreIndex::record_of(const platform::DirectoryEntry& entry) {
    return {.size = entry.size,
            .modified_seconds = entry.modified_seconds,
            .is_plain_file = !entry.is_link,
            .may_change_unseen = entry.is_link || entry.hard_links > 1};
}

StoreIndex::StoreIndex(fs::path root, std::optional<std::uint64_t> user_watch_limit)
    : root_(std::move(root)), max_watched_folders_(watch_budget(user_watch_limit)) {}

void StoreIndex::sweep_expired_files(std::int64_t expiry_seconds,
                                     std::chrono::sys_seconds now) noexcept {
    const std::int64_t now_seconds = now.time_since_epoch().count();
    if (expiry_seconds <= 0 || now_seconds < 0) {
        return;
    }
    const std::lock_guard lock(mutex_);
    try {
        if (!bring_up_to_date()) {
            store::sweep_expired_files(root_, expiry_seconds, now);
            return;
        }
        for (const auto& [folder, directly_in_root] : unwatched_) {
            store::sweep_expired_files_in(root_, fs::path(folder), expiry_seconds, now);
        }
        // Expired means older than the expiry time: modified before this moment.
        const std::int64_t cutoff = now_seconds - expiry_seconds;
        if (!earliest_modified_ || *earliest_modified_ >= cutoff) {
            return;
        }
        std::vector<fs::path> expired;
        earliest_modified_.reset();
        for (const auto& [folder_path, folder] : folders_) {
            for (const auto& [name, record] : folder.entries) {
                if (record.modified_seconds < 0) {
                    continue; // no age before 1970
                }
                if (record.modified_seconds < cutoff) {
                    expired.push_back(fs::path(folder_path) / name);
                } else {
                    earliest_modified_ =
                        std::min(earliest_modified_.value_or(max_bytes), record.modified_seconds);
                }
            }
        }
        for (const auto& path : expired) {
            // The record may be older than the file: delete only what is still expired on disk.
            const auto entry = platform::read_entry(path);
            if (entry && !entry->is_directory && entry->modified_seconds >= 0 &&
                entry->modified_seconds < cutoff) {
                // A lost race with another sweep or a delete is fine.
                platform::remove_file(path, spool_folder_of(root_));
            }
            recheck(path);
        }
    } catch (...) {
        // Only allocation can throw here; the records are walked afresh next time.
        current_ = false;
    }
}

std::int64_t StoreIndex::total_size() noexcept {
    const std::lock_guard lock(mutex_);
    try {
        if (!bring_up_to_date()) {
            return store_total_size(root_);
        }
        WideSum total = folders_.at(root_.native()).entry_size;
        for (const auto& [path, folder] : folders_) {
            if (folder.directly_in_root) {
                total += static_cast<WideSum>(saturated(folder.plain_size));
            }
        }
        for (const auto& [path, directly_in_root] : unwatched_) {
            if (directly_in_root) {
                total += static_cast<WideSum>(store::folder_totals(fs::path(path)).size);
            }
        }
        return saturated(total);
    } catch (...) {
        current_ = false;
        return store_total_size(root_);
    }
}

FolderTotals StoreIndex::folder_totals(const fs::path& folder) {
    const std::lock_guard lock(mutex_);
    if (bring_up_to_date()) {
        if (const auto found = folders_.find(folder.native()); found != folders_.end()) {
            return {found->second.plain_count, saturated(found->second.plain_size)};
        }
    }
    // Not a folder the records know (unwatched, gone meanwhile, or behind a link): its listing
    // decides.
    return store::folder_totals(folder);
}

bool StoreIndex::bring_up_to_date() {
    if (current_) {
        auto changes = watch_->take_changes();
        if (changes.missed) {
            current_ = false;
        } else {
            for (const auto& path : changes.paths) {
                recheck(path);
            }
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (!current_ && now >= next_rebuild_) {
        current_ = rebuild();
        if (!current_) {
            // A store that cannot be watched (a folder on a network share) would otherwise be
            // walked twice by every call: once here, once by the caller.
            next_rebuild_ = now + rebuild_retry_gap;
        }
    }
    return current_ && unseen_count_ == 0;
}

bool StoreIndex::rebuild() {
    // The old watch goes first: the system allows each user only a few.
    watch_.reset();
    folders_.clear();
    unwatched_.clear();
    unseen_count_ = 0;
    earliest_modified_.reset();
    watch_ = platform::FolderWatch::open(max_watched_folders_);
    return watch_ && add_folder(root_, false);
}

bool StoreIndex::add_folder(const fs::path& folder, bool directly_in_root) {
    // Watched before it is listed, so that nothing made in between goes unnoticed.
    if (!watch_->add(folder)) {
        if (folder == root_) {
            return false;
        }
        // Its parent's watch still tells when it is removed, renamed or replaced.
        unwatched_[folder.native()] = directly_in_root;
        return true;
    }
    const auto listed = platform::list_directory(folder);
    if (!listed) {
        return false;
    }
    auto& record = folders_[folder.native()];
    record.directly_in_root = directly_in_root;
    for (const auto& entry : *listed) {
        if (entry.is_directory) {
            if (!add_folder(entry.path, folder == root_)) {
                return false;
            }
            continue;
        }
        // `record` stays valid: the map's nodes do not move when it grows.
        insert(record, entry.path.filename().native(), record_of(entry));
    }
    return true;
}

void StoreIndex::drop_folder(const fs::path& folder) {
    const auto& prefix = folder.native();
    const auto inside = [&prefix](const fs::path::string_type& path) {
        return path == prefix || (path.size() > prefix.size() && path.starts_with(prefix) &&
                                  path[prefix.size()] == fs::path::preferred_separator);
    };
    std::erase_if(folders_, [&](const auto& item) {
        const auto& [path, record] = item;
        if (!inside(path)) {
            return false;
        }
        for (const auto& [name, entry] : record.entries) {
            unseen_count_ -= entry.may_change_unseen ? 1 : 0;
        }
        return true;
    });
    std::erase_if(unwatched_, [&](const auto& item) { return inside(item.first); });
}

void StoreIndex::recheck(const fs::path& path) {
    if (path == root_) {
        // The root itself was removed, moved or replaced: only a fresh walk can tell.
        current_ = false;
        return;
    }
    const auto parent = folders_.find(path.parent_path().native());
    if (parent != folders_.end()) {
        erase(parent->second, path.filename().native());
    }
    // A folder named in a change may be another folder by now (removed and made again
    // between two calls): it is listed afresh. Folders themselves rarely change.
    if (folders_.contains(path.native()) || unwatched_.contains(path.native())) {
        drop_folder(path);
    }
    // An entry of a folder the records do not hold lies outside what they track (a folder
    // moved away whose notifications still arrive under its old name).
    const auto entry = platform::read_entry(path);
    if (!entry || parent == folders_.end()) {
        return;
    }
    if (entry->is_directory) {
        if (!add_folder(path, parent->first == root_.native())) {
            current_ = false;
        }
        return;
    }
    insert(parent->second, path.filename().native(), record_of(*entry));
}

void StoreIndex::insert(Folder& folder, fs::path::string_type name, const Record& record) {
    erase(folder, name);
    folder.entries.emplace(std::move(name), record);
    folder.entry_size += record.size;
    if (record.is_plain_file) {
        ++folder.plain_count;
        folder.plain_size += record.size;
    }
    unseen_count_ += record.may_change_unseen ? 1 : 0;
    if (record.modified_seconds >= 0) {
        earliest_modified_ =
            std::min(earliest_modified_.value_or(max_bytes), record.modified_seconds);
    }
}

void StoreIndex::erase(Folder& folder, const fs::path::string_type& name) {
    const auto found = folder.entries.find(name);
    if (found == folder.entries.end()) {
        return;
    }
    const auto& record = found->second;
    folder.entry_size -= record.size;
    if (record.is_plain_file) {
        --folder.plain_count;
        folder.plain_size -= record.size;
    }
    unseen_count_ -= record.may_change_unseen ? 1 : 0;
    folder.entries.erase(found);
}

} // namespace caravell::store
