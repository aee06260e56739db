// Route table of the sharing server.
#include "sharing/app.hpp"

namespace caravell::sharing {

http::Handler build_sharing_app(std::shared_ptr<const ShareContext> context) {
    auto router = std::make_shared<http::Router>(
        http::sync_handler([context](http::Request&) { return http::empty_answer(404); }));
    return [router](http::Request& request) { return router->dispatch(request); };
}

} // namespace caravell::sharing
