// A file that receives an upload as it arrives and appears under its final name only when
// complete, never replacing anything.
#pragma once

#include "platform/native_handles.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace caravell::platform {

/// How the names of files in a spool folder start that a later run may remove.
inline constexpr std::string_view spool_leftover_prefix = "spool-";

/// An unnamed (or privately named) file in a spool folder. Discarded on destruction unless
/// published. Move-only.
class SpoolFile {
public:
    SpoolFile(SpoolFile&& other) noexcept;
    SpoolFile& operator=(SpoolFile&& other) noexcept;
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;
    ~SpoolFile();

    /// Creates a spool file in `spool_dir`, which must be on the file system of the store for
    /// publishing to be a single link (otherwise publishing copies): an unnamed file where the
    /// system has them, else one under a private name, whose leftovers after a crash are what
    /// `remove_leftovers` removes.
    static std::optional<SpoolFile> create(const std::filesystem::path& spool_dir,
                                           std::error_code& ec);

    /// Takes over the complete, closed file `path` (in a spool folder) as a named spool file:
    /// published or discarded by its name like any other.
    static SpoolFile adopt(std::filesystem::path path);

    /// Closes the descriptor of a spool file whose bytes are all written, so that files
    /// waiting to be published hold none; it is then published or discarded by its name. An
    /// unnamed file, which lives only through its descriptor, is first given a private name in
    /// its spool folder; one that cannot be named is discarded, as it could not be published
    /// either.
    void close_descriptor();

    /// Appends all of `bytes`.
    std::error_code write(std::span<const char> bytes) noexcept;

    /// Gives the complete file the name `target`. Never replaces an existing entry: gives
    /// `std::errc::file_exists` when the name is taken. A name the file system cannot hold
    /// (a NUL byte, too long) gives its error. After success the spool file is gone.
    std::error_code publish(const std::filesystem::path& target) noexcept;

    /// Removes the files a crashed process left in `spool_dir`.
    static void remove_leftovers(const std::filesystem::path& spool_dir) noexcept;

private:
    SpoolFile() = default;
    void discard() noexcept;

    NativeFile handle_ = no_native_file;
    std::filesystem::path spool_dir_;
    std::filesystem::path named_path_; // empty for an unnamed file
};

} // namespace caravell::platform
