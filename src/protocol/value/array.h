#ifndef VORN_PROTOCOL_VALUE_ARRAY_H_
#define VORN_PROTOCOL_VALUE_ARRAY_H_

// Values by index: TRpcAbsArray (the accessor family) and TRpcArray.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/value/value_object.h"

namespace vorn {

class TRpcArray;
class TRpcRecord;
class TRpcDataSet;
class TRpcFunctionInfo;
namespace code_internal {
class CodeGatherer;
}

// Accessors by index from 0. An index out of range reads as the type's empty
// value; writing refuses a negative index. Owned by one call; no locks.
class TRpcAbsArray : public TRpcValueObject {
 public:
  [[nodiscard]] virtual int Count() const = 0;

  [[nodiscard]] bool isNull(int index) const;
  // true stores none; false does nothing.
  void SetIsNull(int index, bool value);
  [[nodiscard]] TRpcValueTypes isType(int index) const { return GetValueType(index); }
  [[nodiscard]] TRpcValueTypes GetValueType(int index) const;
  [[nodiscard]] bool CheckType(int index, TRpcValueTypes type) const;

  [[nodiscard]] bool asBoolean(int index) const;
  void SetAsBoolean(int index, bool value);
  [[nodiscard]] std::int32_t asInteger(int index) const;
  void SetAsInteger(int index, std::int32_t value);
  [[nodiscard]] std::uint32_t asCardinal(int index) const;
  void SetAsCardinal(int index, std::uint32_t value);
  [[nodiscard]] std::int64_t asLargeInt(int index) const;
  void SetAsLargeInt(int index, std::int64_t value);
  [[nodiscard]] std::int64_t asOID(int index) const;
  void SetAsOID(int index, std::int64_t value);
  [[nodiscard]] double asFloat(int index) const;
  void SetAsFloat(int index, double value);
  [[nodiscard]] RpcCurrency asCurrency(int index) const;
  void SetAsCurrency(int index, RpcCurrency ten_thousandths);
  [[nodiscard]] RpcDateTime asDateTime(int index) const;
  void SetAsDateTime(int index, RpcDateTime days);
  [[nodiscard]] std::u16string asString(int index) const;
  void SetAsString(int index, std::u16string_view value);
  [[nodiscard]] std::u16string asText(int index) const;
  void SetAsText(int index, std::u16string_view value);
  [[nodiscard]] std::u16string asWideString(int index) const;
  void SetAsWideString(int index, std::u16string_view value);
  [[nodiscard]] std::u16string asException(int index) const;
  void SetAsException(int index, std::u16string_view message);
  [[nodiscard]] std::u16string asVarName(int index) const;
  void SetAsVarName(int index, std::u16string_view var_name);
  [[nodiscard]] TRpcBytes asByteArray(int index) const;
  void SetAsByteArray(int index, const TRpcBytes& value);
  [[nodiscard]] TRpcMemoryStream* asByteStream(int index);
  void SetAsByteStream(int index, const TRpcMemoryStream& stream);
  [[nodiscard]] Variant asValue(int index) const;
  void SetAsValue(int index, const Variant& value);

  // The member's container itself (borrowed), nullptr when missing or null
  // (or, under AutoCreate, a new empty one stored in its place).
  [[nodiscard]] TRpcArray* asArray(int index);
  [[nodiscard]] TRpcRecord* asRecord(int index);
  [[nodiscard]] TRpcDataSet* asDataSet(int index);
  [[nodiscard]] TRpcFunctionInfo* asFunction(int index);
  // Store a deep copy (nullptr stores none); `value` stays with the caller.
  void SetAsArray(int index, const TRpcArray* value);
  void SetAsRecord(int index, const TRpcRecord* value);
  void SetAsDataSet(int index, const TRpcDataSet* value);
  void SetAsFunction(int index, const TRpcFunctionInfo* value);

  // The member's object (borrowed), or nullptr.
  [[nodiscard]] TRpcValueObject* asObject(int index) const;
  // Take mode: stores `object` itself. With nullptr, detaches the member's
  // object and returns it (the caller owns it); otherwise returns nullptr.
  std::unique_ptr<TRpcValueObject> SetAsObject(int index, std::unique_ptr<TRpcValueObject> object);

  [[nodiscard]] std::string asCode(int index) const;
  [[nodiscard]] TRpcBytes asCodeEx(int index) const;
  void SetAsCode(int index, std::string_view code);
  void SetAsCodeEx(int index, std::span<const std::uint8_t> code);

  // Constructor accessors (take mode, this array's AutoCreate). Never nullptr.
  TRpcArray* NewArray(int index);
  TRpcRecord* NewRecord(int index);
  TRpcDataSet* NewDataSet(int index);
  TRpcFunctionInfo* NewFunction(int index, std::u16string_view function_name);
  TRpcMemoryStream* NewByteStream(int index);

  [[nodiscard]] bool AutoCreate() const { return auto_create_; }
  void SetAutoCreate(bool value) { auto_create_ = value; }

 protected:
  TRpcAbsArray() : TRpcValueObject(RpcShape::kArray) {}

  [[nodiscard]] virtual TRpcValueObject* GetItem(int index) const = 0;
  // Throws for a negative index.
  virtual void CheckWritable(int index) const = 0;
  // Replaces a missing, null or scalar member with `object` (not nullptr),
  // extending the list with nulls as needed.
  virtual void PutItem(int index, std::unique_ptr<TRpcValueObject> object) = 0;
  // Makes the member null (at the last index: removes it) and returns what it held.
  virtual std::unique_ptr<TRpcValueObject> DetachItem(int index) = 0;

  friend class ArraySlot;

 private:
  bool auto_create_ = false;
};

// A list of value objects at indexes 0 to Count-1; any entry may be null.
// Owned by one call; no locks.
class TRpcArray : public TRpcAbsArray {
 public:
  TRpcArray() = default;
  ~TRpcArray() override;

  const char* ClassName() const override { return "TRpcArray"; }
  void CopyFrom(const TRpcValueObject& source) override;
  TRpcValueTypes GetType() const override { return rpc_Array; }
  bool TypeCheck(TRpcValueTypes type) const override { return type == rpc_Array; }
  void from_Code(std::string_view code, std::int64_t& position) override;
  std::unique_ptr<TRpcValueObject> copyOf() const override;
  void to_Code(TRpcHugeString& out) const override;
  // The same code through a gatherer the caller flushes: a dataset writes
  // all its rows through one.
  void GatherCode(code_internal::CodeGatherer& gather) const;

  int Count() const override { return static_cast<int>(items_.size()); }
  // Appends a member (nullptr appends a null).
  void Append(std::unique_ptr<TRpcValueObject> object) { items_.push_back(std::move(object)); }
  void Reserve(std::size_t n) { items_.reserve(n); }
  // Destroys all members.
  void Clear();

 protected:
  TRpcValueObject* GetItem(int index) const override;
  void CheckWritable(int index) const override;
  void PutItem(int index, std::unique_ptr<TRpcValueObject> object) override;
  std::unique_ptr<TRpcValueObject> DetachItem(int index) override;

 private:
  std::vector<std::unique_ptr<TRpcValueObject>> items_;
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_ARRAY_H_
