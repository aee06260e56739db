// Every route of the sharing server, in one place: the Host check every request passes, the
// paths, and the actions of GET and POST /api.
#include "sharing/routes.hpp"

#include "async/run_on.hpp"
#include "http/fields/query.hpp"
#include "sharing/browse/figures.hpp"
#include "sharing/browse/folder_zip.hpp"
#include "sharing/browse/listings.hpp"
#include "sharing/browse/stored_file.hpp"
#include "sharing/devices/addresses_api.hpp"
#include "sharing/expiry.hpp"
#include "sharing/guard/host_guard.hpp"
#include "sharing/manage/folder_actions.hpp"
#include "sharing/page/page.hpp"
#include "sharing/resumable/resumable_api.hpp"
#include "sharing/uploads/change_form.hpp"
#include "sharing/uploads/form_upload.hpp"

#include <array>
#include <functional>
#include <string_view>
#include <utility>

namespace caravell::sharing {
namespace {

using http::Answer;
using http::QueryMap;
using http::Request;
using Context = std::shared_ptr<const ShareContext>;

/// An operation of GET /api, chosen by the query's "action".
using ReadAction = Answer (*)(const ShareContext&, const Request&, const QueryMap&);

/// GET /api: the value of "action", compared exactly.
constexpr std::array<std::pair<std::string_view, ReadAction>, 6> read_actions{{
    {"folders",
     [](const ShareContext& c, const Request&, const QueryMap&) { return folder_list(c); }},
    {"storage",
     [](const ShareContext& c, const Request&, const QueryMap&) { return storage_report(c); }},
    {"list",
     [](const ShareContext& c, const Request&, const QueryMap& q) { return file_list(c, q); }},
    {"upload_limits",
     [](const ShareContext& c, const Request&, const QueryMap&) { return upload_limits(c); }},
    {"addresses",
     [](const ShareContext& c, const Request&, const QueryMap&) { return addresses_answer(c); }},
    {"zip",
     [](const ShareContext& c, const Request& r, const QueryMap& q) {
         // Any page could otherwise make a visitor's browser build zips of the whole store.
         return is_cross_site_fetch(r) ? cross_origin_refusal()
                                       : folder_zip_answer(c, http::query_value(q, "folder"));
     }},
}};

/// A change of POST /api, chosen by the form's "action"; anything else is an upload.
using ChangeAction = std::string (*)(const ShareContext&, const ChangeForm&);

constexpr std::array<std::pair<std::string_view, ChangeAction>, 4> change_actions{{
    {"create_folder", create_folder_answer},
    {"delete_folder", delete_folder_answer},
    {"delete", delete_file_answer},
    {"delete_all", delete_all_answer},
}};

/// GET /api: after the sweep, the "action" named, else a "preview", else a "download", else
/// the sharing page. One sweep serves the page too: a second right after it could find nothing
/// the first left.
Answer answer_api_get(const ShareContext& context, const Request& request) {
    sweep_expired_files(context);
    const auto query = http::parse_query(request.query());
    const auto action = http::query_value(query, "action");
    for (const auto& [name, answer] : read_actions) {
        if (action == name) {
            return answer(context, request, query);
        }
    }
    if (query.contains("preview")) {
        return preview_answer(context, request, query);
    }
    if (query.contains("download")) {
        return download_answer(context, request, query);
    }
    return serve_page(context);
}

/// POST /api: cross-origin posts refused, then the whole form read, then its action, always as
/// compact JSON with 200.
asio::awaitable<Answer> answer_api_post(Context context, Request& request) {
    if (is_cross_origin(request)) {
        co_return cross_origin_refusal();
    }
    // Held while the files are decided, so that uploads side by side count them.
    ReservedBytes reserved(context->quota_guard->receiving());
    auto received = co_await receive_change_form(context, request, reserved);
    if (!received) {
        // The client is gone or stalled: nothing is stored and no answer is owed.
        co_return http::empty_answer(400);
    }
    auto& form = received->form;
    const auto named =
        std::find_if(change_actions.begin(), change_actions.end(),
                     [&form](const auto& entry) { return form.action == entry.first; });
    if (named != change_actions.end()) {
        const auto change = named->second;
        co_return http::json_answer(co_await async::run_on(
            context->file_work, [&context, &form, change] { return change(*context, form); }));
    }
    auto report =
        co_await context->quota_guard->exclusive([&context, &form, &limits = received->limits] {
            return upload_answer(*context, form, limits);
        });
    co_return http::json_answer(report ? std::move(*report) : busy_upload_answer(form));
}

} // namespace

http::Handler build_sharing_app(Context context) {
    // Before any work: a page on a rebound name must learn and change nothing.
    auto host_check = [context](const Request& request) -> std::optional<Answer> {
        if (!is_acceptable_host(request.header("Host"), context->machine_names,
                                context->config.bind_host)) {
            return http::empty_answer(403);
        }
        return std::nullopt;
    };
    // Assets stay on the network's threads: they must not wait behind the walks of the store.
    auto page_or_asset = [context](Request& request) -> asio::awaitable<Answer> {
        auto answer = [&context, &request] { return handle_page_or_asset(*context, request); };
        if (is_page_request(request)) {
            co_return co_await async::run_on(context->file_work, answer);
        }
        co_return answer();
    };
    auto router = std::make_shared<http::Router>(host_check, page_or_asset);
    using bhttp::verb;

    router->add(verb::get, "/api", [context](Request& request) -> asio::awaitable<Answer> {
        co_return co_await async::run_on(
            context->file_work, [&context, &request] { return answer_api_get(*context, request); });
    });
    router->add(verb::post, "/api",
                [context](Request& request) { return answer_api_post(context, request); });

    const auto tus = [&context](TusHandler handler) {
        return tus_route(context, std::move(handler));
    };
    const auto options = tus([](Context c, Request&, std::string) -> asio::awaitable<Answer> {
        co_return tus_options(*c);
    });
    router->add(verb::options, std::string(uploads_path), options);
    router->add(verb::post, std::string(uploads_path),
                tus([](Context c, Request& r, std::string) { return create_upload(c, r); }));
    router->add(verb::delete_, std::string(uploads_path),
                tus([](Context c, Request& r, std::string) -> asio::awaitable<Answer> {
                    co_return discard_uploads(*c, r);
                }));
    router->add_below(verb::options, std::string(upload_path_prefix), options);
    router->add_below(
        verb::head, std::string(upload_path_prefix),
        tus([](Context c, Request&, std::string id) { return describe_upload(c, std::move(id)); }));
    router->add_below(verb::patch, std::string(upload_path_prefix),
                      tus([](Context c, Request& r, std::string id) {
                          return receive_bytes(c, r, std::move(id));
                      }));
    router->add_below(verb::delete_, std::string(upload_path_prefix),
                      tus([](Context c, Request&, std::string id) -> asio::awaitable<Answer> {
                          co_return terminate_upload(*c, id);
                      }));

    return [router](Request& request) { return router->dispatch(request); };
}

} // namespace caravell::sharing
