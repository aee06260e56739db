// GET /api?action=addresses: where other devices open the sharing page, with QR codes.
#pragma once

#include "http/server/answer.hpp"
#include "sharing/share_context.hpp"

namespace caravell::sharing {

/// {"addresses":[{"url":...,"qr":{"size":N,"modules":"0110..."}}...],"local_only":bool} for
/// the address the server listens on and the machine's interfaces as they are now.
http::Answer addresses_answer(const ShareContext& context);

} // namespace caravell::sharing
