// Decodes one value and walks it as a change record, the way the change
// function does: every action with its old and new rows, every field read.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"

namespace {

void ReadRow(vorn::TRpcDataRow* row) {
  if (row == nullptr) return;
  for (int f = 0; f < row->FieldCount(); ++f) {
    const std::u16string& name = row->FieldName(f);
    try {
      (void)row->asCode(name);
      (void)row->asText(name);
      (void)row->isNull(name);
    } catch (const vorn::EConvertError&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn;
  const std::string_view code(reinterpret_cast<const char*>(data), size);
  std::int64_t position = 0;
  std::unique_ptr<TRpcValue> value;
  try {
    value = TRpcValue::FromCode(code, position);
  } catch (const RpcError&) {
    return 0;
  }
  const std::string before = value->toCode();
  try {
    TRpcDataSetChanges changes(value.get());
    for (changes.First(); !changes.Eof(); changes.Next()) {
      try {
        (void)changes.Action();
      } catch (const EConvertError&) {
        continue;
      }
      ReadRow(changes.OldRow());
      ReadRow(changes.NewRow());
    }
  } catch (const RpcError&) {
    // Not a change record, or an action that does not read as a number.
  }
  // Walking must leave the record itself as it was.
  const std::string after = value->toCode();
  if (after != before) fuzz::Fail("walking changed the change record", before, after);
  return 0;
}
