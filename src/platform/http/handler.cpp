/*
 * Provides the handler helpers. Requests look up headers case-insensitively through EqualFold,
 * plain functions are wrapped as Handler objects, and PlainTextError writes a text error reply
 * through any ResponseWriter.
 */
#include "platform/http/handler.h"

#include <strings.h>

namespace tunnelgauge::platform::http {
namespace {

class FuncHandler final : public Handler {
 public:
  explicit FuncHandler(HandlerFunc fn) : fn_(std::move(fn)) {}
  void ServeHTTP(ResponseWriter& w, const Request& r) override { fn_(w, r); }

 private:
  HandlerFunc fn_;
};

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  // The sizes are compared first, so strncasecmp reads only bytes that both views hold.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Request::GetHeader(std::string_view name) const {
  std::string out;
  bool first = true;
  for (const auto& h : headers) {
    if (!EqualFold(h.name, name)) continue;
    // Two "Accept" headers "a" and "b" give "a, b".
    if (!first) out += ", ";
    out += h.value;
    first = false;
  }
  return out;
}

bool Request::HasHeader(std::string_view name) const {
  for (const auto& h : headers) {
    if (EqualFold(h.name, name)) return true;
  }
  return false;
}

std::shared_ptr<Handler> MakeHandler(HandlerFunc fn) {
  return std::make_shared<FuncHandler>(std::move(fn));
}

void PlainTextError(ResponseWriter& w, std::string_view message, int status) {
  // These header calls and the status take effect only if nothing was written before. With a
  // writer that keeps the first status, an earlier status wins.
  w.DeleteHeader("Content-Length");
  w.SetHeader("Content-Type", "text/plain; charset=utf-8");
  w.SetHeader("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string body(message);
  body += '\n';
  w.Write(body);
}

}  // namespace tunnelgauge::platform::http
