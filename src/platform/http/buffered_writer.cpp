/*
 * Collects a handler's response in memory. Header changes are accepted only until a status is set,
 * and the first Write sets 200 if none was set. Body bytes go into chunks that callers read back
 * whole or take over.
 */
#include "platform/http/buffered_writer.h"

#include <algorithm>

namespace tunnelgauge::platform::http {

void BufferedWriter::DeleteHeader(std::string_view name) {
  // Once any status is set, including the implicit 200 from Write, header changes are dropped.
  if (status_ != 0) return;
  std::erase_if(headers_, [&](const Header& h) { return EqualFold(h.name, name); });
}

void BufferedWriter::SetHeader(std::string_view name, std::string_view value) {
  if (status_ != 0) return;
  DeleteHeader(name);
  headers_.push_back({std::string(name), std::string(value)});
}

void BufferedWriter::WriteHeader(int status) {
  if (status_ == 0) status_ = status;
}

bool BufferedWriter::Write(std::string_view bytes) {
  WriteHeader(200);
  if (bytes.empty()) return true;
  // Small writes share a chunk; a large one becomes a chunk of its own.
  constexpr std::size_t kChunk = 64 * 1024;
  // A new chunk is opened when there is none yet or when the bytes would pass the last chunk's
  // capacity. Reserve makes that capacity at least the larger of 64 KiB and the write, so sixteen
  // 1 KiB writes share one chunk.
  if (chunks_.empty() || chunks_.back().size() + bytes.size() > chunks_.back().capacity()) {
    chunks_.emplace_back().reserve(std::max(kChunk, bytes.size()));
  }
  chunks_.back().append(bytes);
  size_ += bytes.size();
  return true;
}

std::string BufferedWriter::Body() const {
  std::string out;
  // Reserving the total first lets the concatenation allocate once.
  out.reserve(size_);
  for (const auto& c : chunks_) out += c;
  return out;
}

std::string BufferedWriter::TakeBody() {
  std::string out = Body();
  chunks_.clear();
  size_ = 0;
  return out;
}

}  // namespace tunnelgauge::platform::http
