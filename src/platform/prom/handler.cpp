/*
 * Serves a metrics scrape: gathers the registry, answers 500 with the error text when any
 * collector failed, and otherwise picks the format from Accept and the compression from every
 * Accept-Encoding line. The encoded families then stream through an optional compressor into the
 * response body.
 */
#include "platform/prom/handler.h"

#include "platform/prom/compress.h"
#include "platform/prom/encode.h"
#include "platform/prom/negotiate.h"

namespace tunnelgauge::platform::prom {
namespace {

// The response body as the last stage of the chain.
class ResponseSink final : public ByteSink {
 public:
  explicit ResponseSink(http::ResponseWriter& w) : w_(w) {}
  bool Write(std::string_view bytes) override {
    // Empty writes neither count as body nor reach the writer.
    if (bytes.empty()) return true;
    wrote_ = true;
    return w_.Write(bytes);
  }
  bool Wrote() const { return wrote_; }

 private:
  http::ResponseWriter& w_;
  bool wrote_ = false;
};

// Every line whose name matches by http::EqualFold, in header order.
std::vector<std::string_view> HeaderValues(const http::Request& r, std::string_view name) {
  std::vector<std::string_view> values;
  for (const auto& h : r.headers) {
    if (http::EqualFold(h.name, name)) values.push_back(h.value);
  }
  return values;
}

class ExpositionHandler final : public http::Handler {
 public:
  explicit ExpositionHandler(std::shared_ptr<Registry> registry) : registry_(std::move(registry)) {}

  void ServeHTTP(http::ResponseWriter& w, const http::Request& r) override {
    const GatherResult gathered = registry_->Gather();
    if (!gathered.errors.empty()) {
      http::PlainTextError(
          w, "An error has occurred while serving metrics:\n\n" + gathered.ErrorText(), 500);
      return;
    }
    const FormatChoice format = NegotiateFormat(r.GetHeader("Accept"));
    w.SetHeader("Content-Type", format.contentType);

    ResponseSink body(w);
    const Encoding encoding = NegotiateEncoding(HeaderValues(r, "Accept-Encoding"));
    // A coder that cannot be set up leaves the body uncompressed.
    std::unique_ptr<Compressor> compressor = NewCompressor(encoding, body);
    if (compressor != nullptr) w.SetHeader("Content-Encoding", EncodingName(encoding));

    // Encoders write to the compressor when there is one, else straight to the body.
    ByteSink& sink = compressor != nullptr ? static_cast<ByteSink&>(*compressor) : body;
    // A failed write means the client has gone: the response just ends there.
    if (!Encode(format.format, gathered.families, sink)) return;
    // Finish writes the stream's end; the compressor's destructor then returns its coder to the
    // pool.
    if (compressor != nullptr && !compressor->Finish()) return;
    // When no byte reached the body, status 200 is written explicitly.
    if (!body.Wrote()) w.WriteHeader(200);
  }

 private:
  std::shared_ptr<Registry> registry_;
};

}  // namespace

std::shared_ptr<http::Handler> HandlerFor(std::shared_ptr<Registry> registry) {
  return std::make_shared<ExpositionHandler>(std::move(registry));
}

}  // namespace tunnelgauge::platform::prom
