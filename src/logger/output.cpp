#include <cstdio>

#include "logger/logger.h"

namespace tunnelgauge::logger {

void LogOutput(std::string_view text) {
  // The print's own outcome does not matter; the log line is the record.
  (void)std::fwrite(text.data(), 1, text.size(), stdout);
  (void)std::fflush(stdout);
  Info(text);
}

}  // namespace tunnelgauge::logger
