#pragma once
// Turns a "host:port" listen address into an endpoint to bind, with the error texts operators
// know from other network services.

#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "utils/error.h"

namespace tunnelgauge::platform::http {

// "" host: every local address; "[::1]:80": an IPv6 literal; a name is resolved.
utils::Result<boost::asio::ip::tcp::endpoint> ResolveListenAddress(const std::string& address);

}  // namespace tunnelgauge::platform::http
