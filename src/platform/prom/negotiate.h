#pragma once
// Content negotiation of the exposition: the format from "Accept", the compression from
// "Accept-Encoding".

#include <string>
#include <string_view>
#include <vector>

namespace tunnelgauge::platform::prom {

enum class Format { Text, ProtoDelimited, ProtoText, ProtoCompactText };

struct FormatChoice {
  Format format = Format::Text;
  std::string contentType;  // with its escaping parameter
};

// `accept` is the Accept header's value, empty when absent.
FormatChoice NegotiateFormat(std::string_view accept);

enum class Encoding { Identity, Gzip, Zstd };

// The coding's name for "Content-Encoding".
std::string_view EncodingName(Encoding encoding);

// `values` are the Accept-Encoding header's values, one per header line. Identity also when the
// best weight found is 0.
Encoding NegotiateEncoding(const std::vector<std::string_view>& values);

}  // namespace tunnelgauge::platform::prom
