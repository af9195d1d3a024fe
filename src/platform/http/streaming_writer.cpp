/*
 * Holds a handler's body whole until it passes kHoldBytes, then calls start and feeds the body
 * through the bounded chunk queue in pieces of about kChunkBytes. Finish sends the last piece and
 * closes the queue.
 */
#include "platform/http/streaming_writer.h"

#include <utility>
#include <vector>

namespace tunnelgauge::platform::http {

StreamingWriter::StreamingWriter(bool head, std::function<void()> start, std::function<void()> wake)
    : head_(head), start_(std::move(start)), wake_(std::move(wake)) {}

bool StreamingWriter::Write(std::string_view bytes) {
  WriteHeader(200);
  if (failed_) return false;
  if (head_ || Bodyless(status_)) {
    size_ += bytes.size();
    return true;
  }
  if (!streaming_) {
    BufferedWriter::Write(bytes);
    if (size_ <= kHoldBytes) return true;
    streaming_ = true;
    start_();
    std::vector<std::string> held = std::move(chunks_);
    // The last held chunk stays open as current_ so later small writes can join it; this write is
    // already among the held chunks, hence the empty view below.
    current_ = std::move(held.back());
    held.pop_back();
    for (auto& chunk : held) {
      if (!push(std::move(chunk))) return false;
    }
    bytes = {};
  }
  size_ += bytes.size();
  // E.g. 60 KiB in current_ plus an 8 KiB write would make 68 KiB, over kChunkBytes, so current_
  // is queued first and refilled from a spare string.
  if (!current_.empty() && current_.size() + bytes.size() > kChunkBytes) {
    if (!push(std::exchange(current_, queue_.Spare()))) return false;
  }
  // A large write goes as it is; small ones share a chunk.
  if (bytes.size() >= kChunkBytes) return push(std::string(bytes));
  if (current_.capacity() < kChunkBytes) current_.reserve(kChunkBytes);
  current_.append(bytes);
  return true;
}

bool StreamingWriter::push(std::string chunk) {
  bool wake = false;
  const bool ok = queue_.Push(std::move(chunk), wake);
  if (wake) wake_();
  // After a failed push, every later Write returns false at once.
  failed_ = !ok;
  return ok;
}

void StreamingWriter::Finish() {
  if (!streaming_) return;
  if (!current_.empty() && !failed_) push(std::move(current_));
  // Close reports that the connection is waiting, so it must look once more to see the end.
  if (queue_.Close()) wake_();
}

}  // namespace tunnelgauge::platform::http
