#pragma once
// The HTTP/1.1 server: asynchronous connections on a small thread pool, handlers run on a worker
// pool, graceful shutdown under a deadline.

#include <chrono>
#include <memory>
#include <string>

#include "platform/http/handler.h"
#include "utils/error.h"

namespace tunnelgauge::platform::http {

// The text of the outcome of ListenAndServe after Shutdown.
inline constexpr std::string_view kServerClosed = "http: Server closed";

class Server {
 public:
  Server(std::string address, std::shared_ptr<Handler> handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& Address() const;

  // Listens on the address and serves until Shutdown. Returns the error kServerClosed after a
  // graceful shutdown, or the listen error.
  utils::Status ListenAndServe();

  // Stops accepting, closes idle connections and waits for active requests until `deadline`.
  // Returns an error when requests were still active at the deadline.
  utils::Status Shutdown(std::chrono::steady_clock::time_point deadline);

  struct Impl;  // opaque; public so the connection code can refer to it

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tunnelgauge::platform::http
