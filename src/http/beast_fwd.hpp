// Short names for the Boost namespaces, for .cpp files and http/ headers only.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/verb.hpp>

namespace caravell {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

/// Completion token for coroutines that take errors as values instead of exceptions.
inline constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
} // namespace caravell
