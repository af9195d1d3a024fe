#pragma once
// The protobuf delimited exposition: per family its length as a varint, then the MetricFamily
// message of the client data model (metrics.proto).

#include <vector>

#include "platform/prom/byte_sink.h"
#include "platform/prom/registry.h"

namespace tunnelgauge::platform::prom {

// Writes the families in order. False when the sink failed; writing stops there.
bool EncodeProtoDelimited(const std::vector<Family>& families, ByteSink& sink);

}  // namespace tunnelgauge::platform::prom
