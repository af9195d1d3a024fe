#include "platform/http/buffered_writer.h"

#include <strings.h>

#include <algorithm>

namespace tunnelgauge::platform::http {
namespace {
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

void BufferedWriter::DeleteHeader(std::string_view name) {
  if (status_ != 0) return;
  std::erase_if(headers_, [&](const Header& h) { return EqualFold(h.name, name); });
}

void BufferedWriter::SetHeader(std::string_view name, std::string_view value) {
  if (status_ != 0) return;
  DeleteHeader(name);
  headers_.push_back({std::string(name), std::string(value)});
}

void BufferedWriter::WriteHeader(int status) {
  if (status_ == 0) status_ = status;
}

bool BufferedWriter::Write(std::string_view bytes) {
  WriteHeader(200);
  body_.append(bytes);
  return true;
}

}  // namespace tunnelgauge::platform::http
