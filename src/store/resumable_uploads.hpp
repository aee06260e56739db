// Resumable uploads at rest: each one's bytes so far and what it was created with, kept in the
// spool folder so that they outlive the server and the program.
#pragma once

#include "platform/spool_file.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace caravell::store {

/// Seconds a resumable upload may go without receiving a byte before it is removed.
inline constexpr std::int64_t resumable_idle_seconds = 24 * 60 * 60;

/// Seconds a resumable upload may go without receiving a byte and still hold room for the bytes
/// it expects: an upload no one feeds must not keep the store full for a day. It may go on
/// later while its room is still free.
inline constexpr std::int64_t reservation_idle_seconds = 60 * 60;

/// True when `text` has the form of an upload id: 32 lower-case hexadecimal digits.
bool is_upload_id(std::string_view text) noexcept;

/// A new upload id: 128 random bits from the system's secure source, in hexadecimal.
std::string new_upload_id();

/// What an upload was created with.
struct ResumableUpload {
    /// Bytes the finished file will hold.
    std::uint64_t length = 0;
    /// The file name as the client gave it; cleaned only when the file is stored.
    std::string file_name;
    /// The folder text as the client gave it.
    std::string folder;
    /// The client that created it (its address, as the caller names clients); empty for an
    /// upload created before clients were recorded.
    std::string client = {};
};

/// One unfinished upload as it stands.
struct ResumableState {
    ResumableUpload upload;
    /// Bytes received so far.
    std::uint64_t offset = 0;
    /// Seconds since 1970 of the last byte received (or of the creation).
    std::int64_t last_progress = 0;
};

/// The unfinished uploads of the store at `root`, in a folder of its spool: per upload a data
/// file ("<id>.part", its size is the offset) and a description ("<id>.json"). Nothing here
/// is cached: every answer comes from the disk, so that a restarted program finds all.
class ResumableUploads {
public:
    explicit ResumableUploads(const std::filesystem::path& store_root);

    /// Creates the empty data file and the description of upload `id`. Gives the system's
    /// error, and then leaves nothing behind.
    std::error_code create(std::string_view id, const ResumableUpload& upload) const;

    /// Upload `id` as it stands; nothing when it is unknown, incomplete on disk or unreadable.
    std::optional<ResumableState> find(std::string_view id) const;

    /// The data file of upload `id`.
    std::filesystem::path data_path(std::string_view id) const;

    /// Removes both files of upload `id`; a file already gone is fine.
    void remove(std::string_view id) const noexcept;

    /// Removes every unfinished upload; gives how many there were.
    std::size_t remove_all() const noexcept;

    /// Notes progress of upload `id` at `now`, as a byte arriving would: it holds its room
    /// again. Gives the system's error.
    std::error_code mark_progress(std::string_view id, std::chrono::sys_seconds now) const;

    /// Removes every upload that received nothing for more than `resumable_idle_seconds`
    /// before `now`, and descriptions left without their data. Failures are ignored.
    void remove_abandoned(std::chrono::sys_seconds now) const noexcept;

    /// Ends upload `id`, which must be complete: its description is removed, so its room is
    /// no longer held and no request finds it, and its data is given to be published or
    /// discarded.
    platform::SpoolFile take_complete(std::string_view id) const;

    /// The room the quota keeps for the unfinished uploads at `now`, added up with
    /// `saturating_add`: the bytes each has received (they are not counted as stored), and the
    /// bytes still to come of each that received something within `reservation_idle_seconds`,
    /// at most `unsent_per_client` for all uploads of one client together, so that no client
    /// can hold the whole store with uploads it never sends.
    std::int64_t room_held(std::chrono::sys_seconds now,
                           std::uint64_t unsent_per_client) const noexcept;

private:
    std::filesystem::path description_path(std::string_view id) const;

    std::filesystem::path folder_;
};

} // namespace caravell::store
