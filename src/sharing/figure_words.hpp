// The size and expiry texts shown by the page and the API, and in refusals.
#pragma once

#include <cstdint>
#include <string>

namespace caravell::sharing {

/// `bytes` for people: "Unlimited" for -1, "0 Bytes" for any other value of 0 or less, else the
/// value in the largest of Bytes, KB, MB, GB, TB (steps of 1024, TB at most) that keeps it at
/// 1024 or more below the next step; whole values without decimals ("1 KB"), others rounded to
/// two decimals ("1.50 KB", and "1024.00 KB" for 1048575, which rounds up but stays in KB).
std::string format_bytes(std::int64_t bytes);

/// The expiry setting for people: "disabled" for 0 or less, "1 hour", "N hours", "N minutes" or
/// "N seconds", using the largest unit that divides `expiry_seconds` exactly.
std::string expiration_label(std::int64_t expiry_seconds);

} // namespace caravell::sharing
