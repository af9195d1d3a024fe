// One raw request through the parts a connection uses: Beast's parser, the request record, the
// middleware, the router with the service's real handlers, and the response as it is sent.
// The metrics route scrapes real status files, so negotiation and compression run on real data.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "exporter/registry.h"
#include "metrics/openvpn_collector.h"
#include "platform/http/buffered_writer.h"
#include "platform/http/request_target.h"
#include "platform/http/router.h"
#include "platform/prom/handler.h"
#include "platform/prom/registry.h"
#include "ratelimit/ratelimit.h"
#include "server/favicon.h"
#include "server/landpage.h"
#include "server/ratelimit_middleware.h"
#include "server/server.h"
#include "support.h"

// Set by the fuzz build; tools that compile this file on its own get the path from the root.
#ifndef TG_FIXTURES
#define TG_FIXTURES "tests/fixtures"
#endif

namespace {

using namespace tunnelgauge;
namespace http = platform::http;
namespace bhttp = boost::beast::http;

struct Service {
  server::Server srv;
  std::shared_ptr<http::Handler> root;
  std::shared_ptr<ratelimit::RateLimiter> limiter;
};

Service* service;

Service* buildService() {
  auto* s = new Service;
  s->srv.Name = "tunnelgauge";
  s->srv.Version = "1.0.0";
  s->srv.promReg = std::make_shared<platform::prom::Registry>();
  exporter::DefaultRegistry->Register(std::make_shared<metrics::OpenVPNCollector>(
      std::vector<std::string>{TG_FIXTURES "/server-two-clients.status",
                               TG_FIXTURES "/client.status", TG_FIXTURES "/missing.status"},
      false));
  exporter::RegisterPrometheus(*s->srv.promReg);

  auto router = std::make_shared<http::Router>();
  auto page = server::NewLandingPage(
      "", s->srv.Name,
      {{.Address = "/metrics", .Text = "Metrics"}, {.Address = "/healthz", .Text = "Health Check"}},
      s->srv.Version);
  if (!page || !router->Handle("/metrics", platform::prom::HandlerFor(s->srv.promReg)) ||
      !router->HandleFunc("/healthz",
                          [srv = &s->srv](http::ResponseWriter& w, const http::Request& r) {
                            srv->healthzHandler(w, r);
                          }) ||
      !router->Handle("/", *page) || !router->Handle("/favicon.ico", server::NewFavicon())) {
    fuzz::Violated("setting up the routes");
  }
  // A store this large never runs dry, so the step passes every request on.
  auto limiter = ratelimit::NewRateLimiter(std::chrono::hours(1), std::int64_t{1} << 60);
  if (!limiter) fuzz::Violated("building the rate limiter");
  s->limiter = *limiter;
  s->root = server::WithMiddleware({server::Ratelimit(s->limiter)}, router);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitDiscardingLogger();
  service = buildService();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bhttp::request_parser<bhttp::string_body> parser;
  parser.eager(true);
  parser.header_limit(64 * 1024);
  parser.body_limit(64 * 1024);
  boost::beast::error_code ec;
  std::size_t used = parser.put(boost::asio::buffer(data, size), ec);
  while (!ec && !parser.is_done() && used < size) {
    const std::size_t more = parser.put(boost::asio::buffer(data + used, size - used), ec);
    if (more == 0) break;
    used += more;
  }
  if (!ec && !parser.is_done()) parser.put_eof(ec);
  if (ec || !parser.is_done()) return 0;

  const auto& msg = parser.get();
  http::Request request;
  request.method = std::string(msg.method_string());
  request.target = std::string(msg.target());
  for (const auto& field : msg) {
    request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  if (!http::SplitTarget(request.target, request.path, request.rawQuery)) return 0;

  http::BufferedWriter writer;
  service->root->ServeHTTP(writer, request);
  const int status = writer.Status();
  fuzz::Check(status >= 100 && status <= 599, "a valid status code");

  // The response as the connection sends it.
  bhttp::response<bhttp::string_body> response(static_cast<bhttp::status>(status), msg.version());
  for (const auto& header : writer.Headers()) {
    if (!boost::beast::iequals(header.name, "Content-Length")) {
      response.insert(header.name, header.value);
    }
  }
  response.body() = writer.TakeBody();
  response.prepare_payload();
  std::ostringstream wire;
  wire << response;
  return 0;
}
