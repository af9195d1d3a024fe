#pragma once

#include <string>

namespace tunnelgauge::utils {

// True when a file system entry exists at `path` (any kind).
bool FileExists(const std::string& path);

}  // namespace tunnelgauge::utils
