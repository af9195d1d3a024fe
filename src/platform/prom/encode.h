#pragma once
// Writes gathered families in a negotiated format.

#include <vector>

#include "platform/prom/byte_sink.h"
#include "platform/prom/negotiate.h"
#include "platform/prom/registry.h"

namespace tunnelgauge::platform::prom {

// False when the sink failed; writing stops there.
bool Encode(Format format, const std::vector<Family>& families, ByteSink& sink);

}  // namespace tunnelgauge::platform::prom
