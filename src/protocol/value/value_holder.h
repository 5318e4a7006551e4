#ifndef VORN_PROTOCOL_VALUE_VALUE_HOLDER_H_
#define VORN_PROTOCOL_VALUE_VALUE_HOLDER_H_

// TRpcValue: holds zero or one value of any type; the result of a call.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "protocol/value/value_object.h"

namespace vorn {

class TRpcArray;
class TRpcRecord;
class TRpcDataSet;
class TRpcFunctionInfo;

// Accessors on one held value (no index). Reads of a null holder give the
// type's empty value; writes follow the store rule (a container must be set
// to null before it is replaced). Owned by one call; no locks.
class TRpcAbsValue : public TRpcValueObject {
 public:
  [[nodiscard]] bool isNull() const;
  // true stores none (the held object is destroyed); false does nothing.
  void SetIsNull(bool value);
  [[nodiscard]] TRpcValueTypes isType() const { return GetValueType(); }
  [[nodiscard]] TRpcValueTypes GetValueType() const;
  [[nodiscard]] bool CheckType(TRpcValueTypes type) const;

  [[nodiscard]] bool asBoolean() const;
  void SetAsBoolean(bool value);
  [[nodiscard]] std::int32_t asInteger() const;
  void SetAsInteger(std::int32_t value);
  [[nodiscard]] std::uint32_t asCardinal() const;
  void SetAsCardinal(std::uint32_t value);
  [[nodiscard]] std::int64_t asLargeInt() const;
  void SetAsLargeInt(std::int64_t value);
  [[nodiscard]] std::int64_t asOID() const;
  void SetAsOID(std::int64_t value);
  [[nodiscard]] double asFloat() const;
  void SetAsFloat(double value);
  [[nodiscard]] RpcCurrency asCurrency() const;
  void SetAsCurrency(RpcCurrency ten_thousandths);
  [[nodiscard]] RpcDateTime asDateTime() const;
  void SetAsDateTime(RpcDateTime days);
  [[nodiscard]] std::u16string asString() const;
  void SetAsString(std::u16string_view value);
  [[nodiscard]] std::u16string asText() const;
  void SetAsText(std::u16string_view value);
  [[nodiscard]] std::u16string asWideString() const;
  void SetAsWideString(std::u16string_view value);
  [[nodiscard]] std::u16string asException() const;
  void SetAsException(std::u16string_view message);
  [[nodiscard]] std::u16string asVarName() const;
  void SetAsVarName(std::u16string_view name);
  [[nodiscard]] TRpcBytes asByteArray() const;
  void SetAsByteArray(const TRpcBytes& value);
  // The held byte stream value's own stream (created if it has none), or
  // nullptr when null. Borrowed: owned by the value.
  [[nodiscard]] TRpcMemoryStream* asByteStream();
  // Copies the content and position of `stream`, which stays with the caller.
  void SetAsByteStream(const TRpcMemoryStream& stream);
  [[nodiscard]] Variant asValue() const;
  void SetAsValue(const Variant& value);

  // The held container itself (borrowed), nullptr when null (or, under
  // AutoCreate, a new empty one stored in its place).
  [[nodiscard]] TRpcArray* asArray();
  [[nodiscard]] TRpcRecord* asRecord();
  [[nodiscard]] TRpcDataSet* asDataSet();
  [[nodiscard]] TRpcFunctionInfo* asFunction();
  // Store a deep copy of `value` (nullptr stores none); `value` stays with the caller.
  void SetAsArray(const TRpcArray* value);
  void SetAsRecord(const TRpcRecord* value);
  void SetAsDataSet(const TRpcDataSet* value);
  void SetAsFunction(const TRpcFunctionInfo* value);

  // The held object (borrowed), or nullptr.
  [[nodiscard]] TRpcValueObject* asObject() const;
  // Take mode: stores `object` itself. With nullptr, detaches the held object
  // and returns it (the caller owns it); otherwise returns nullptr.
  std::unique_ptr<TRpcValueObject> SetAsObject(std::unique_ptr<TRpcValueObject> object);

  // The code of the held value, or "X=;" when null.
  [[nodiscard]] std::string asCode() const;
  [[nodiscard]] TRpcBytes asCodeEx() const;
  // Reads exactly one value from the whole text and stores it (take mode).
  void SetAsCode(std::string_view code);
  void SetAsCodeEx(std::span<const std::uint8_t> code);

  // Constructor accessors: store a new empty object (take mode, with this
  // holder's AutoCreate) and return it, borrowed. Never nullptr.
  TRpcArray* NewArray();
  TRpcRecord* NewRecord();
  TRpcDataSet* NewDataSet();
  TRpcFunctionInfo* NewFunction(std::u16string_view function_name);
  // A new empty stream, owned by the held byte stream value (made if needed).
  TRpcMemoryStream* NewByteStream();

  [[nodiscard]] bool AutoCreate() const { return auto_create_; }
  void SetAutoCreate(bool value) { auto_create_ = value; }

 protected:
  TRpcAbsValue() : TRpcValueObject(RpcShape::kHolder) {}

  // The storage primitives the accessors are built on.
  [[nodiscard]] virtual TRpcValueObject* GetHeld() const = 0;
  // Replaces a null or scalar content with `object` (not nullptr).
  virtual void PutHeld(std::unique_ptr<TRpcValueObject> object) = 0;
  virtual std::unique_ptr<TRpcValueObject> DetachHeld() = 0;

  friend class HolderSlot;

 private:
  bool auto_create_ = false;
};

// Holds zero or one value object and is null when it holds none. Its type
// and code are those of the held object. Owned by one call; no locks.
class TRpcValue : public TRpcAbsValue {
 public:
  TRpcValue() = default;
  // Holds `object` (may be nullptr).
  explicit TRpcValue(std::unique_ptr<TRpcValueObject> object) : held_(std::move(object)) {}
  ~TRpcValue() override;

  const char* ClassName() const override { return "TRpcValue"; }
  void CopyFrom(const TRpcValueObject& source) override;
  TRpcValueTypes GetType() const override;
  bool TypeCheck(TRpcValueTypes type) const override;
  void from_Code(std::string_view code, std::int64_t& position) override;
  // A copy of the held object itself (not a new holder), or nullptr.
  std::unique_ptr<TRpcValueObject> copyOf() const override;
  void to_Code(TRpcHugeString& out) const override;
  void WriteCodeAndRelease(TRpcHugeString& out) override;
  char* WriteShortCode(char* at) const override;

  // Destroys the held object.
  void Clear() { held_.reset(); }

  // Makes a holder and reads one value into it at `position`, moving
  // `position` past it. On failure nothing is returned, `position` is put back
  // and the exception passes on.
  [[nodiscard]] static std::unique_ptr<TRpcValue> FromCode(std::string_view code,
                                                           std::int64_t& position);

 protected:
  TRpcValueObject* GetHeld() const override { return held_.get(); }
  void PutHeld(std::unique_ptr<TRpcValueObject> object) override { held_ = std::move(object); }
  std::unique_ptr<TRpcValueObject> DetachHeld() override { return std::move(held_); }

 private:
  std::unique_ptr<TRpcValueObject> held_;
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_VALUE_HOLDER_H_
