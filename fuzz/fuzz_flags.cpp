// The service's command line: the input is the argument list, arguments separated by NUL bytes.
// It is parsed by the process-wide parser with every real option, checked as set-up checks it
// (scrape URI included), and each argument is also given to the URI check on its own. The help
// is laid out at a width taken from the input, negative and tiny widths included.

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "exporter/config.h"
#include "server/options.h"
#include "support.h"
#include "utils/uri.h"

namespace {

using namespace tunnelgauge;

std::vector<std::string> splitArguments(std::string_view text) {
  std::vector<std::string> args;
  if (text.empty()) return args;
  for (;;) {
    const std::size_t at = text.find('\0');
    args.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitDiscardingLogger();
  server::RegisterOptions();  // registers config's and exporter's options first
  config::CommandLine().SetHelpAction([] {});
  std::cerr.rdbuf(nullptr);  // "--help" writes here; the sanitizers and libFuzzer do not
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args =
      splitArguments(std::string_view(reinterpret_cast<const char*>(data), size));

  // Every run starts from the cells' zero values, as a fresh process would.
  config::options = {};
  exporter::configPath.clear();
  server::options = {};
  if (config::CommandLine().Parse(args)) {
    config::ValidateConfig();
    fuzz::Check(config::options.scrapeUri.empty() ||
                    utils::ValidateURI(config::options.scrapeUri).has_value(),
                "the scrape URI left after the check is valid");
  }

  for (const std::string& arg : args) (void)utils::ValidateURI(arg);

  std::ostringstream help;
  const int width = args.empty() ? 80 : static_cast<int>(args[0].size()) - 8;
  config::CommandLine().WriteHelp(help, width);
  return 0;
}
