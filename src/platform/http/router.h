#pragma once
// The path router: exact patterns, subtree patterns ending in "/" ("/" catches everything else),
// a permanent redirect to the clean form of a path, and the plain-text 404.

#include <map>
#include <memory>
#include <string>

#include "platform/http/handler.h"
#include "utils/error.h"

namespace tunnelgauge::platform::http {

class Router final : public Handler {
 public:
  // Refuses an empty pattern, one without a leading "/", and one already registered.
  utils::Status Handle(const std::string& pattern, std::shared_ptr<Handler> handler);
  utils::Status HandleFunc(const std::string& pattern, HandlerFunc fn);

  void ServeHTTP(ResponseWriter& w, const Request& r) override;

 private:
  std::shared_ptr<Handler> match(const std::string& path) const;
  std::map<std::string, std::shared_ptr<Handler>> routes_;
};

// The clean form of a URL path: no empty, "." or ".." segments, a leading "/", a trailing "/"
// kept when the path had one.
std::string CleanPath(std::string_view path);

}  // namespace tunnelgauge::platform::http
