/*
 * Stands in for a live connection. The first status code wins, headers freeze once a status is
 * set, and body writes accumulate, with Write implying 200 when no status was given. MakeRequest
 * builds a platform request from a path, a method and an optional query.
 */
#pragma once
// An in-memory ResponseWriter that records what a handler wrote.

#include <map>
#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace tunnelgauge::server::testutil {

class ResponseRecorder final : public platform::http::ResponseWriter {
 public:
  void SetHeader(std::string_view name, std::string_view value) override {
    // Headers set after a status is recorded are dropped, as they would be after a response has
    // started.
    if (status == 0) headers[std::string(name)] = value;
  }
  void DeleteHeader(std::string_view name) override { headers.erase(std::string(name)); }
  void WriteHeader(int code) override {
    if (status == 0) status = code;
  }
  bool Write(std::string_view bytes) override {
    // If a status was already set, this 200 is ignored, so WriteHeader(404) followed by Write
    // keeps 404.
    WriteHeader(200);
    body += bytes;
    return true;
  }

  int status = 0;  // 0 while nothing was written
  // Reading with operator[] inserts an empty value for a missing header, so tests see an absent
  // header as "".
  std::map<std::string, std::string, std::less<>> headers;
  std::string body;
};

inline platform::http::Request MakeRequest(std::string path, std::string method = "GET",
                                           std::string query = "") {
  platform::http::Request r;
  r.method = std::move(method);
  r.path = path;
  r.rawQuery = query;
  // For example, path "/" with query "page=2" gives target "/?page=2". An empty query leaves the
  // target as the bare path.
  r.target = query.empty() ? path : path + "?" + query;
  return r;
}

}  // namespace tunnelgauge::server::testutil
