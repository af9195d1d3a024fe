#pragma once
// The hand-over of a streamed response body from the handler's thread to its connection. The
// handler is held back while `limit` bytes wait to be sent, so a large body costs a few chunks
// of memory rather than its whole size, and a slow client slows its own handler only.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tunnelgauge::platform::http {

class ChunkQueue {
 public:
  explicit ChunkQueue(std::size_t limit) : limit_(limit) {}

  // Handler side. Queues a chunk, waiting while the queue is full. Returns false, dropping the
  // chunk, once the queue was aborted. Sets `wake` when the connection waits for data and must
  // be told (by a call to Take).
  bool Push(std::string chunk, bool& wake);
  // Ends the body. Returns whether the connection must be woken.
  bool Close();
  // Storage for the next chunk: a sent chunk's, when one is free.
  std::string Spare();

  // Connection side. Hands over everything queued. When nothing is, and the body has not ended,
  // the connection is woken (by Push or Close) once there is.
  struct Batch {
    std::vector<std::string> chunks;
    bool closed = false;
  };
  Batch Take();
  // Gives sent chunks back: their bytes stop counting against the limit.
  void Release(std::vector<std::string>& chunks);

  // Either side: the body will not be sent (the client has gone, the server stops). Waiting and
  // later Pushes return false; Close still ends the body.
  void Abort();

 private:
  std::mutex mu_;
  std::condition_variable room_;
  std::vector<std::string> queued_;
  std::vector<std::string> spare_;
  std::size_t limit_;
  std::size_t pending_ = 0;  // bytes queued or being sent
  bool waiting_ = false;     // the connection waits for a Push or Close
  bool closed_ = false;
  bool aborted_ = false;
};

}  // namespace tunnelgauge::platform::http
