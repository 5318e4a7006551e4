/*
 * TRpcArray holds a vector of owned value objects indexed from 0, where a null entry is an unset
 * slot. It copies item by item, writes itself as an "AR" element with a count followed by each
 * member, and reads that form back. CopyFrom and from_Code both refuse an array that already has
 * items, and each clears the array on failure, so a failed load leaves it empty. The TRpcAbsArray
 * accessors each wrap (this, index) in an ArraySlot and pass it to a matching function of the
 * access namespace, which does the typing and conversion. The array itself keeps only the index
 * rules in GetItem, CheckWritable, PutItem and DetachItem.
 */
#include "protocol/value/array.h"

#include <algorithm>
#include <charconv>

#include "protocol/text/rpc_errors.h"
#include "protocol/value/code_gatherer.h"
#include "protocol/value/code_internal.h"
#include "protocol/value/code_reader.h"
#include "protocol/value/dataset.h"
#include "protocol/value/member_access.h"
#include "protocol/value/record.h"
#include "protocol/value/value_holder.h"

namespace vorn {

using code_internal::ThrowInfo;

TRpcArray::~TRpcArray() = default;

void TRpcArray::Clear() { items_.clear(); }

// A negative or past-the-end index reads as nullptr, the same as an unset slot, so a caller cannot
// tell the two apart from the result.
TRpcValueObject* TRpcArray::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

// Only negative indices are refused. Any index at or beyond Count() is accepted, because PutItem
// grows the vector.
void TRpcArray::CheckWritable(int index) const {
  if (index < 0) ThrowInfo("TRpcArray.SetObject: index lower than 0 (zero) not allowed.");
}

// The index must not be negative, as CheckWritable demands. Growing fills the gap with null
// entries, e.g. an empty array given index 3 ends with size 4 and slots 0 to 2 null.
void TRpcArray::PutItem(int index, std::unique_ptr<TRpcValueObject> object) {
  const auto i = static_cast<std::size_t>(index);
  if (i >= items_.size()) items_.resize(i + 1);
  items_[i] = std::move(object);
}

// Detaching the last slot shrinks the vector by exactly one, and any null entries before it stay.
// E.g. with size 3 and slot 1 null, detaching 2 leaves size 2 ending in null. Detaching an earlier
// slot leaves a null in its place.
std::unique_ptr<TRpcValueObject> TRpcArray::DetachItem(int index) {
  const auto i = static_cast<std::size_t>(index);
  if (index < 0 || i >= items_.size()) return nullptr;  // beyond the end: nothing changes
  std::unique_ptr<TRpcValueObject> old = std::move(items_[i]);
  if (i + 1 == items_.size()) items_.pop_back();
  return old;
}

void TRpcArray::CopyFrom(const TRpcValueObject& source) {
  // The emptiness test runs before the self test, so copying a non-empty array onto itself throws,
  // while an empty one returns with nothing done.
  if (!items_.empty()) ThrowInfo("Can not merge Arrays. Data already assigned to this Array.");
  if (&source == this) return;
  if (source.shape() != RpcShape::kArray) {
    std::u16string m = u"Can not copy ";
    m += code_internal::Ascii(source.ClassName());
    m += u" into TRpcArray.";
    throw ERpcInfo(std::move(m));
  }
  // The shape test above is what makes this downcast valid.
  const auto& from = static_cast<const TRpcArray&>(source);
  try {
    items_.reserve(from.items_.size());
    // Null entries stay null, so positions match the source. Each other item is copied through its
    // own copyOf.
    for (const auto& item : from.items_) items_.push_back(item == nullptr ? nullptr : item->copyOf());
  } catch (...) {
    items_.clear();
    throw;
  }
}

// The copy is fresh and empty, so CopyFrom's merge check passes. AutoCreate is set first, so the
// copy carries the same setting as the source.
std::unique_ptr<TRpcValueObject> TRpcArray::copyOf() const {
  auto copy = std::make_unique<TRpcArray>();
  copy->SetAutoCreate(AutoCreate());
  copy->CopyFrom(*this);
  return copy;
}

void TRpcArray::to_Code(TRpcHugeString& out) const {
  // GatherCode collects the whole tree into the gatherer, and Flush is called only after that.
  code_internal::CodeGatherer gather(out);
  GatherCode(gather);
  gather.Flush();
}

void TRpcArray::GatherCode(code_internal::CodeGatherer& gather) const {
  // The header carries the item count, and then one value follows per slot, including null slots
  // as nullptr, so the reader can rely on the count.
  gather.Header("AR", items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    try {
      gather.Value(items_[i].get());
    } catch (const RpcError& e) {
      // An error from a member is passed to RethrowLocated with "idx#", its zero-based index and
      // ": ", giving the location of the failing item.
      code_internal::RethrowLocated(e, "idx#", static_cast<std::int64_t>(i), ": ");
    }
  }
}

void TRpcArray::from_Code(std::string_view code, std::int64_t& position) {
  if (!items_.empty()) ThrowInfo("Can not merge Arrays. TRpcArray is already in use.");
  // The element must be an "AR" element, and its content is expected to hold the member count.
  std::string_view content = ReadPlainElement(code, position, "AR");
  std::int64_t count = 0;
  if (!code_internal::ParseCount(content, &count)) ThrowInfo("TRpcArray.from_Code: Field Count missing.");
  // Never trust the count for memory: a member takes at least 3 bytes.
  const std::size_t left = code.size() - static_cast<std::size_t>(position);
  // The reservation is capped by the bytes left, e.g. a count of 1,000,000,000 with 30 bytes left
  // reserves only 10. A negative count turns huge when cast, so the minimum picks left/3, and the
  // loop below then runs zero times.
  items_.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), left / 3));
  try {
    // Each ReadValueObject moves `position` past one member. Code that ends before `count` members
    // throws here, and the catch then empties the array.
    for (std::int64_t i = 0; i < count; ++i) items_.push_back(ReadValueObject(code, position));
  } catch (...) {
    items_.clear();
    throw;
  }
}

