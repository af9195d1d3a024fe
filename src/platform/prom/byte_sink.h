#pragma once
// Where encoded bytes go: a chain of sinks (compressor, response) fed by an encoder's buffer.

#include <cstddef>
#include <string>
#include <string_view>

namespace tunnelgauge::platform::prom {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False once the destination has failed; later writes fail too.
  virtual bool Write(std::string_view bytes) = 0;
};

// Keeps everything written.
class StringSink final : public ByteSink {
 public:
  bool Write(std::string_view bytes) override {
    data.append(bytes);
    return true;
  }
  std::string data;
};

// An encoder's output buffer. Encoders append to Buffer() directly and call Spill() between
// samples, so a large exposition passes through in chunks instead of being held whole.
class Output {
 public:
  static constexpr std::size_t kChunk = std::size_t{64} * 1024;

  explicit Output(ByteSink& sink) : sink_(sink) { buf_.reserve(kChunk + 4096); }

  std::string& Buffer() { return buf_; }
  // Hands the buffer on once it holds a chunk. False when the sink has failed.
  bool Spill() { return buf_.size() < kChunk ? !failed_ : Flush(); }
  // Hands on whatever is buffered. False when the sink has failed.
  bool Flush() {
    if (!failed_ && !buf_.empty()) failed_ = !sink_.Write(buf_);
    buf_.clear();
    return !failed_;
  }

 private:
  ByteSink& sink_;
  std::string buf_;
  bool failed_ = false;
};

}  // namespace tunnelgauge::platform::prom
