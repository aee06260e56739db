// A zip archive of stored files, written while it is sent: entries stored without compression
// (shared files are mostly media already), ZIP64 where sizes or counts need it.
#pragma once

#include "http/server/answer.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace caravell::zip {

struct Entry {
    /// The file to read when the archive reaches it.
    std::filesystem::path path;
    /// Its name inside the archive, as UTF-8.
    std::string name;
};

/// The archive of `entries` in their order, as a body that reads each file only when it is
/// reached, a piece at a time, so memory stays the same whatever the files' sizes. Each entry
/// gets the size and modification time of its file as opened then; a file gone by then is
/// left out. A file that cannot be read to its size (shortened meanwhile, a read error) ends
/// the body as failed.
std::unique_ptr<http::BodyStream> zip_stream(std::vector<Entry> entries);

} // namespace caravell::zip
