/*
 * Stores the arguments after the program name in one static list, which each SetArguments call
 * replaces.
 */
#include "utils/process.h"

namespace tunnelgauge::utils {
namespace {
std::vector<std::string>& Storage() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void SetArguments(int argc, char** argv) {
  auto& args = Storage();
  args.clear();
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
}

const std::vector<std::string>& Arguments() { return Storage(); }

}  // namespace tunnelgauge::utils
