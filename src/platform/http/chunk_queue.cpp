#include "platform/http/chunk_queue.h"

#include <utility>

namespace tunnelgauge::platform::http {

bool ChunkQueue::Push(std::string chunk, bool& wake) {
  std::unique_lock lock(mu_);
  // One chunk may always be pending, however large, so a chunk above the limit cannot wait forever.
  room_.wait(lock, [&] { return aborted_ || pending_ == 0 || pending_ + chunk.size() <= limit_; });
  wake = false;
  if (aborted_) return false;
  pending_ += chunk.size();
  queued_.push_back(std::move(chunk));
  wake = std::exchange(waiting_, false);
  return true;
}

bool ChunkQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  return std::exchange(waiting_, false);
}

std::string ChunkQueue::Spare() {
  std::lock_guard lock(mu_);
  if (spare_.empty()) return {};
  std::string chunk = std::move(spare_.back());
  spare_.pop_back();
  return chunk;
}

ChunkQueue::Batch ChunkQueue::Take() {
  std::lock_guard lock(mu_);
  Batch batch;
  batch.chunks.swap(queued_);
  batch.closed = closed_;
  waiting_ = batch.chunks.empty() && !closed_;
  return batch;
}

void ChunkQueue::Release(std::vector<std::string>& chunks) {
  {
    std::lock_guard lock(mu_);
    for (auto& chunk : chunks) {
      pending_ -= chunk.size();
      // A few buffers are enough to cycle through; more would only hold memory.
      if (spare_.size() < 4 && !aborted_) {
        chunk.clear();
        spare_.push_back(std::move(chunk));
      }
    }
  }
  chunks.clear();
  room_.notify_all();
}

void ChunkQueue::Abort() {
  {
    std::lock_guard lock(mu_);
    aborted_ = true;
    queued_.clear();
    spare_.clear();
  }
  room_.notify_all();
}

}  // namespace tunnelgauge::platform::http
