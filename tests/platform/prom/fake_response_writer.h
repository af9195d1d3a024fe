/*
 * Stands in for an HTTP response, recording the status, headers and body a handler sends. The
 * first Write sets status 200 if none was set. Once a status is set, header changes are ignored,
 * and Write can be made to fail after a chosen number of successes.
 */
#pragma once
// A ResponseWriter that records what a handler sends.

#include <map>
#include <string>

#include "platform/http/handler.h"

namespace tunnelgauge::platform::prom::testing {

class FakeResponseWriter final : public http::ResponseWriter {
 public:
  // `writesBeforeGone`: Write calls that succeed before the client "goes away"; -1 for all.
  explicit FakeResponseWriter(int writesBeforeGone = -1) : left_(writesBeforeGone) {}

  void SetHeader(std::string_view name, std::string_view value) override {
    // Header edits count only before a status is set, as headers go out with it.
    if (status == 0) headers[std::string(name)] = value;
  }
  void DeleteHeader(std::string_view name) override {
    if (status == 0) headers.erase(std::string(name));
  }
  void WriteHeader(int code) override {
    if (status == 0) status = code;
  }
  bool Write(std::string_view bytes) override {
    WriteHeader(200);
    ++writes;
    // Once the budget reaches zero, every later Write fails and appends nothing, though it is
    // still counted. A negative budget never counts down, so every write succeeds.
    if (left_ == 0) return false;
    if (left_ > 0) --left_;
    body.append(bytes);
    return true;
  }

  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }

  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
  int writes = 0;

 private:
  int left_;
};

}  // namespace tunnelgauge::platform::prom::testing
