/*
 * Wraps gzip and zstd stream compression as ByteSink stages: each compressor runs its input
 * through a coder into a fixed output buffer and forwards every filled piece to the next sink.
 * Coder state comes from one process-wide pool per algorithm and goes back to it, reset, when the
 * compressor is destroyed, so coders are reused across responses. Callers Write all input and then
 * call Finish once; after any failure every later call returns false.
 */
#include "platform/prom/compress.h"

#include <zlib.h>
#include <zstd.h>

#include <mutex>
#include <string>
#include <vector>

namespace tunnelgauge::platform::prom {
namespace {

// Size of the gzip output buffer; deflate output is handed on in pieces of at most this many
// bytes.
constexpr std::size_t kOutChunk = std::size_t{32} * 1024;
// Idle coders kept for reuse; more concurrent responses than this create fresh ones.
constexpr std::size_t kPoolLimit = 16;

// State must provide Ready() and Reset(); the mutex guards only the idle list, so coders are built
// and reset outside the lock.
template <class State>
class Pool {
 public:
  // A ready coder from the pool, or a new one; nullptr when none can be set up.
  std::unique_ptr<State> Get() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto s = std::move(idle_.back());
        idle_.pop_back();
        return s;
      }
    }
    auto s = std::make_unique<State>();
    // Only fresh coders are checked: pooled ones passed Ready when created and Reset when
    // returned.
    if (!s->Ready()) return nullptr;
    return s;
  }
  // Takes a coder back once it has been reset for the next stream.
  void Put(std::unique_ptr<State> s) {
    // A coder that cannot be reset is destroyed here rather than pooled; one arriving when the
    // pool already holds kPoolLimit coders is destroyed when s goes out of scope.
    if (!s->Reset()) return;
    std::lock_guard lock(mu_);
    if (idle_.size() < kPoolLimit) idle_.push_back(std::move(s));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<State>> idle_;
};

struct Deflater {
  // When init fails, ok stays false and the destructor skips deflateEnd on the never-initialised
  // stream.
  Deflater() {
    // windowBits 15 + 16: the gzip wrapper of RFC 1952.
    ok = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) ==
         Z_OK;
  }
  ~Deflater() {
    if (ok) deflateEnd(&zs);
  }
  // Copies are deleted because both copies would end the same zlib state.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  bool Ready() const { return ok; }
  bool Reset() { return deflateReset(&zs) == Z_OK; }

  z_stream zs{};
  bool ok = false;
};

struct ZstdCoder {
  ZstdCoder() : cctx(ZSTD_createCCtx()) {
    ok = cctx != nullptr && !ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1));
  }
  ~ZstdCoder() { ZSTD_freeCCtx(cctx); }
  ZstdCoder(const ZstdCoder&) = delete;
  ZstdCoder& operator=(const ZstdCoder&) = delete;
  bool Ready() const { return ok; }
  // Changes the coder behind the pointer, so not const.
  bool Reset() {  // NOLINT(readability-make-member-function-const)
    // A session-only reset keeps the compression level set in the constructor.
    return !ZSTD_isError(ZSTD_CCtx_reset(cctx, ZSTD_reset_session_only));
  }

  ZSTD_CCtx* cctx;
  bool ok = false;
};

// Never destroyed, so responses still running at exit cannot outlive them.
Pool<Deflater>& GzipPool() {
  static auto* pool = new Pool<Deflater>;
  return *pool;
}
Pool<ZstdCoder>& ZstdPool() {
  static auto* pool = new Pool<ZstdCoder>;
  return *pool;
}

class GzipCompressor final : public Compressor {
 public:
  GzipCompressor(std::unique_ptr<Deflater> state, ByteSink& next)
      : state_(std::move(state)), next_(next), out_(kOutChunk, '\0') {}
  ~GzipCompressor() override { GzipPool().Put(std::move(state_)); }

  bool Write(std::string_view bytes) override { return Run(bytes, Z_NO_FLUSH); }
  bool Finish() override { return Run({}, Z_FINISH); }

 private:
  // Both Write and Finish come here; the input is handed to zlib without copying, and deflate runs
  // until the step's end condition holds.
  bool Run(std::string_view in, int flush) {
    if (failed_) return false;
    z_stream& zs = state_->zs;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    for (;;) {
      zs.next_out = reinterpret_cast<Bytef*>(out_.data());
      zs.avail_out = static_cast<uInt>(out_.size());
      const int rc = deflate(&zs, flush);
      // Only Z_STREAM_ERROR ends the run as a failure.
      if (rc == Z_STREAM_ERROR) return Fail();
      const std::size_t n = out_.size() - zs.avail_out;
      if (n > 0 && !next_.Write(std::string_view(out_.data(), n))) return Fail();
      // Without Z_FINISH the step is done once all input is consumed and deflate left room in the
      // buffer, so nothing is pending; when more than 32 KB of output is ready the buffer fills
      // and the loop goes round again. With Z_FINISH only Z_STREAM_END ends the loop, after the
      // gzip trailer is out.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out > 0) {
        return true;
      }
    }
  }
  bool Fail() {
    failed_ = true;
    return false;
  }

  std::unique_ptr<Deflater> state_;
  ByteSink& next_;
  std::string out_;
  // Sticky: once set, Write and Finish return false without touching the coder.
  bool failed_ = false;
};

class ZstdCompressor final : public Compressor {
 public:
  ZstdCompressor(std::unique_ptr<ZstdCoder> state, ByteSink& next)
      : state_(std::move(state)), next_(next), out_(ZSTD_CStreamOutSize(), '\0') {}
  ~ZstdCompressor() override { ZstdPool().Put(std::move(state_)); }

  bool Write(std::string_view bytes) override { return Run(bytes, ZSTD_e_continue); }
  bool Finish() override { return Run({}, ZSTD_e_end); }

 private:
  bool Run(std::string_view bytes, ZSTD_EndDirective mode) {
    if (failed_) return false;
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    for (;;) {
      ZSTD_outBuffer out{out_.data(), out_.size(), 0};
      // For ZSTD_e_end the result is the number of bytes still to be flushed; zero means the frame
      // is complete.
      const std::size_t left = ZSTD_compressStream2(state_->cctx, &out, &in, mode);
      if (ZSTD_isError(left)) return Fail();
      if (out.pos > 0 && !next_.Write(std::string_view(out_.data(), out.pos))) return Fail();
      // In continue mode consuming all input is enough; zstd may keep some output buffered until
      // Finish.
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return true;
    }
  }
  bool Fail() {
    failed_ = true;
    return false;
  }

  std::unique_ptr<ZstdCoder> state_;
  ByteSink& next_;
  std::string out_;
  bool failed_ = false;
};

}  // namespace

// Identity has no compressor; a coder the pool cannot set up also yields nullptr, which the caller
// takes as an uncompressed body.
std::unique_ptr<Compressor> NewCompressor(Encoding encoding, ByteSink& next) {
  switch (encoding) {
    case Encoding::Gzip:
      if (auto s = GzipPool().Get()) return std::make_unique<GzipCompressor>(std::move(s), next);
      return nullptr;
    case Encoding::Zstd:
      if (auto s = ZstdPool().Get()) return std::make_unique<ZstdCompressor>(std::move(s), next);
      return nullptr;
    case Encoding::Identity:
      break;
  }
  return nullptr;
}

}  // namespace tunnelgauge::platform::prom
