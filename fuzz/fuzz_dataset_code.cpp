// Reads a dataset alone from arbitrary bytes, both over the whole text and at
// a position, and checks the round trip of what it read.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn;
  const std::string_view code(reinterpret_cast<const char*>(data), size);
  std::int64_t position = 0;
  std::unique_ptr<TRpcDataSet> ds;
  try {
    ds = TRpcDataSet::FromCode(code, position);
  } catch (const RpcError&) {
    if (position != 0) fuzz::Fail("position not put back after a failure", code, "");
  }
  if (ds != nullptr) {
    fuzz::CheckRoundTrip(*ds);
    // Walk the rows through the by-name accessors, as a client's reader does.
    for (ds->First(); !ds->Eof(); ds->Next()) {
      for (int f = 0; f < ds->FieldCount(); ++f) {
        try {
          (void)ds->asText(ds->FieldName(f));
        } catch (const EConvertError&) {
        }
      }
    }
  }
  bool whole_ok = false;
  try {
    whole_ok = TRpcDataSet::FromCode(code) != nullptr;
  } catch (const RpcError&) {
  }
  if (whole_ok && position != static_cast<std::int64_t>(code.size())) {
    fuzz::Fail("whole-text read accepted bytes left over", code, "");
  }
  return 0;
}
