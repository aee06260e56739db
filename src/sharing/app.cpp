// Route table of the sharing server.
#include "sharing/app.hpp"

#include "sharing/change_api.hpp"
#include "sharing/file_work.hpp"
#include "sharing/host_guard.hpp"
#include "sharing/page.hpp"
#include "sharing/query_api.hpp"
#include "sharing/resumable_api.hpp"

namespace caravell::sharing {

http::Handler build_sharing_app(std::shared_ptr<const ShareContext> context) {
    // Assets stay on the network's threads: they must not wait behind the walks of the store.
    auto router = std::make_shared<http::Router>(
        [context](http::Request& request) -> asio::awaitable<http::Answer> {
            auto answer = [&context, &request] { return handle_page_or_asset(*context, request); };
            if (is_page_request(request)) {
                co_return co_await on_file_work(context->file_work, answer);
            }
            co_return answer();
        });
    router->add(bhttp::verb::get, "/api",
                [context](http::Request& request) -> asio::awaitable<http::Answer> {
                    co_return co_await on_file_work(context->file_work, [&context, &request] {
                        return handle_api_get(*context, request);
                    });
                });
    router->add(bhttp::verb::post, "/api",
                [context](http::Request& request) { return handle_api_post(context, request); });
    return [router, context](http::Request& request) -> asio::awaitable<http::Answer> {
        // Before any work: a page on a rebound name must learn and change nothing.
        if (!is_acceptable_host(request.header("Host"), context->machine_names,
                                context->config.bind_host)) {
            co_return http::empty_answer(403);
        }
        // The protocol's paths carry an id, where the router matches exact paths only.
        if (is_resumable_upload_request(request)) {
            co_return co_await handle_resumable_upload(context, request);
        }
        co_return co_await router->dispatch(request);
    };
}

} // namespace caravell::sharing
