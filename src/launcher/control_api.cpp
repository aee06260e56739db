// Route table and request adapters of the launcher: each takes the lock when it needs the
// state and calls a plain function.
#include "launcher/control_api.hpp"

#include "config/config.hpp"
#include "config/config_file.hpp"
#include "config/reader.hpp"
#include "http/bodies/json_body.hpp"
#include "json/writer.hpp"
#include "launcher/lifecycle.hpp"
#include "launcher/page.hpp"
#include "launcher/port_probe.hpp"
#include "launcher/request_guard.hpp"
#include "launcher/wording.hpp"
#include "platform/browser.hpp"

#include <boost/asio/steady_timer.hpp>

#include <tuple>

namespace caravell::launcher {
namespace {

using http::Answer;
using http::Request;
using Shared = std::shared_ptr<SharedLauncherState>;

// Turns each HTTP request into a short piece of work on the shared launcher state and its result
// into an answer. build_launcher_app puts the own-page check ahead of the routes, and with_state
// gives the coroutines behind them the shared state. They reach LauncherState only inside
// functions passed to locked, and wait for request bodies, freed ports or the browser outside it.
// Stop and start take the lock separately, so a restart is two locked steps with a pause between.
Answer page_answer() {
    return http::html_page_answer(std::string(embedded::launcher_page_bytes()));
}

std::string status_json(const LauncherState& state) {
    // Once stop_server has run, this gives an empty host, port 0, running false and a url ending
    // in ":0/", so readers must look at running before they use the url.
    return json::Writer()
        .begin_sorted_object()
        .member("host", state.host)
        .member("port", state.port)
        .member("running", state.running())
        .member("url", loopback_url(state.port))
        .end_object()
        .take();
}

// The lines are copied into the text while the lock is held, so a later append or drop cannot
// disturb the answer.
std::string logs_json(const LauncherState& state) {
    json::Writer writer;
    writer.begin_array();
    for (const auto& line : state.logs.lines()) {
        writer.value(line);
    }
    return writer.end_array().take();
}

std::string start_answer(const StartOutcome& outcome) {
    switch (outcome.result) {
    case StartOutcome::Result::started:
        return json::Writer()
            .begin_sorted_object()
            .member("host", outcome.target.host)
            .member("port", outcome.target.port)
            .member("success", true)
            .member("url", loopback_url(outcome.target.port))
            .end_object()
            .take();
    case StartOutcome::Result::already_running:
        return json::failure_object(wording::already_running);
    case StartOutcome::Result::bind_failed:
        // Leaves the switch for the return below it, which needs both the tried address and the
        // system's error text.
        break;
    }
    return json::failure_object(
        wording::start_failed(bind_address_of(outcome.target), outcome.error.message()));
}

std::string stop_answer(StopOutcome outcome) {
    return outcome == StopOutcome::stopped ? json::success_object()
                                           : json::failure_object(wording::not_running);
}

/// Stops the sharing server and answers once its port is free again, so that a start right
/// after the answer lands on it.
asio::awaitable<std::string> locked_stop(const Shared& shared) {
    auto [outcome, host, port] = co_await shared->locked([](LauncherState& state) {
        // Copied before stop_server, which clears the host and zeroes the port; read afterwards
        // they would no longer say which address to wait for.
        auto stopped_host = state.host;
        const auto stopped_port = state.port;
        return std::tuple(stop_server(state), std::move(stopped_host), stopped_port);
    });
    // Port 0 means no server was running, so nothing has to be freed. The wait runs after the lock
    // is released, leaving status and log requests free to proceed meanwhile.
    if (port != 0) {
        co_await wait_until_port_free(std::move(host), port);
    }
    co_return stop_answer(outcome);
}

asio::awaitable<std::string> locked_start(const Shared& shared, asio::any_io_executor executor) {
    // Choosing the port, binding it and recording the server happen under one lock, so of two
    // start requests at once the second sees what the first did.
    const auto outcome = co_await shared->locked(
        [&executor](LauncherState& state) { return start_server(state, executor); });
    co_return start_answer(outcome);
}

// Takes shared by value: the route's lambda returns this coroutine without awaiting it, so a
// reference to the lambda's parameter would dangle once the body runs.
asio::awaitable<Answer> open_sharing_page(Shared shared) {
    const auto url =
        co_await shared->locked([](LauncherState& state) -> std::optional<std::string> {
            if (!state.running()) {
                return std::nullopt;
            }
            return loopback_url(state.port);
        });
    if (!url) {
        co_return http::json_answer(json::failure_object(wording::not_running));
    }
    const auto opened = co_await platform::open_in_browser(*url);
    if (!opened.opened) {
        co_return http::json_answer(json::failure_object(opened.error));
    }
    co_return http::json_answer(json::success_object());
}

asio::awaitable<Answer> save_settings(Shared shared, Request& request) {
    // Reading comes before locking, so a slow upload does not hold up other requests.
    auto body = co_await http::read_json_body(request);
    if (auto* refusal = std::get_if<Answer>(&body)) {
        co_return std::move(*refusal);
    }
    auto parsed = config::read_config(std::get<std::string>(body));
    if (!parsed.config) {
        co_return http::text_answer(400, "text/plain; charset=utf-8",
                                    std::string(wording::settings_unreadable) + parsed.error);
    }
    // The log line is added only after a successful save. The running server's recorded host and
    // port stay as they are; start_server reads the new ones at the next start.
    co_return co_await shared->locked([&parsed](LauncherState& state) {
        const auto saved = config::save_config(state.base_dir, *parsed.config);
        if (!saved.ok()) {
            return http::json_answer(json::failure_object(saved.error));
        }
        add_log(state.logs, wording::configuration_saved);
        return http::json_answer(json::success_object());
    });
}

/// Wraps a coroutine over the shared state into a route handler.
template <typename Body>
http::Handler with_state(const Shared& shared, Body body) {
    // Captures of a coroutine lambda stay in the handler object, not in the coroutine, so the
    // handler must outlive every request it is serving.
    return [shared, body](Request& request) -> asio::awaitable<Answer> {
        co_return co_await body(shared, request);
    };
}

} // namespace

http::Handler build_launcher_app(std::shared_ptr<SharedLauncherState> state,
                                 asio::any_io_executor executor, std::uint16_t launcher_port) {
    // Before any route: only this machine's own pages may use the launcher.
    auto only_own_pages = [launcher_port](const Request& request) -> std::optional<Answer> {
        if (!is_own_launcher_request(request, launcher_port)) {
            return http::empty_answer(403);
        }
        return std::nullopt;
    };
    auto router = std::make_shared<http::Router>(
        only_own_pages, http::sync_handler([](Request&) { return http::empty_answer(404); }));
    using bhttp::verb;
    const auto page = http::sync_handler([](Request&) { return page_answer(); });
    router->add(verb::get, "/", page);
    router->add(verb::get, "/launcher.html", page);
    router->add(verb::get, "/api/status",
                with_state(state, [](Shared s, Request&) -> asio::awaitable<Answer> {
                    co_return http::json_answer(co_await s->locked(status_json));
                }));
    router->add(verb::get, "/api/logs",
                with_state(state, [](Shared s, Request&) -> asio::awaitable<Answer> {
                    co_return http::json_answer(co_await s->locked(logs_json));
                }));
    router->add(verb::get, "/api/config",
                with_state(state, [](Shared s, Request&) -> asio::awaitable<Answer> {
                    // Loading under the lock keeps this read from overlapping a save by
                    // save_settings.
                    co_return http::json_answer(co_await s->locked([](LauncherState& st) {
                        return config::format_config_compact(config::load_config(st.base_dir));
                    }));
                }));
    router->add(verb::post, "/api/config", with_state(state, save_settings));
    router->add(verb::post, "/api/start",
                with_state(state, [executor](Shared s, Request&) -> asio::awaitable<Answer> {
                    co_return http::json_answer(co_await locked_start(s, executor));
                }));
    router->add(verb::post, "/api/stop",
                with_state(state, [](Shared s, Request&) -> asio::awaitable<Answer> {
                    co_return http::json_answer(co_await locked_stop(s));
                }));
    router->add(verb::post, "/api/restart",
                with_state(state, [executor](Shared s, Request&) -> asio::awaitable<Answer> {
                    co_await locked_stop(s); // a restart of a stopped server starts it
                    // The lock is free during this pause; if another request starts the server
                    // meanwhile, locked_start answers that it is already running.
                    asio::steady_timer pause(executor, restart_pause);
                    co_await pause.async_wait(asio::use_awaitable);
                    co_return http::json_answer(co_await locked_start(s, executor));
                }));
    router->add(verb::post, "/api/open",
                with_state(state, [](Shared s, Request&) { return open_sharing_page(s); }));

    // The closure shares ownership of the router, which keeps the routes alive as long as the
    // handler.
    return [router](Request& request) { return router->dispatch(request); };
}

} // namespace caravell::launcher
