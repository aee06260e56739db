// The short name of Boost.Asio, and the completion token of coroutines that take errors as
// values, for every library from here up.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace caravell {
namespace asio = boost::asio;

/// Completion token for coroutines that take errors as values instead of exceptions.
inline constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
} // namespace caravell
