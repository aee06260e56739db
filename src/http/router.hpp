// Routing by method and exact path, with one default handler for everything else.
#pragma once

#include "http/answer.hpp"
#include "http/request.hpp"

#include <functional>
#include <string>
#include <vector>

namespace caravell::http {

/// A route handler: request in, complete answer out.
using Handler = std::function<asio::awaitable<Answer>(Request&)>;

/// Wraps a handler that needs no waiting into a Handler.
Handler sync_handler(std::function<Answer(Request&)> handler);

/// Route table: explicit (method, exact path) entries tried in order, then the default.
class Router {
public:
    explicit Router(Handler fallback);

    void add(bhttp::verb method, std::string path, Handler handler);

    /// Runs the matching handler. A handler that throws is a bug; the answer is then 500 with
    /// an empty body, so that one faulty request cannot end the process.
    asio::awaitable<Answer> dispatch(Request& request) const;

private:
    struct Route {
        bhttp::verb method;
        std::string path;
        Handler handler;
    };
    std::vector<Route> routes_;
    Handler fallback_;
};

} // namespace caravell::http
