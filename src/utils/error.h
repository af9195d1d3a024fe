#pragma once
// Errors are values: a text and an optional wrapped cause (the "%w" of a message).

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tunnelgauge::utils {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}
  // `text` is the whole message, already formatted around the cause's text.
  Error(std::string text, Error cause)
      : text_(std::move(text)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& Text() const { return text_; }
  // The wrapped error, or nullptr.
  const Error* Cause() const { return cause_.get(); }
  // True when this error or one it wraps has exactly the given text.
  bool Is(std::string_view text) const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (e->text_ == text) return true;
    }
    return false;
  }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// Wraps `cause` into a new error whose text is `prefix` followed by the cause's text.
inline Error Wrap(std::string_view prefix, Error cause) {
  std::string text(prefix);
  text += cause.Text();
  return Error(std::move(text), std::move(cause));
}

// The error of a system call: "<op> <path>: <reason from errno>".
Error SystemError(std::string_view op, std::string_view path, int errnum);

}  // namespace tunnelgauge::utils
