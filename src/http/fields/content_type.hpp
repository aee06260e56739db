// Media-type tests on Content-Type header values.
#pragma once

#include <string_view>

namespace caravell::http {

/// True when `content_type_header` names a JSON media type: subtype "json" or a subtype ending
/// in "+json" ("application/json", "application/vnd.api+json", "text/json"), whatever the
/// type. Type and subtype compare without regard to ASCII case; parameters are ignored. An
/// empty, malformed or other value is false.
bool is_json_content_type(std::string_view content_type_header) noexcept;

} // namespace caravell::http
