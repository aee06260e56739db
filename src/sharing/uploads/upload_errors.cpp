// The refusal texts of uploads.
#include "sharing/uploads/upload_errors.hpp"

#include "store/labels.hpp"

namespace caravell::sharing {

// Builds the refusal text for one file per call, putting the name in exactly as given, with no
// quoting or shortening.
std::string too_large_error(std::string_view name, std::int64_t max_upload_bytes) {
    // The view is copied into a std::string first, because joining with + needs a string operand
    // here.
    return "File " + std::string(name) +
           " is too large. Server max upload: " + store::format_bytes(max_upload_bytes);
}

std::string storage_full_error(std::string_view name) {
    return "Storage is full. File " + std::string(name) + " cannot be uploaded.";
}

std::string failed_upload_error(std::string_view name) {
    return "Failed to upload: " + std::string(name);
}

std::string storage_busy_error(std::string_view name) {
    return "Storage is busy. File " + std::string(name) + " was not stored; try again.";
}

} // namespace caravell::sharing
