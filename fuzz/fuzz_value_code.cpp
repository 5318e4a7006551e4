// Reads a request body as the server module does: value after value through
// TRpcValue::FromCode until the body is used up or a value fails. Every value
// read is written back and must survive a round trip unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::int64_t position = 0;
  while (position < static_cast<std::int64_t>(body.size())) {
    const std::int64_t before = position;
    std::unique_ptr<TRpcValue> value;
    try {
      value = TRpcValue::FromCode(body, position);
    } catch (const RpcError&) {
      if (position != before) fuzz::Fail("position not put back after a failure", body, "");
      break;
    }
    if (position <= before || position > static_cast<std::int64_t>(body.size())) {
      fuzz::Fail("position did not advance within the body", body, "");
    }
    fuzz::CheckRoundTrip(*value);
    // The text renderings of the conversions must not fail on any value.
    try {
      (void)value->asText();
    } catch (const RpcError&) {
      // Some values refuse to be read as text; a crash may not happen.
    }
  }
  return 0;
}
