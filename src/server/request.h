#pragma once
// The request middleware model: a per-request record, the steps that receive it, and Fail.

#include <functional>
#include <optional>
#include <vector>

#include "platform/http/handler.h"
#include "utils/error.h"

namespace tunnelgauge::server {

struct Request;
using HandlerFunc = std::function<void(Request&)>;

struct Request {
  const platform::http::Request* Request = nullptr;
  platform::http::ResponseWriter* ResponseWriter = nullptr;
  std::optional<utils::Error> Error;
  std::vector<HandlerFunc> handlers;

  // Writes the refusal: "Content-Type" "text/html", the status, the text of Error as the body.
  void Fail(int status);
};

}  // namespace tunnelgauge::server
