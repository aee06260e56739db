// Starting and finishing resumable uploads under the form upload's limits and words.
#pragma once

#include "sharing/share_context.hpp"
#include "store/resumable_uploads.hpp"

#include <optional>
#include <string>

namespace caravell::sharing {

/// An upload refused: the status to answer with and the error text of its JSON body.
struct UploadRefusal {
    unsigned status = 0;
    std::string error;
};

/// Creates upload `id` when the per-file limit and the quota let `upload` in, counting the
/// stored files, the room every unfinished upload holds and the bytes form uploads of this
/// process are receiving. Refused with 413 and the form's words (a refusal no client retries,
/// where it would retry a 5xx); with 400 and the form's failure words when the store could not
/// hold its name (a NUL, too long), which would otherwise fail only after every byte arrived;
/// with 500 when the files cannot be created. To be run inside `QuotaGuard::exclusive`, so that
/// two creations never both take the last room.
std::optional<UploadRefusal> admit_upload(const ShareContext& context, const std::string& id,
                                          const store::ResumableUpload& upload);

/// Lets upload `id`, idle for longer than `store::reservation_idle_seconds` and so no longer
/// holding room for the bytes it still expects, go on when that room is free now: it holds it
/// again. Otherwise refused with 413 and the form's words, and removed, since its client takes
/// a 413 for final. To be run inside `QuotaGuard::exclusive`.
std::optional<UploadRefusal> readmit_upload(const ShareContext& context, const std::string& id,
                                            const store::ResumableState& state);

/// Stores the complete upload `id` as a form upload would (its folder made, the stored name's
/// same-second rule, never replacing) after checking the limits again: files stored since its
/// creation may have taken the room. The upload is gone afterwards, stored or refused. To be
/// run inside `QuotaGuard::exclusive`.
std::optional<UploadRefusal> finish_upload(const ShareContext& context, const std::string& id,
                                           const store::ResumableUpload& upload);

} // namespace caravell::sharing
