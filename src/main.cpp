// Entry: main() and Run(name, version).

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "config/config.h"
#include "exporter/config.h"
#include "logger/logger.h"
#include "platform/prom/registry.h"
#include "server/options.h"
#include "server/server.h"
#include "utils/process.h"
#include "utils/signal.h"

namespace tunnelgauge {

// Set when the program is built.
const char* Version = "1.0.0";

utils::Status Run(const std::string& name, std::string version) {
  // Before any other thread exists, so that only the signal waiter ever takes SIGINT and SIGTERM.
  utils::BlockTerminationSignals();
  logger::InitDefaultLog();
  if (version.empty()) version = "1.0.0";
  // The process's own registry: no process or runtime collectors, only the collector registry.
  auto promReg = std::make_shared<platform::prom::Registry>();

  auto srv = std::make_shared<server::Server>();
  // The record lives until the process ends: requests still running after the shutdown deadline
  // must not be waited for by its destruction.
  static const auto* const processServer = new std::shared_ptr<server::Server>(srv);
  (void)processServer;
  srv->Name = name;
  srv->Version = version;
  srv->CommonConfig = server::DefaultConfig;
  srv->promReg = promReg;

  logger::Info(fmt::format("{} version: {}\n", srv->Name, srv->Version));
  if (auto status = srv->SetUp(); !status) {
    logger::Error("SetUp error: " + status.error().Text());
    return status;
  }

  std::thread([srv] {
    if (auto status = srv->Run(); !status) {
      logger::Error("Run error: " + status.error().Text());
      srv->SetError(status.error());
    }
    srv->Exit();
  }).detach();

  srv->exitSignal->Wait();
  srv->Stop();
  logger::Info("Exit exporter server completed");
  if (auto error = srv->GetError()) return std::unexpected(*error);
  return {};
}

}  // namespace tunnelgauge

int main(int argc, char** argv) {
  using namespace tunnelgauge;
  utils::SetArguments(argc, argv);
  // A reader of standard output or error that went away (a closed pipe) must not end the
  // service: the write fails instead, and the service goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // Options are registered by their owning packages, in dependency order, before the entry runs.
  config::RegisterOptions();
  exporter::RegisterOptions();
  server::RegisterOptions();
  int code = 0;
  if (auto status = Run("tunnelgauge", Version); !status) {
    std::fprintf(stderr, "%s\n", status.error().Text().c_str());
    code = 1;
  }
  // Requests still running after the graceful shutdown end with the process: no waiting for them.
  std::fflush(nullptr);
  std::_Exit(code);
}
