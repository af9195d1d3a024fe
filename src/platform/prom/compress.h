#pragma once
// Compressing stages between an encoder and the response: gzip (deflate default level) and zstd
// (level 1). Coder state is pooled and reused across responses.

#include <memory>

#include "platform/prom/byte_sink.h"
#include "platform/prom/negotiate.h"

namespace tunnelgauge::platform::prom {

class Compressor : public ByteSink {
 public:
  // Writes the end of the stream. False when the sink failed.
  virtual bool Finish() = 0;
};

// A compressor writing to `next`; nullptr for Identity or when the coder cannot be set up.
std::unique_ptr<Compressor> NewCompressor(Encoding encoding, ByteSink& next);

}  // namespace tunnelgauge::platform::prom
