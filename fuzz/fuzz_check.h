#ifndef VORN_FUZZ_FUZZ_CHECK_H_
#define VORN_FUZZ_FUZZ_CHECK_H_

// Round-trip check shared by the value fuzz targets.

#include <memory>
#include <string>

#include "fuzz/fuzz_fail.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/value/rpc_info.h"

namespace vorn::fuzz {

// Code written by us must read back, and reading it back must write the very
// same code: the writer's text forms are fixed points of the readers.
inline void CheckRoundTrip(const TRpcValueObject& value) {
  const std::string code = value.toCode();
  std::unique_ptr<TRpcValueObject> again;
  try {
    again = ReadWholeValue(code);
  } catch (const RpcError& e) {
    Fail("our own code does not read back", code, e.what());
  }
  const std::string code2 = again ? again->toCode() : std::string("X=;");
  if (code2 != code) Fail("code changed on a round trip", code, code2);
}

}  // namespace vorn::fuzz

#endif  // VORN_FUZZ_FUZZ_CHECK_H_
