#pragma once
// The service's icon and its route handler.

#include <memory>
#include <string>

#include "platform/http/handler.h"

namespace tunnelgauge::server {

// The icon file: one 32x32 image, 32 bits per pixel, with its one-bit mask (4286 bytes).
const std::string& IconBytes();

// The route handler of "/favicon.ico": serves `body` as "image/x-icon" for every method.
class favicon final : public platform::http::Handler {
 public:
  explicit favicon(std::string body) : body(std::move(body)) {}
  void ServeHTTP(platform::http::ResponseWriter& w, const platform::http::Request& r) override;

 private:
  const std::string body;
};

// A favicon handler holding the service's icon.
std::shared_ptr<favicon> NewFavicon();

}  // namespace tunnelgauge::server
