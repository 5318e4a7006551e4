/*
 * Owns at most one value object in held_ and is null when it owns none. Type queries, copying and
 * code writing all defer to the held object, and an empty holder answers rpc_Null and writes
 * "X=;". Reading code needs an empty holder: it parses one object and gives it this holder's
 * AutoCreate setting if it is a record, function, data set or array. The TRpcAbsValue accessors
 * below build a HolderSlot over this holder and hand it to member_access, which reaches storage
 * only through GetHeld, PutHeld and DetachHeld.
 */
#include "protocol/value/value_holder.h"

#include "protocol/text/rpc_errors.h"
#include "protocol/value/array.h"
#include "protocol/value/code_reader.h"
#include "protocol/value/dataset.h"
#include "protocol/value/member_access.h"
#include "protocol/value/record.h"

namespace vorn {

TRpcValue::~TRpcValue() = default;

void TRpcValue::CopyFrom(const TRpcValueObject& source) {
  // This check comes before the self test, so copying a non-empty holder onto itself throws rather
  // than doing nothing.
  if (held_ != nullptr) throw ERpcInfo(u"Can not merge objects. This Value Object already has data.");
  if (&source == this) return;
  // For a TRpcValue source, copyOf gives a copy of its held object, not a nested holder, so
  // holders never stack.
  held_ = source.copyOf();
}

TRpcValueTypes TRpcValue::GetType() const { return held_ == nullptr ? rpc_Null : held_->GetType(); }

bool TRpcValue::TypeCheck(TRpcValueTypes type) const {
  return held_ == nullptr ? type == rpc_Null : held_->TypeCheck(type);
}

// Like CopyFrom, this refuses to overwrite existing content instead of merging into it.
void TRpcValue::from_Code(std::string_view code, std::int64_t& position) {
  if (held_ != nullptr) throw ERpcInfo(u"Can not merge data. TRpcValue object is already in use.");
  std::unique_ptr<TRpcValueObject> read = ReadValueObject(code, position);
  // A nullptr from the reader is stored as is, which leaves the holder null.
  if (read != nullptr) {
    // The casts depend on shape() matching the class: records, functions and data sets share
    // TRpcAbsRecord, and arrays use TRpcAbsArray. Without this step, parsed containers would not
    // follow this holder's AutoCreate setting.
    switch (read->shape()) {
      case RpcShape::kRecord:
      case RpcShape::kFunction:
      case RpcShape::kDataSet:
        static_cast<TRpcAbsRecord*>(read.get())->SetAutoCreate(AutoCreate());
        break;
      case RpcShape::kArray:
        static_cast<TRpcAbsArray*>(read.get())->SetAutoCreate(AutoCreate());
        break;
      default:
        break;
    }
  }
  held_ = std::move(read);
}

std::unique_ptr<TRpcValueObject> TRpcValue::copyOf() const {
  return held_ == nullptr ? nullptr : held_->copyOf();
}

void TRpcValue::to_Code(TRpcHugeString& out) const {
  // "X=;" is the same null code that WriteShortCode writes and that asCode reports for an empty
  // holder.
  if (held_ == nullptr) {
    out.Append("X=;");
  } else {
    held_->to_Code(out);
  }
}

void TRpcValue::WriteCodeAndRelease(TRpcHugeString& out) {
  // An empty holder has nothing to release and writes the same null code as to_Code.
  if (held_ == nullptr) {
    out.Append("X=;");
  } else {
    held_->WriteCodeAndRelease(out);
  }
}

char* TRpcValue::WriteShortCode(char* at) const {
  // When empty, this writes exactly three chars, so the caller's buffer needs room for them. The
  // returned pointer is one past the last char written.
  if (held_ != nullptr) return held_->WriteShortCode(at);
  *at++ = 'X';
  *at++ = '=';
  *at++ = ';';
  return at;
}

std::unique_ptr<TRpcValue> TRpcValue::FromCode(std::string_view code, std::int64_t& position) {
  // position is saved so any exception from parsing can put it back. For example, if a read starts
  // at 10 and fails after reaching 25, the caller sees 10 again. The half-filled holder is
  // destroyed as the exception unwinds, so nothing partial is returned.
  const std::int64_t start = position;
  auto holder = std::make_unique<TRpcValue>();
  try {
    holder->from_Code(code, position);
  } catch (...) {
    position = start;
    throw;
  }
  return holder;
}

// Accessor one-liners; each names its member with a slot and defers to member_access.

bool TRpcAbsValue::isNull() const {
  HolderSlot s(this);
  return access::IsNull(s);
}
void TRpcAbsValue::SetIsNull(bool value) {
  HolderSlot s(this);
  // false is ignored, so this can empty a holder but never fill one.
  if (value) access::SetNull(s);
}
TRpcValueTypes TRpcAbsValue::GetValueType() const {
  HolderSlot s(this);
  return access::ValueType(s);
}
bool TRpcAbsValue::CheckType(TRpcValueTypes type) const {
  HolderSlot s(this);
  return access::CheckType(s, type);
}
bool TRpcAbsValue::asBoolean() const {
  HolderSlot s(this);
  return access::GetBoolean(s);
}
void TRpcAbsValue::SetAsBoolean(bool value) {
  HolderSlot s(this);
  access::SetBoolean(s, value);
}
std::int32_t TRpcAbsValue::asInteger() const {
  HolderSlot s(this);
  return access::GetInteger(s);
}
void TRpcAbsValue::SetAsInteger(std::int32_t value) {
  HolderSlot s(this);
  access::SetInteger(s, value);
}
std::uint32_t TRpcAbsValue::asCardinal() const {
  HolderSlot s(this);
  return access::GetCardinal(s);
}
void TRpcAbsValue::SetAsCardinal(std::uint32_t value) {
  HolderSlot s(this);
  access::SetCardinal(s, value);
}
std::int64_t TRpcAbsValue::asLargeInt() const {
  HolderSlot s(this);
  return access::GetLargeInt(s);
}
void TRpcAbsValue::SetAsLargeInt(std::int64_t value) {
  HolderSlot s(this);
  access::SetLargeInt(s, value);
}
std::int64_t TRpcAbsValue::asOID() const {
  HolderSlot s(this);
  return access::GetOID(s);
}
void TRpcAbsValue::SetAsOID(std::int64_t value) {
  HolderSlot s(this);
  access::SetOID(s, value);
}
double TRpcAbsValue::asFloat() const {
  HolderSlot s(this);
  return access::GetFloat(s);
}
void TRpcAbsValue::SetAsFloat(double value) {
  HolderSlot s(this);
  access::SetFloat(s, value);
}
RpcCurrency TRpcAbsValue::asCurrency() const {
  HolderSlot s(this);
  return access::GetCurrency(s);
}
void TRpcAbsValue::SetAsCurrency(RpcCurrency value) {
  HolderSlot s(this);
  access::SetCurrency(s, value);
}
RpcDateTime TRpcAbsValue::asDateTime() const {
  HolderSlot s(this);
  return access::GetDateTime(s);
}
void TRpcAbsValue::SetAsDateTime(RpcDateTime value) {
  HolderSlot s(this);
  access::SetDateTime(s, value);
}
std::u16string TRpcAbsValue::asString() const {
  HolderSlot s(this);
  return access::GetStr(s, access::StrKind::kString);
}
void TRpcAbsValue::SetAsString(std::u16string_view value) {
  HolderSlot s(this);
  access::SetStr(s, access::StrKind::kString, value);
}
std::u16string TRpcAbsValue::asText() const {
  HolderSlot s(this);
  return access::GetStr(s, access::StrKind::kText);
}
void TRpcAbsValue::SetAsText(std::u16string_view value) {
  HolderSlot s(this);
  access::SetStr(s, access::StrKind::kText, value);
}
std::u16string TRpcAbsValue::asWideString() const {
  HolderSlot s(this);
  return access::GetStr(s, access::StrKind::kWide);
}
void TRpcAbsValue::SetAsWideString(std::u16string_view value) {
  HolderSlot s(this);
  access::SetStr(s, access::StrKind::kWide, value);
}
std::u16string TRpcAbsValue::asException() const {
  HolderSlot s(this);
  return access::GetException(s);
}
void TRpcAbsValue::SetAsException(std::u16string_view value) {
  HolderSlot s(this);
  access::SetException(s, value);
}
std::u16string TRpcAbsValue::asVarName() const {
  HolderSlot s(this);
  return access::GetVarName(s);
}
void TRpcAbsValue::SetAsVarName(std::u16string_view value) {
  HolderSlot s(this);
  access::SetVarName(s, value);
}
TRpcBytes TRpcAbsValue::asByteArray() const {
  HolderSlot s(this);
  return access::GetByteArray(s);
}
void TRpcAbsValue::SetAsByteArray(const TRpcBytes& value) {
  HolderSlot s(this);
  access::SetByteArray(s, value);
}
TRpcMemoryStream* TRpcAbsValue::asByteStream() {
  HolderSlot s(this);
  return access::GetByteStream(s);
}
void TRpcAbsValue::SetAsByteStream(const TRpcMemoryStream& stream) {
  HolderSlot s(this);
  access::SetByteStream(s, stream);
}
Variant TRpcAbsValue::asValue() const {
  HolderSlot s(this);
  return access::GetVariant(s);
}
void TRpcAbsValue::SetAsValue(const Variant& value) {
  HolderSlot s(this);
  access::SetVariant(s, value);
}
TRpcArray* TRpcAbsValue::asArray() {
  HolderSlot s(this);
  return access::GetArray(s);
}
TRpcRecord* TRpcAbsValue::asRecord() {
  HolderSlot s(this);
  return access::GetRecord(s);
}
TRpcDataSet* TRpcAbsValue::asDataSet() {
  HolderSlot s(this);
  return access::GetDataSet(s);
}
TRpcFunctionInfo* TRpcAbsValue::asFunction() {
  HolderSlot s(this);
  return access::GetFunction(s);
}
void TRpcAbsValue::SetAsArray(const TRpcArray* value) {
  HolderSlot s(this);
  // StoreCopy stores a copy and leaves the caller's container alone, unlike SetAsObject, which
  // takes ownership.
  access::StoreCopy(s, value);
}
void TRpcAbsValue::SetAsRecord(const TRpcRecord* value) {
  HolderSlot s(this);
  access::StoreCopy(s, value);
}
void TRpcAbsValue::SetAsDataSet(const TRpcDataSet* value) {
  HolderSlot s(this);
  access::StoreCopy(s, value);
}
void TRpcAbsValue::SetAsFunction(const TRpcFunctionInfo* value) {
  HolderSlot s(this);
  access::StoreCopy(s, value);
}
TRpcValueObject* TRpcAbsValue::asObject() const {
  // This is the only reader that bypasses member_access and returns the slot's pointer unchanged,
  // so it has no conversion and no type check.
  HolderSlot s(this);
  return s.Get();
}
std::unique_ptr<TRpcValueObject> TRpcAbsValue::SetAsObject(std::unique_ptr<TRpcValueObject> object) {
  HolderSlot s(this);
  // Whatever StoreTake returns goes straight back to the caller, who then owns it. Per the
  // declaration, that is the detached object when object is nullptr.
  return access::StoreTake(s, std::move(object));
}
std::string TRpcAbsValue::asCode() const {
  HolderSlot s(this);
  return access::GetCode(s);
}
TRpcBytes TRpcAbsValue::asCodeEx() const {
  HolderSlot s(this);
  return access::GetCodeEx(s);
}
void TRpcAbsValue::SetAsCode(std::string_view code) {
  HolderSlot s(this);
  access::SetCode(s, code);
}
void TRpcAbsValue::SetAsCodeEx(std::span<const std::uint8_t> code) {
  HolderSlot s(this);
  // The bytes are reinterpreted as chars with the same length, so SetAsCodeEx and SetAsCode parse
  // exactly the same input.
  access::SetCode(s, std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
}
TRpcArray* TRpcAbsValue::NewArray() {
  HolderSlot s(this);
  // The new array is stored in take mode and returned borrowed. It stays valid only while this
  // holder keeps it.
  return access::NewArray(s);
}
TRpcRecord* TRpcAbsValue::NewRecord() {
  HolderSlot s(this);
  return access::NewRecord(s);
}
TRpcDataSet* TRpcAbsValue::NewDataSet() {
  HolderSlot s(this);
  return access::NewDataSet(s);
}
TRpcFunctionInfo* TRpcAbsValue::NewFunction(std::u16string_view function_name) {
  HolderSlot s(this);
  return access::NewFunction(s, function_name);
}
TRpcMemoryStream* TRpcAbsValue::NewByteStream() {
  HolderSlot s(this);
  return access::NewByteStream(s);
}

}  // namespace vorn
