/*
 * Builds the HTTP server. It registers the Prometheus collectors, then routes the metrics path and
 * "/healthz" on a shared router, collects the middleware steps, and wraps the router in them. Only
 * then does it add "/" and "/favicon.ico". The server field is assigned only when every step has
 * succeeded.
 */
#include <fmt/format.h>

#include <cstdio>

#include "exporter/registry.h"
#include "logger/logger.h"
#include "platform/http/router.h"
#include "platform/prom/handler.h"
#include "server/favicon.h"
#include "server/landpage.h"
#include "server/ratelimit_middleware.h"
#include "server/server.h"
#include "utils/format.h"

namespace tunnelgauge::server {
namespace {

// The metrics path becomes a route of its own: it must be a path and must not take the place of
// another route.
utils::Status checkMetricsPath(const std::string& path) {
  // For example, "metrics" fails here, "/metrics" passes, and "/" fails in the loop below.
  if (path.empty() || path.front() != '/') {
    return utils::Fail("invalid metrics path " + utils::Quote(path) + ": it must begin with \"/\"");
  }
  for (const char* taken : {"/", "/healthz", "/favicon.ico"}) {
    if (path == taken) {
      return utils::Fail("invalid metrics path " + utils::Quote(path) +
                         ": the path is taken by another route");
    }
  }
  return {};
}

}  // namespace

utils::Status Server::setupHttpServer() {
  exporter::RegisterPrometheus(*promReg);

  auto router = std::make_shared<platform::http::Router>();
  // The path is checked before any route is added, so a clash is reported as a configuration
  // error.
  if (auto status = checkMetricsPath(CommonConfig.MetricsPath); !status) return status;
  if (auto status = router->Handle(CommonConfig.MetricsPath, platform::prom::HandlerFor(promReg));
      !status) {
    return status;
  }
  if (auto status = router->HandleFunc(
          "/healthz", [this](platform::http::ResponseWriter& w,
                             const platform::http::Request& r) { healthzHandler(w, r); });
      !status) {
    return status;
  }

  // This must run before WithMiddleware, which takes the handlers vector by value; a step appended
  // later would never run.
  setupRateLimit();

  const std::string address = fmt::format("{}:{}", CommonConfig.Address, CommonConfig.Port);
  std::fputs(fmt::format("Listening and serving {} on [{}://{}]\n", Name, "http", address).c_str(),
             stdout);
  std::fflush(stdout);

  // The router is shared by pointer, so the routes added below are still seen by this server.
  auto httpServer =
      std::make_shared<platform::http::Server>(address, WithMiddleware(handlers, router));

  const std::vector<LandingPageLinks> links = {
      {.Address = CommonConfig.MetricsPath, .Text = "Metrics"},
      {.Address = "/healthz", .Text = "Health Check"},
  };
  auto page = NewLandingPage("", Name, links, Version);
  if (!page) {
    logger::Error("Failed to create landing page: " + page.error().Text());
    return std::unexpected(page.error());
  }
  // "/" is registered after the other routes, and its handler answers 404 for every path except
  // "/" itself.
  if (auto status = router->Handle("/", *page); !status) return status;
  if (auto status = router->Handle("/favicon.ico", NewFavicon()); !status) return status;

  server = httpServer;
  logger::Info("Server is running on " + address);
  return {};
}

}  // namespace tunnelgauge::server
