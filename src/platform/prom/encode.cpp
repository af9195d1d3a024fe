/*
 * Dispatches gathered families to the encoder for the chosen format.
 */
#include "platform/prom/encode.h"

#include "platform/prom/proto_delimited.h"
#include "platform/prom/proto_text.h"
#include "platform/prom/text_format.h"

namespace tunnelgauge::platform::prom {

bool Encode(Format format, const std::vector<Family>& families, ByteSink& sink) {
  switch (format) {
    case Format::ProtoDelimited:
      return EncodeProtoDelimited(families, sink);
    case Format::ProtoText:
      return EncodeProtoText(families, sink);
    case Format::ProtoCompactText:
      return EncodeProtoCompactText(families, sink);
    // Text, and any value not listed, falls through to the text encoder below.
    case Format::Text:
      break;
  }
  return EncodeText(families, sink);
}

}  // namespace tunnelgauge::platform::prom
