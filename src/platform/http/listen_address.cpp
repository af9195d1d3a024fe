/*
 * Parses a listen address into an endpoint. It splits at the last colon, strips IPv6 brackets, and
 * checks the port. Then an empty host becomes the IPv6 wildcard, an IP literal is used as given,
 * and any other host is resolved.
 */
#include "platform/http/listen_address.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace tunnelgauge::platform::http {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

utils::Result<tcp::endpoint> ResolveListenAddress(const std::string& address) {
  const auto fail = [&](std::string_view why) {
    return utils::Fail("listen tcp: address " + address + ": " + std::string(why));
  };
  // The last colon is used so that "[::1]:80" splits into "[::1]" and "80".
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return fail("missing port in address");
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return fail("missing ']' in address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    // An unbracketed host with a colon is refused: "::1:80" leaves host "::1".
    return fail("too many colons in address");
  }
  unsigned long portNumber = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
  // from_chars accepts no sign or blanks, and the end check refuses trailing text. So "80x", "+80"
  // and "" are invalid, while "0" passes.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || portNumber > 65535) {
    return fail("invalid port");
  }
  const auto p = static_cast<unsigned short>(portNumber);
  // ":8080" binds [::]:8080. ListenAndServe turns off v6_only for IPv6 endpoints.
  if (host.empty()) return tcp::endpoint(tcp::v6(), p);  // dual-stack where the system allows
  boost::system::error_code parseError;
  const auto ip = asio::ip::make_address(host, parseError);
  if (!parseError) return tcp::endpoint(ip, p);
  asio::io_context io;
  tcp::resolver resolver(io);
  boost::system::error_code resolveError;
  // The port text is passed along so each result endpoint already carries it.
  const auto results = resolver.resolve(host, port, resolveError);
  if (resolveError || results.empty()) {
    return utils::Fail("listen tcp: lookup " + host + ": no such host");
  }
  // Prefer IPv4, as a name like "localhost" usually means 127.0.0.1.
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) return entry.endpoint();
  }
  // If no IPv4 address is found, the first result of any family is used.
  return results.begin()->endpoint();
}

}  // namespace tunnelgauge::platform::http
