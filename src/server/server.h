#pragma once
// The one process-wide record of the service and its lifecycle: SetUp, Run, Exit, Stop.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "exporter/config.h"
#include "platform/http/handler.h"
#include "platform/http/server.h"
#include "platform/prom/registry.h"
#include "server/options.h"
#include "server/request.h"
#include "utils/error.h"

namespace tunnelgauge::ratelimit {
class RateLimiter;
}

namespace tunnelgauge::server {

// The built-in common configuration.
extern const exporter::Config DefaultConfig;

// Closed once to tell the entry's task that the service must stop.
class ExitSignal {
 public:
  void Close();
  void Wait();
  bool Closed() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

class Server {
 public:
  std::string Name;
  std::string Version;
  exporter::Config CommonConfig;
  std::shared_ptr<platform::prom::Registry> promReg;
  std::vector<HandlerFunc> handlers;
  std::shared_ptr<ExitSignal> exitSignal = std::make_shared<ExitSignal>();
  config::Settings ExporterConfig;
  std::shared_ptr<platform::http::Server> server;

  utils::Status SetUp();
  utils::Status Run();
  void Exit();
  void Stop();

  // The error that ended the run phase; safe to hand over between tasks.
  void SetError(utils::Error error);
  std::optional<utils::Error> GetError() const;

  utils::Status parse();
  utils::Status loadConfig();
  utils::Status setupLog() const;
  utils::Status setupHttpServer();
  void healthzHandler(platform::http::ResponseWriter& w, const platform::http::Request& r);

 private:
  void setupRateLimit();
  std::once_flag callback;
  mutable std::mutex errorMu;
  std::optional<utils::Error> error;
  std::shared_ptr<ratelimit::RateLimiter> rateLimiter;  // stopped with the service
};

}  // namespace tunnelgauge::server
