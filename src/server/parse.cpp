// Set-up step 1: the command line.

#include "config/config.h"
#include "server/server.h"
#include "utils/process.h"

namespace tunnelgauge::server {

utils::Status Server::parse() {
  if (auto parsed = config::CommandLine().Parse(utils::Arguments()); !parsed) return parsed;
  config::ValidateConfig();
  return {};
}

}  // namespace tunnelgauge::server
