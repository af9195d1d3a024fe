#pragma once
// An elastic pool of worker threads for request handlers: a handler that blocks (a slow status
// file, a hung read) never delays the others, and idle workers go away after a while.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tunnelgauge::platform::http {

class WorkerPool {
 public:
  // The bound only guards against runaway thread counts: every handler that waits (a slow file,
  // a client that stops reading) holds a thread, and the others must not queue behind it.
  explicit WorkerPool(std::size_t maxThreads = 4096);
  // Waits for the running tasks; tasks still queued are dropped.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> task);

 private:
  void work();

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_;
  std::deque<std::function<void()>> tasks_;
  std::size_t maxThreads_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tunnelgauge::platform::http
