// Constructors for the common answer shapes.
#include "http/server/answer.hpp"

namespace caravell::http {

Answer empty_answer(unsigned status) {
    // The body stays empty, so a 500 goes out with Content-Length: 0, while a 204 or 304 carries
    // no length.
    Answer answer;
    answer.status = status;
    return answer;
}

Answer text_answer(unsigned status, std::string_view content_type, std::string body) {
    Answer answer;
    answer.status = status;
    answer.add_header("Content-Type", content_type);
    answer.body = std::move(body);
    return answer;
}

Answer html_page_answer(std::string html) {
    // Content-Type is added first and the frame headers after it, an order response_head keeps on
    // the wire.
    auto answer = text_answer(200, "text/html; charset=utf-8", std::move(html));
    answer.add_header("X-Frame-Options", "DENY");
    answer.add_header("Content-Security-Policy", "frame-ancestors 'none'");
    return answer;
}

Answer json_answer(std::string json) {
    return text_answer(200, "application/json", std::move(json));
}

} // namespace caravell::http
