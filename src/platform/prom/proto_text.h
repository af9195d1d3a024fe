#pragma once
// The protobuf text forms of the exposition: the multi-line text format and the one-line compact
// form of each MetricFamily message, each followed by a newline.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/prom/byte_sink.h"
#include "platform/prom/registry.h"

namespace tunnelgauge::platform::prom {

// Writes the families in order. False when the sink failed; writing stops there.
bool EncodeProtoText(const std::vector<Family>& families, ByteSink& sink);
bool EncodeProtoCompactText(const std::vector<Family>& families, ByteSink& sink);

// One Metric message in compact form, e.g. label:{name:"a" value:"x"} gauge:{value:1}.
// `names` and `values` are the label pairs in order.
void AppendCompactMetric(std::string& out, const std::vector<std::string>& names,
                         std::span<const std::string_view> values, ValueType type, double value);

}  // namespace tunnelgauge::platform::prom
