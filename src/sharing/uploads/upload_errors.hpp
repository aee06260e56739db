// The words an upload is refused with, the same for a form upload and a resumable one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace caravell::sharing {

/// The file `name` is over the per-file limit `max_upload_bytes`.
std::string too_large_error(std::string_view name, std::int64_t max_upload_bytes);

/// The quota has no room for the file `name`.
std::string storage_full_error(std::string_view name);

/// The file `name` could not be stored.
std::string failed_upload_error(std::string_view name);

/// The file `name` was not stored because another program kept the store's quota lock: a
/// moment later it may be.
std::string storage_busy_error(std::string_view name);

} // namespace caravell::sharing
