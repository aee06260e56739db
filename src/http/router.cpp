// Route table lookup and the outermost safety net around handlers.
#include "http/router.hpp"

namespace caravell::http {

Handler sync_handler(std::function<Answer(Request&)> handler) {
    return [handler = std::move(handler)](Request& request) -> asio::awaitable<Answer> {
        co_return handler(request);
    };
}

Router::Router(Handler fallback) : fallback_(std::move(fallback)) {}

void Router::add(bhttp::verb method, std::string path, Handler handler) {
    routes_.push_back({method, std::move(path), std::move(handler)});
}

asio::awaitable<Answer> Router::dispatch(Request& request) const {
    const Handler* chosen = &fallback_;
    for (const auto& route : routes_) {
        if (route.method == request.method() && route.path == request.path()) {
            chosen = &route.handler;
            break;
        }
    }
    try {
        co_return co_await (*chosen)(request);
    } catch (...) { // answered below, outside the handler
    }
    // Reaching this point is a bug in a handler; the connection is closed after the answer.
    Answer answer = empty_answer(500);
    answer.close_connection = true;
    co_return answer;
}

} // namespace caravell::http
