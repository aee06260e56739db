// The store's sizes and ages remembered between requests, so that the expiry sweep, the store
// total and folder totals cost what changed since the last request, not what is stored.
#pragma once

#include "platform/directory.hpp"
#include "platform/folder_watch.hpp"
#include "store/accounting.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace caravell::store {

/// Answers exactly as the walks in accounting.hpp and sweep.hpp would at the same moment. It
/// remembers every entry below the root (its size, time and kind) and learns of changes, the
/// program's own and everyone else's, from the system's folder notifications, read at each call; it
/// walks the store again after notifications were lost. A folder that cannot be watched (past its
/// share of the system's watches, or on a network share, where others change entries unseen) is
/// walked by each call instead, with everything below it. Where the system has no such
/// notifications, where the root cannot be watched, or while a symbolic link is in the store
/// (links lead to folders that are not watched) or a file with several names (written through a
/// name outside the store, it changes unseen), each call walks the store as the plain functions
/// do. Safe to call from several threads.
class StoreIndex {
public:
    /// The index of the store at `root`, watching at most a quarter of `user_watch_limit`
    /// folders (the system's limit for all of this user's programs together), so that the
    /// user's other programs keep the rest.
    explicit StoreIndex(std::filesystem::path root,
                        std::optional<std::uint64_t> user_watch_limit = std::nullopt);

    /// As `store::sweep_expired_files` on the root.
    void sweep_expired_files(std::int64_t expiry_seconds, std::chrono::sys_seconds now) noexcept;

    /// As `store::store_total_size` of the root.
    std::int64_t total_size() noexcept;

    /// As `store::folder_totals` of `folder`.
    FolderTotals folder_totals(const std::filesystem::path& folder);

private:
    // Sizes added up exactly, without overflow, and saturated only when read.
    __extension__ using WideSum = unsigned __int128;

    /// A non-folder entry.
    struct Record {
        std::uint64_t size = 0;
        /// Negative before 1970, as the system gives it.
        std::int64_t modified_seconds = 0;
        bool is_plain_file = false;
        /// A symbolic link (what it leads to is not watched), or a file with more than one
        /// name (written through another name, it changes without a notification here).
        bool may_change_unseen = false;
    };

    static Record record_of(const platform::DirectoryEntry& entry);

    /// A folder at any depth, the root included.
    struct Folder {
        /// By native file name.
        std::unordered_map<std::filesystem::path::string_type, Record> entries;
        std::uint64_t plain_count = 0;
        WideSum plain_size = 0;
        /// Every non-folder entry's own size.
        WideSum entry_size = 0;
        bool directly_in_root = false;
    };

    /// Takes the changes noted since the last call; true when the records then stand for the
    /// store and may answer.
    bool bring_up_to_date();
    /// Forgets everything and walks the store; false when it cannot be watched.
    bool rebuild();
    /// Watches and records `folder` and everything below it; false when some folder could not
    /// be watched or listed.
    bool add_folder(const std::filesystem::path& folder, bool directly_in_root);
    /// Forgets `folder` and everything below it, watched or not.
    void drop_folder(const std::filesystem::path& folder);
    /// Looks at `path` again and records what is there now.
    void recheck(const std::filesystem::path& path);
    void insert(Folder& folder, std::filesystem::path::string_type name, const Record& record);
    void erase(Folder& folder, const std::filesystem::path::string_type& name);

    std::mutex mutex_;
    const std::filesystem::path root_;
    const std::size_t max_watched_folders_;
    std::unique_ptr<platform::FolderWatch> watch_;
    /// The records stand for the store: built, and no notification lost since.
    bool current_ = false;
    /// By native path.
    std::unordered_map<std::filesystem::path::string_type, Folder> folders_;
    /// Folders below the root that are not watched, by native path, each with whether it lies
    /// directly in the root: every call walks them, with everything below them.
    std::unordered_map<std::filesystem::path::string_type, bool> unwatched_;
    /// Records that may change unseen: while there are any, the records do not answer.
    std::size_t unseen_count_ = 0;
    /// At or before the earliest modification time among the records dated after 1970;
    /// nothing when there is none. Not raised when records go, so it errs early, never late.
    std::optional<std::int64_t> earliest_modified_;
    /// No walk to rebuild the records before this moment, after one failed.
    std::chrono::steady_clock::time_point next_rebuild_;
};

} // namespace caravell::store
