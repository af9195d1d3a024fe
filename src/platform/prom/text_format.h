#pragma once
// The text exposition format, version 0.0.4.

#include <vector>

#include "platform/prom/byte_sink.h"
#include "platform/prom/registry.h"

namespace tunnelgauge::platform::prom {

// Writes the families in order. False when the sink failed; writing stops there.
bool EncodeText(const std::vector<Family>& families, ByteSink& sink);

}  // namespace tunnelgauge::platform::prom
