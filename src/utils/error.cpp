#include "utils/error.h"

#include <cctype>
#include <cstring>

namespace tunnelgauge::utils {

Error SystemError(std::string_view op, std::string_view path, int errnum) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  std::string reason = strerror_r(errnum, buf, sizeof buf);
  // Messages here read in lower case: "open x: no such file or directory".
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += reason;
  return Error(std::move(text));
}

}  // namespace tunnelgauge::utils
