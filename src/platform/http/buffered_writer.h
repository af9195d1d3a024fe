#pragma once
// A ResponseWriter that keeps the status, headers and body in memory until the handler returns,
// to be sent in one go. The body is kept as the chunks it was written in, so a large body is
// never copied into one growing buffer.

#include <string>
#include <vector>

#include "platform/http/handler.h"

namespace tunnelgauge::platform::http {

class BufferedWriter : public ResponseWriter {
 public:
  void SetHeader(std::string_view name, std::string_view value) override;
  void DeleteHeader(std::string_view name) override;
  void WriteHeader(int status) override;
  bool Write(std::string_view bytes) override;

  // 200 when the handler wrote nothing at all.
  int Status() const { return status_ == 0 ? 200 : status_; }
  const std::vector<Header>& Headers() const { return headers_; }
  std::size_t BodySize() const { return size_; }
  std::vector<std::string> TakeChunks() { return std::move(chunks_); }
  // The whole body as one text (a copy).
  std::string Body() const;
  std::string TakeBody();

 protected:
  int status_ = 0;
  std::vector<Header> headers_;
  std::vector<std::string> chunks_;
  std::size_t size_ = 0;
};

}  // namespace tunnelgauge::platform::http
