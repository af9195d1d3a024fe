#pragma once
// The ResponseWriter of a connection. A small response is held whole and sent, once the handler
// returns, with its length. A large one is streamed: when the held body passes kHoldBytes, the
// status and headers go out and the body follows in chunks while the handler is still writing
// it, so encoding and sending overlap and the body is never all in memory.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/http/buffered_writer.h"
#include "platform/http/chunk_queue.h"

namespace tunnelgauge::platform::http {

class StreamingWriter final : public BufferedWriter {
 public:
  static constexpr std::size_t kHoldBytes = 256 * 1024;
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  static constexpr std::size_t kQueueBytes = 1024 * 1024;

  // `start` is called on the handler's thread when streaming begins, with Status() and
  // Headers() final; the connection then sends them and takes the body from Queue(). `wake`
  // is called when the connection waits for the queue and must look again. A writer for a HEAD
  // request, or for a status without a body, only counts the body.
  StreamingWriter(bool head, std::function<void()> start, std::function<void()> wake);

  bool Write(std::string_view bytes) override;
  // Called on the handler's thread after it returns: ends a streamed body.
  void Finish();

  bool Streaming() const { return streaming_; }
  ChunkQueue& Queue() { return queue_; }

  static bool Bodyless(int status) { return status < 200 || status == 204 || status == 304; }

 private:
  bool push(std::string chunk);

  bool head_;
  bool streaming_ = false;
  bool failed_ = false;
  std::string current_;  // the chunk being filled while streaming
  std::function<void()> start_;
  std::function<void()> wake_;
  ChunkQueue queue_{kQueueBytes};
};

}  // namespace tunnelgauge::platform::http
