// The upload of a POST /api form, decided once the whole form has arrived.
#pragma once

#include "sharing/share_context.hpp"
#include "sharing/uploads/change_form.hpp"

#include <string>

namespace caravell::sharing {

/// Checks each file of `form` against the per-file limit and the quota (the store measured
/// afresh, each stored file counted for the next) and stores those that pass; the report
/// {"success":[{"name","unique_name","size"}...],"errors":[...]} in the Parts' words. To be run
/// inside `QuotaGuard::exclusive`, so the quota test sees every file stored before it, from
/// any request.
std::string upload_answer(const ShareContext& context, ChangeForm& form,
                          const UploadLimits& limits);

/// The report of an upload whose files could not be decided, as another process kept the
/// quota's lock: each file "Storage is busy...".
std::string busy_upload_answer(const ChangeForm& form);

} // namespace caravell::sharing
