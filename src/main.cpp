// Entry: main() and Run(name, version).

#include <cstdio>

#include "config/config.h"
#include "exporter/config.h"
#include "server/entry.h"
#include "server/options.h"
#include "utils/process.h"

namespace {
// Set when the program is built.
const char* Version = "1.0.0";
}  // namespace

int main(int argc, char** argv) {
  using namespace tunnelgauge;
  utils::SetArguments(argc, argv);
  // Options are registered by their owning packages, in dependency order, before the entry runs.
  config::RegisterOptions();
  exporter::RegisterOptions();
  server::RegisterOptions();
  if (auto status = server::Run("tunnelgauge", Version); !status) {
    std::fprintf(stderr, "%s\n", status.error().Text().c_str());
    return 1;
  }
  return 0;
}
