#ifndef VORN_PROTOCOL_VALUE_VALUE_TEST_UTIL_H_
#define VORN_PROTOCOL_VALUE_VALUE_TEST_UTIL_H_

// Helpers for the value model's tests.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "protocol/text/rpc_errors.h"

namespace vorn::testing {

// Runs `f` and returns "<class>: <message>" of the RpcError it throws, or
// "no error".
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RpcError& e) {
    return std::string(e.ClassName()) + ": " + e.what();
  }
  return "no error";
}

inline std::string Utf8(std::u16string_view s) { return Utf8FromUtf16(s); }

}  // namespace vorn::testing

#endif  // VORN_PROTOCOL_VALUE_VALUE_TEST_UTIL_H_
