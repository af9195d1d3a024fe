/*
 * Holds the built-in configuration, the one-shot ExitSignal and the Server lifecycle. SetUp parses
 * the command line, loads the common and OpenVPN configuration, then sets up logging and the HTTP
 * server, and finally applies the command-line scrape URI. Run starts a signal waiter and blocks
 * in ListenAndServe. A signal calls Exit, which closes the ExitSignal. Stop shuts the server down
 * within one second and then stops the rate limiter.
 */
#include "server/server.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "config/config.h"
#include "exporter/config.h"
#include "logger/logger.h"
#include "metrics/openvpn_collector.h"
#include "ratelimit/ratelimit.h"
#include "utils/signal.h"

namespace tunnelgauge::server {

using namespace std::chrono_literals;

namespace {
exporter::Config makeDefaultConfig() {
  exporter::Config c;
  c.Logging.Level = "debug";
  c.Logging.LogPath = "/var/log/kelo-exporter/tunnelgauge.log";
  c.Logging.MaxSize = "10MB";
  c.Logging.MaxAge = std::chrono::hours(168);
  c.Address = "127.0.0.1";
  c.Port = 8080;
  c.MetricsPath = "/metrics";
  return c;
}
}  // namespace

const exporter::Config DefaultConfig = makeDefaultConfig();

void ExitSignal::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  // Waiters are woken after the lock is released, and they see closed_ set under the mutex.
  cv_.notify_all();
}

void ExitSignal::Wait() {
  std::unique_lock lock(mu_);
  // The predicate returns at once if Close already ran, and it absorbs spurious wakeups.
  cv_.wait(lock, [this] { return closed_; });
}

bool ExitSignal::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

utils::Status Server::SetUp() {
  if (auto status = parse(); !status) {
    logger::Error("Parsing command line arguments failed: " + status.error().Text());
    return status;
  }
  (void)loadConfig();
  if (auto status = config::LoadConfigFile(exporter::configPath); !status) {
    logger::Warning("Failed to load OpenVPN config: " + status.error().Text());
  }
  metrics::RegisterOpenVPNCollector();
  // Logging is set up after the configuration is loaded, so the file's log path, size and level
  // apply.
  if (auto status = setupLog(); !status) {
    logger::Error("SetUp error: " + status.error().Text());
    return status;
  }
  if (auto status = setupHttpServer(); !status) {
    logger::Error("SetUp error: " + status.error().Text());
    return status;
  }
  if (auto status = exporter::Unpack(&ExporterConfig); !status) {
    logger::Error("Failed to unpack config: " + status.error().Text());
    logger::Info("Use default config");
  }
  logger::Info("Using command-line parameters to override configuration parameters");
  ExporterConfig.ScrapeUri = config::options.scrapeUri;
  return {};
}

utils::Status Server::Run() {
  // The signal waiter comes first, so a signal during start-up is never lost.
  std::thread([this] { utils::HandleSignals([this] { Exit(); }); }).detach();
  logger::Info(fmt::format("{} sucessfully setup. SetUp running.", Name));
  logger::Info(fmt::format("Runing  {}", Name));
  auto status = server->ListenAndServe();
  // The closed-server error that follows Shutdown counts as a normal end of the run.
  if (!status && status.error().Is(platform::http::kServerClosed)) return {};
  logger::Error(fmt::format("ListenAndServe Error: {}\n", status.error().Text()));
  return status;
}

void Server::Exit() {
  // call_once makes repeated signals close the signal only once.
  std::call_once(callback, [this] { exitSignal->Close(); });
}

void Server::Stop() {
  logger::Info("Stopping Server");
  logger::LogOutput("Shutting down server...");
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  utils::Status status;
  // server stays null when SetUp failed before assigning it. In that case status keeps its default
  // success value.
  if (server) status = server->Shutdown(deadline);
  if (!status) {
    // A timeout is told apart from other failures by checking the clock once Shutdown has
    // returned.
    if (std::chrono::steady_clock::now() >= deadline) {
      logger::Warning("Server shutdown timed out");
    } else {
      logger::Error("Server Shutdown Error: " + status.error().Text());
    }
  } else {
    logger::Info("Server gracefully stopped");
  }
  // The limiter is stopped only after the HTTP server has stopped taking requests.
  if (rateLimiter) rateLimiter->Stop();
}

void Server::SetError(utils::Error e) {
  std::lock_guard lock(errorMu);
  error = std::move(e);
}

std::optional<utils::Error> Server::GetError() const {
  std::lock_guard lock(errorMu);
  return error;
}

}  // namespace tunnelgauge::server
