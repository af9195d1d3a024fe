/*
 * Configures the logger from CommonConfig.Logging. It parses MaxSize into bytes, clamps it to the
 * signed 64-bit range, and installs a file rotator with the path, size, maximum age and level.
 */
#include <fmt/format.h>

#include <cstdint>
#include <limits>

#include "logger/byte_size.h"
#include "logger/file_rotator.h"
#include "logger/logger.h"
#include "server/server.h"

namespace tunnelgauge::server {

utils::Status Server::setupLog() const {
  const logger::Config& logging = CommonConfig.Logging;
  auto bytes = logger::ParseBytes(logging.MaxSize);
  if (!bytes) {
    logger::Error(fmt::format("Parsing log size failed: {}", bytes.error().Text()));
    return utils::Fail(bytes.error());
  }
  // Sizes beyond the signed limit mean "no size limit" rather than a negative one.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // For example, a parsed 18446744073709551615 becomes 9223372036854775807.
  const auto maxSize = static_cast<std::int64_t>(*bytes > kMax ? kMax : *bytes);
  logger::Init(logger::NewFileRotator(logging.LogPath, maxSize, logging.MaxAge), logging.Level);
  return {};
}

}  // namespace tunnelgauge::server
