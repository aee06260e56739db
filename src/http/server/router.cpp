// Route table lookup, the stage before it, and the outermost safety net around handlers.
#include "http/server/router.hpp"

namespace caravell::http {

Handler sync_handler(std::function<Answer(Request&)> handler) {
    return [handler = std::move(handler)](Request& request) -> asio::awaitable<Answer> {
        co_return handler(request);
    };
}

Router::Router(Stage stage, Handler fallback)
    : stage_(std::move(stage)), fallback_(std::move(fallback)) {}

void Router::add(bhttp::verb method, std::string path, Handler handler) {
    routes_.push_back({method, std::move(path), false, std::move(handler)});
}

void Router::add_below(bhttp::verb method, std::string prefix, Handler handler) {
    routes_.push_back({method, std::move(prefix), true, std::move(handler)});
}

asio::awaitable<Answer> Router::dispatch(Request& request) const {
    if (auto stopped = stage_(request)) {
        co_return std::move(*stopped);
    }
    const Handler* chosen = &fallback_;
    const auto path = request.path();
    for (const auto& route : routes_) {
        const bool matches = route.below ? path.starts_with(route.path) : path == route.path;
        if (route.method == request.method() && matches) {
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
