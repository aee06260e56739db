// Routing by method and path, behind one stage that every request passes, with one default
// handler for everything else.
#pragma once

#include "http/server/answer.hpp"
#include "http/server/request.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace caravell::http {

/// A route handler: request in, complete answer out.
using Handler = std::function<asio::awaitable<Answer>(Request&)>;

/// A check that every request passes before its route is looked up: an answer ends the
/// request with it, nothing lets it on.
using Stage = std::function<std::optional<Answer>(const Request&)>;

/// Wraps a handler that needs no waiting into a Handler.
Handler sync_handler(std::function<Answer(Request&)> handler);

/// Route table: the stage, then (method, path) entries tried in order, then the default.
class Router {
public:
    Router(Stage stage, Handler fallback);

    /// A route for `method` on exactly `path`.
    void add(bhttp::verb method, std::string path, Handler handler);

    /// A route for `method` on every path that starts with `prefix` (which ends with "/"),
    /// such as the paths of resources named below a collection.
    void add_below(bhttp::verb method, std::string prefix, Handler handler);

    /// Runs the stage and then the matching handler. A handler that throws is a bug; the answer
    /// is then 500 with an empty body, so that one faulty request cannot end the process.
    asio::awaitable<Answer> dispatch(Request& request) const;

private:
    struct Route {
        bhttp::verb method;
        std::string path;
        bool below;
        Handler handler;
    };
    Stage stage_;
    std::vector<Route> routes_;
    Handler fallback_;
};

} // namespace caravell::http
