/*
 * Answers the health check with the JSON object {"status":"ok","message":"<Name> is running
 * normally."} and status 200, building both strings with JsonString. A failed write is only
 * logged, because the status line has already gone out.
 */
#include <fmt/format.h>

#include "logger/logger.h"
#include "server/server.h"

namespace tunnelgauge::server {
namespace {

// A JSON string as the health check writes it: "<", ">" and "&" escaped too, so the body is
// safe to embed in HTML.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

void Server::healthzHandler(platform::http::ResponseWriter& w, const platform::http::Request& r) {
  const std::string message = fmt::format("{} is running normally.", Name);
  // The header must be set before WriteHeader, or it is not part of the reply.
  w.SetHeader("Content-Type", "application/json");
  const std::string body =
      "{\"status\":" + JsonString("ok") + ",\"message\":" + JsonString(message) + "}\n";
  w.WriteHeader(200);
  if (!w.Write(body)) {
    logger::LogWithFields(logger::Level::Error,
                          {{"method", r.method},
                           {"path", r.path},
                           {"error", utils::Error("the client has gone away")}},
                          "Failed to write healthz response to client");
  }
}

}  // namespace tunnelgauge::server
