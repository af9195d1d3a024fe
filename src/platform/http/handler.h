#pragma once
// What route handlers see of HTTP: a parsed request, a response writer and the handler shapes.
// Independent of the server implementation, so handlers can be tested without a socket.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunnelgauge::platform::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;    // as received, e.g. "GET"
  std::string target;    // the request target as received, e.g. "/metrics?x=1"
  std::string path;      // the target's path, percent-decoding not applied
  std::string rawQuery;  // the text after "?", without it
  std::vector<Header> headers;

  // All values of the header `name` (matched case-insensitively) joined by ", "; empty when the
  // header is absent.
  std::string GetHeader(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // Sets a response header, replacing earlier values of that name. Ignored once the status has
  // been written.
  virtual void SetHeader(std::string_view name, std::string_view value) = 0;
  virtual void DeleteHeader(std::string_view name) = 0;
  // Writes the status; the first call wins.
  virtual void WriteHeader(int status) = 0;
  // Writes body bytes, writing status 200 first when no status was written. Returns false when
  // the client has gone away; later writes then fail too.
  virtual bool Write(std::string_view bytes) = 0;
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual void ServeHTTP(ResponseWriter& w, const Request& r) = 0;
};

using HandlerFunc = std::function<void(ResponseWriter&, const Request&)>;

// Header names compare case-insensitively (ASCII).
bool EqualFold(std::string_view a, std::string_view b);

// Wraps a function as a Handler.
std::shared_ptr<Handler> MakeHandler(HandlerFunc fn);

// The plain-text error reply: "Content-Type" "text/plain; charset=utf-8",
// "X-Content-Type-Options" "nosniff", the status, then the message and a newline.
void PlainTextError(ResponseWriter& w, std::string_view message, int status);

}  // namespace tunnelgauge::platform::http
