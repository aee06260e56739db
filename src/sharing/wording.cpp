// The sharing server's fixed words with their blanks filled in.
#include "sharing/wording.hpp"

#include "sharing/figure_words.hpp"

namespace caravell::sharing::wording {

// Puts a file's name into one fixed sentence per kind of refusal. The form upload picks among the
// first three for each file it turns down, and uses the last for every file when the quota lock
// stays held.
std::string too_large(std::string_view name, std::int64_t max_upload_bytes) {
    return "File " + std::string(name) +
           " is too large. Server max upload: " + format_bytes(max_upload_bytes);
}

std::string storage_full(std::string_view name) {
    return "Storage is full. File " + std::string(name) + " cannot be uploaded.";
}

std::string upload_failed(std::string_view name) {
    return "Failed to upload: " + std::string(name);
}

std::string storage_busy(std::string_view name) {
    return "Storage is busy. File " + std::string(name) + " was not stored; try again.";
}

} // namespace caravell::sharing::wording
