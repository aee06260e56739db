// Feeding a request body to the multipart reader as it arrives.
#pragma once

#include "http/bodies/multipart.hpp"
#include "http/server/request.hpp"

#include <boost/system/error_code.hpp>

namespace caravell::http {

/// Reads the whole body of `request` and pushes it through a multipart reader for the
/// boundary of its Content-Type (a request that is not a multipart form gets the reader's
/// `not_multipart` failure), ending with `finish` so `handler` always sees `form_end`. Gives
/// the error when the body breaks off, stalls or is malformed; `handler` has then seen part of
/// the form and no `form_end`. Memory stays at one read buffer whatever the body's size.
asio::awaitable<boost::system::error_code> read_multipart_body(Request& request,
                                                               MultipartHandler& handler);

} // namespace caravell::http
