#include "platform/http/worker_pool.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "logger/logger.h"

namespace tunnelgauge::platform::http {
namespace {
constexpr auto kIdleTimeout = std::chrono::seconds(30);
}

WorkerPool::WorkerPool(std::size_t maxThreads) : maxThreads_(maxThreads) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  tasks_.clear();
  cv_.notify_all();
  done_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::Post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  if (stopping_) return;
  tasks_.push_back(std::move(task));
  if (idle_ >= tasks_.size() || threads_ >= maxThreads_) {
    cv_.notify_one();
    return;
  }
  try {
    std::thread([this] { work(); }).detach();
    ++threads_;
  } catch (const std::system_error& e) {
    // The system has no thread to give (a process or memory limit): the task waits for a
    // running worker, or for the next request to try again.
    logger::Error(fmt::format("Failed to start a worker thread: {}", e.what()));
  }
}

void WorkerPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    const bool woke =
        cv_.wait_for(lock, kIdleTimeout, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (stopping_ || !woke) break;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
  --threads_;
  // Notify under the lock: the pool may be destroyed as soon as the waiter sees zero.
  done_.notify_all();
}

}  // namespace tunnelgauge::platform::http