// ---- TRpcAbsArray accessors -----------------------------------------------

// Accessor one-liners; each names its member with a slot and defers to member_access.

bool TRpcAbsArray::isNull(int index) const {
  ArraySlot s(this, index);
  return access::IsNull(s);
}
// Passing false does nothing, so this call can make a slot null but cannot undo a null.
void TRpcAbsArray::SetIsNull(int index, bool value) {
  ArraySlot s(this, index);
  if (value) access::SetNull(s);
}
TRpcValueTypes TRpcAbsArray::GetValueType(int index) const {
  ArraySlot s(this, index);
  return access::ValueType(s);
}
bool TRpcAbsArray::CheckType(int index, TRpcValueTypes type) const {
  ArraySlot s(this, index);
  return access::CheckType(s, type);
}
bool TRpcAbsArray::asBoolean(int index) const {
  ArraySlot s(this, index);
  return access::GetBoolean(s);
}
void TRpcAbsArray::SetAsBoolean(int index, bool value) {
  ArraySlot s(this, index);
  access::SetBoolean(s, value);
}
std::int32_t TRpcAbsArray::asInteger(int index) const {
  ArraySlot s(this, index);
  return access::GetInteger(s);
}
void TRpcAbsArray::SetAsInteger(int index, std::int32_t value) {
  ArraySlot s(this, index);
  access::SetInteger(s, value);
}
std::uint32_t TRpcAbsArray::asCardinal(int index) const {
  ArraySlot s(this, index);
  return access::GetCardinal(s);
}
void TRpcAbsArray::SetAsCardinal(int index, std::uint32_t value) {
  ArraySlot s(this, index);
  access::SetCardinal(s, value);
}
std::int64_t TRpcAbsArray::asLargeInt(int index) const {
  ArraySlot s(this, index);
  return access::GetLargeInt(s);
}
void TRpcAbsArray::SetAsLargeInt(int index, std::int64_t value) {
  ArraySlot s(this, index);
  access::SetLargeInt(s, value);
}
std::int64_t TRpcAbsArray::asOID(int index) const {
  ArraySlot s(this, index);
  return access::GetOID(s);
}
void TRpcAbsArray::SetAsOID(int index, std::int64_t value) {
  ArraySlot s(this, index);
  access::SetOID(s, value);
}
double TRpcAbsArray::asFloat(int index) const {
  ArraySlot s(this, index);
  return access::GetFloat(s);
}
void TRpcAbsArray::SetAsFloat(int index, double value) {
  ArraySlot s(this, index);
  access::SetFloat(s, value);
}
RpcCurrency TRpcAbsArray::asCurrency(int index) const {
  ArraySlot s(this, index);
  return access::GetCurrency(s);
}
void TRpcAbsArray::SetAsCurrency(int index, RpcCurrency value) {
  ArraySlot s(this, index);
  access::SetCurrency(s, value);
}
RpcDateTime TRpcAbsArray::asDateTime(int index) const {
  ArraySlot s(this, index);
  return access::GetDateTime(s);
}
void TRpcAbsArray::SetAsDateTime(int index, RpcDateTime value) {
  ArraySlot s(this, index);
  access::SetDateTime(s, value);
}
std::u16string TRpcAbsArray::asString(int index) const {
  ArraySlot s(this, index);
  return access::GetStr(s, access::StrKind::kString);
}
void TRpcAbsArray::SetAsString(int index, std::u16string_view value) {
  ArraySlot s(this, index);
  access::SetStr(s, access::StrKind::kString, value);
}
std::u16string TRpcAbsArray::asText(int index) const {
  ArraySlot s(this, index);
  return access::GetStr(s, access::StrKind::kText);
}
void TRpcAbsArray::SetAsText(int index, std::u16string_view value) {
  ArraySlot s(this, index);
  access::SetStr(s, access::StrKind::kText, value);
}
std::u16string TRpcAbsArray::asWideString(int index) const {
  ArraySlot s(this, index);
  return access::GetStr(s, access::StrKind::kWide);
}
void TRpcAbsArray::SetAsWideString(int index, std::u16string_view value) {
  ArraySlot s(this, index);
  access::SetStr(s, access::StrKind::kWide, value);
}
std::u16string TRpcAbsArray::asException(int index) const {
  ArraySlot s(this, index);
  return access::GetException(s);
}
void TRpcAbsArray::SetAsException(int index, std::u16string_view value) {
  ArraySlot s(this, index);
  access::SetException(s, value);
}
std::u16string TRpcAbsArray::asVarName(int index) const {
  ArraySlot s(this, index);
  return access::GetVarName(s);
}
void TRpcAbsArray::SetAsVarName(int index, std::u16string_view value) {
  ArraySlot s(this, index);
  access::SetVarName(s, value);
}
TRpcBytes TRpcAbsArray::asByteArray(int index) const {
  ArraySlot s(this, index);
  return access::GetByteArray(s);
}
void TRpcAbsArray::SetAsByteArray(int index, const TRpcBytes& value) {
  ArraySlot s(this, index);
  access::SetByteArray(s, value);
}
TRpcMemoryStream* TRpcAbsArray::asByteStream(int index) {
  ArraySlot s(this, index);
  return access::GetByteStream(s);
}
void TRpcAbsArray::SetAsByteStream(int index, const TRpcMemoryStream& stream) {
  ArraySlot s(this, index);
  access::SetByteStream(s, stream);
}
Variant TRpcAbsArray::asValue(int index) const {
  ArraySlot s(this, index);
  return access::GetVariant(s);
}
void TRpcAbsArray::SetAsValue(int index, const Variant& value) {
  ArraySlot s(this, index);
  access::SetVariant(s, value);
}
TRpcArray* TRpcAbsArray::asArray(int index) {
  ArraySlot s(this, index);
  return access::GetArray(s);
}
TRpcRecord* TRpcAbsArray::asRecord(int index) {
  ArraySlot s(this, index);
  return access::GetRecord(s);
}
TRpcDataSet* TRpcAbsArray::asDataSet(int index) {
  ArraySlot s(this, index);
  return access::GetDataSet(s);
}
TRpcFunctionInfo* TRpcAbsArray::asFunction(int index) {
  ArraySlot s(this, index);
  return access::GetFunction(s);
}
void TRpcAbsArray::SetAsArray(int index, const TRpcArray* value) {
  ArraySlot s(this, index);
  access::StoreCopy(s, value);
}
void TRpcAbsArray::SetAsRecord(int index, const TRpcRecord* value) {
  ArraySlot s(this, index);
  access::StoreCopy(s, value);
}
void TRpcAbsArray::SetAsDataSet(int index, const TRpcDataSet* value) {
  ArraySlot s(this, index);
  access::StoreCopy(s, value);
}
void TRpcAbsArray::SetAsFunction(int index, const TRpcFunctionInfo* value) {
  ArraySlot s(this, index);
  access::StoreCopy(s, value);
}
// This is the only accessor that returns the slot's object straight from the slot instead of going
// through the access functions.
TRpcValueObject* TRpcAbsArray::asObject(int index) const {
  ArraySlot s(this, index);
  return s.Get();
}
std::unique_ptr<TRpcValueObject> TRpcAbsArray::SetAsObject(int index, std::unique_ptr<TRpcValueObject> object) {
  ArraySlot s(this, index);
  return access::StoreTake(s, std::move(object));
}
std::string TRpcAbsArray::asCode(int index) const {
  ArraySlot s(this, index);
  return access::GetCode(s);
}
TRpcBytes TRpcAbsArray::asCodeEx(int index) const {
  ArraySlot s(this, index);
  return access::GetCodeEx(s);
}
void TRpcAbsArray::SetAsCode(int index, std::string_view code) {
  ArraySlot s(this, index);
  access::SetCode(s, code);
}
// The bytes are viewed as characters and go through the same SetCode as SetAsCode, so both forms
// of code are read identically.
void TRpcAbsArray::SetAsCodeEx(int index, std::span<const std::uint8_t> code) {
  ArraySlot s(this, index);
  access::SetCode(s, std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
}
TRpcArray* TRpcAbsArray::NewArray(int index) {
  ArraySlot s(this, index);
  return access::NewArray(s);
}
TRpcRecord* TRpcAbsArray::NewRecord(int index) {
  ArraySlot s(this, index);
  return access::NewRecord(s);
}
TRpcDataSet* TRpcAbsArray::NewDataSet(int index) {
  ArraySlot s(this, index);
  return access::NewDataSet(s);
}
TRpcFunctionInfo* TRpcAbsArray::NewFunction(int index, std::u16string_view function_name) {
  ArraySlot s(this, index);
  return access::NewFunction(s, function_name);
}
TRpcMemoryStream* TRpcAbsArray::NewByteStream(int index) {
  ArraySlot s(this, index);
  return access::NewByteStream(s);
}

}  // namespace vorn
