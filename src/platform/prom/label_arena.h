#pragma once
// Storage for the label values of one gather: copied into a few large blocks instead of a string
// each, and freed all at once with the gather's result.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace tunnelgauge::platform::prom {

class LabelArena {
 public:
  LabelArena() = default;
  LabelArena(const LabelArena&) = delete;
  LabelArena& operator=(const LabelArena&) = delete;

  // A copy of `text` that lives as long as the arena. Never a null pointer, not even for no bytes:
  // readers pass it to memcpy.
  std::string_view Copy(std::string_view text) {
    if (text.empty()) return "";
    auto* at = static_cast<char*>(Allocate(text.size(), 1));
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

  // Room for `n` views, left for the caller to fill.
  std::string_view* NewViews(std::size_t n) {
    return static_cast<std::string_view*>(
        Allocate(n * sizeof(std::string_view), alignof(std::string_view)));
  }

 private:
  // Blocks start small, so that a gather of a few samples stays small, and double up to a size
  // the allocator serves from its heap: larger ones it maps and unmaps on every gather, and each
  // page is faulted in afresh.
  static constexpr std::size_t kFirstBlock = std::size_t{4} << 10;
  static constexpr std::size_t kLargestBlock = std::size_t{64} << 10;

  void* Allocate(std::size_t size, std::size_t align) {
    std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
    if (pad + size > left_) {
      if (size > blockSize_ / 4) {
        // A long value gets a block of its own; the current block stays in use.
        return blocks_.emplace_back(new std::byte[size]).get();
      }
      next_ = blocks_.emplace_back(new std::byte[blockSize_]).get();
      left_ = blockSize_;
      blockSize_ = std::min(blockSize_ * 2, kLargestBlock);
      pad = 0;  // blocks are aligned for any type
    }
    std::byte* at = next_ + pad;
    next_ = at + size;
    left_ -= pad + size;
    return at;
  }

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t blockSize_ = kFirstBlock;
};

}  // namespace tunnelgauge::platform::prom
