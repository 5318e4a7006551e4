#ifndef VORN_PROTOCOL_TEXT_RPC_ERRORS_H_
#define VORN_PROTOCOL_TEXT_RPC_ERRORS_H_

#include <exception>
#include <string>
#include <string_view>

namespace vorn {

// Base of every failure this system raises on purpose. The message is
// Unicode text (UTF-16), because it travels to clients as an exception value;
// what() gives the same text in UTF-8 for logs and tests. `ClassName()` is the
// name clients see where a message is prefixed with the failing class
// ("fld#0 EConvertError: ...").
class RpcError : public std::exception {
 public:
  explicit RpcError(std::u16string message);
  explicit RpcError(std::string_view utf8_message);

  [[nodiscard]] const std::u16string& message() const noexcept { return message_; }
  [[nodiscard]] virtual const char* ClassName() const noexcept { return "Exception"; }
  [[nodiscard]] const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::u16string message_;
  std::string utf8_;
};

// Misuse of the value model and malformed code.
class ERpcInfo : public RpcError {
 public:
  using RpcError::RpcError;
  [[nodiscard]] const char* ClassName() const noexcept override { return "ERpcInfo"; }
};

// A value that cannot be read in the type asked for, or text that does not parse.
class EConvertError : public RpcError {
 public:
  using RpcError::RpcError;
  [[nodiscard]] const char* ClassName() const noexcept override { return "EConvertError"; }
};

// Copying a database result into a dataset failed.
class ERpcDB : public RpcError {
 public:
  using RpcError::RpcError;
  [[nodiscard]] const char* ClassName() const noexcept override { return "ERpcDB"; }
};

// Standard (strict) conversions between UTF-8 and UTF-16 for messages and
// other internal text. The wire form of texts is in text_forms.h.
[[nodiscard]] std::u16string Utf16FromUtf8(std::string_view utf8);
[[nodiscard]] std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace vorn

#endif  // VORN_PROTOCOL_TEXT_RPC_ERRORS_H_
