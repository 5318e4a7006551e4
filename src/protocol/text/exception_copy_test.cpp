/*
 * Tests that CopyOfCurrentException, called in a catch block, gives a function that throws the
 * same family and message for each kind of exception, and that throws again on each call.
 */
#include "protocol/text/exception_copy.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/text/rpc_errors.h"

namespace vorn {
namespace {

// What a copy says it is, read the way the server module reads a call's error.
std::string Describe(const std::function<void()>& copy) {
  // Describe turns whatever a copy throws into a label that can be compared as text.
  try {
    copy();
  } catch (const RpcError& e) {
    return "RpcError: " + Utf8FromUtf16(e.message());
  } catch (const std::bad_alloc&) {
    return "bad_alloc";
  } catch (const std::logic_error& e) {
    return std::string("logic_error: ") + e.what();
  } catch (const std::runtime_error& e) {
    return std::string("runtime_error: ") + e.what();
  } catch (...) {
    return "other";
  }
  return "nothing thrown";
}

TEST(CopyOfCurrentExceptionTest, ThrowsTheSameFamilyWithTheSameMessage) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::string expected;
  };
  // out_of_range comes back as logic_error, and a thrown int as runtime_error with a fixed
  // message. The non-ASCII message checks that UTF-16 text survives the copy.
  const std::vector<Case> cases = {
      {"our error", [] { throw RpcError(u"Lỗi: hết giá trị"); }, "RpcError: Lỗi: hết giá trị"},
      {"a subclass of ours", [] { throw EConvertError(u"'x' is not a valid integer value"); },
       "RpcError: 'x' is not a valid integer value"},
      {"out of memory", [] { throw std::bad_alloc(); }, "bad_alloc"},
      {"logic error", [] { throw std::out_of_range("index 3"); }, "logic_error: index 3"},
      {"other standard", [] { throw std::runtime_error("disk"); }, "runtime_error: disk"},
      {"not standard", [] { throw 42; }, "runtime_error: unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::function<void()> copy;
    try {
      c.thrower();
    } catch (...) {
      copy = CopyOfCurrentException();
    }
    // ASSERT stops the case here, because calling an empty std::function would throw
    // std::bad_function_call inside Describe.
    ASSERT_TRUE(copy);
    EXPECT_EQ(Describe(copy), c.expected);
    EXPECT_EQ(Describe(copy), c.expected) << "a copy throws afresh each time";
  }
}

}  // namespace
}  // namespace vorn
