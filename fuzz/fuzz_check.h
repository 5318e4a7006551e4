#ifndef VORN_FUZZ_FUZZ_CHECK_H_
#define VORN_FUZZ_FUZZ_CHECK_H_

// Round-trip check shared by the value fuzz targets.

#include <memory>
#include <string>

#include "fuzz/fuzz_fail.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/value/rpc_info.h"

namespace vorn::fuzz {

// Names have no length prefix in the code: a record or dataset field name
// ends at ":" and a function name at ";". The reader's UTF-8 decoding can
// still produce those characters (a lead byte 0x80 with 0xBA gives ":"), and
// such a name cannot be written back readably; the round trip is only owed
// for values whose names the format can carry.
inline bool HasUnwritableName(const TRpcValueObject& value) {
  if (const auto* holder = dynamic_cast<const TRpcAbsValue*>(&value)) {
    const TRpcValueObject* held = holder->asObject();
    return held != nullptr && held != &value && HasUnwritableName(*held);
  }
  if (const auto* function = dynamic_cast<const TRpcFunctionInfo*>(&value)) {
    if (function->FunctionName().find(u';') != std::u16string::npos) return true;
  }
  if (const auto* dataset = dynamic_cast<const TRpcDataSet*>(&value)) {
    for (int i = 0; i < dataset->FieldCount(); ++i) {
      if (dataset->FieldName(i).find(u':') != std::u16string::npos) return true;
    }
    for (const auto& row : dataset->Storage().rows) {
      if (row != nullptr && HasUnwritableName(*row)) return true;
    }
    return false;
  }
  if (const auto* record = dynamic_cast<const TRpcAbsRecord*>(&value)) {
    for (int i = 0; i < record->FieldCount(); ++i) {
      if (record->FieldName(i).find(u':') != std::u16string::npos) return true;
      const TRpcValueObject* member = record->asObject(record->FieldName(i));
      if (member != nullptr && HasUnwritableName(*member)) return true;
    }
    return false;
  }
  if (const auto* array = dynamic_cast<const TRpcAbsArray*>(&value)) {
    for (int i = 0; i < array->Count(); ++i) {
      const TRpcValueObject* member = array->asObject(i);
      if (member != nullptr && HasUnwritableName(*member)) return true;
    }
  }
  return false;
}

// Code written by us must read back, and reading it back must write the very
// same code: the writer's text forms are fixed points of the readers.
inline void CheckRoundTrip(const TRpcValueObject& value) {
  if (HasUnwritableName(value)) return;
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
