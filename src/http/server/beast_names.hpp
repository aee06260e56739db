// Short names for the Boost.Beast namespaces, for .cpp files and http/ headers only.
#pragma once

#include "async/asio.hpp"

#include <boost/beast/http/verb.hpp>

namespace caravell {
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
} // namespace caravell
