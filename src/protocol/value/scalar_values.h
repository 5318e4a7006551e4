#ifndef VORN_PROTOCOL_VALUE_SCALAR_VALUES_H_
#define VORN_PROTOCOL_VALUE_SCALAR_VALUES_H_

// The fifteen scalar classes, one per scalar value type. Each holds one
// payload, FValue, and overrides the getters its conversions allow (the rest
// fail with EConvertError). Owned by their container; no locks.
//
// Every class has a constructor taking its payload, so a cell can be made
// ready to store: rec.SetAsObject(u"n", std::make_unique<TRpcIntegerValue>(5)).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/value/value_object.h"

namespace vorn {

// Shared boilerplate of a scalar class: name, type, copy and code.
#define VORN_RPC_SCALAR_COMMON(Class)                                        \
 public:                                                                     \
  const char* ClassName() const override { return #Class; }                  \
  TRpcValueTypes GetType() const override;                                   \
  bool TypeCheck(TRpcValueTypes type) const override;                        \
  void from_Code(std::string_view code, std::int64_t& position) override;    \
  std::unique_ptr<TRpcValueObject> copyOf() const override;                  \
  void to_Code(TRpcHugeString& out) const override;                          \
  char* WriteShortCode(char* at) const override;                             \
  void SetNull(bool value) override;

// Text-like payloads (Unicode text, messages, names, 8-bit strings).
#define VORN_RPC_TEXT_GETTERS                                                \
  bool GetBoolean() const override;                                          \
  RpcCurrency GetCurrency() const override;                                  \
  RpcDateTime GetDateTime() const override;                                  \
  std::int32_t GetInteger() const override;                                  \
  std::uint32_t GetCardinal() const override;                                \
  std::int64_t GetLargeInt() const override;                                 \
  double GetFloat() const override;                                          \
  std::u16string GetString() const override;                                \
  std::u16string GetWideString() const override;                             \
  std::u16string GetText() const override;                                   \
  TRpcBytes GetByteArray() const override;                                   \
  Variant GetVariant() const override;                                       \
  void SetString(std::u16string_view value) override;                        \
  void SetWideString(std::u16string_view value) override;                    \
  void SetText(std::u16string_view value) override;                          \
  void SetVariant(const Variant& value) override;                            \
  bool AcceptsVariant(VarKind kind) const override;

// Unicode text (rpc_Text). Code: T, counted UTF-8.
class TRpcTextValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcTextValue)
  VORN_RPC_TEXT_GETTERS
  TRpcTextValue() = default;
  explicit TRpcTextValue(std::u16string value) : FValue(std::move(value)) {}
  std::u16string FValue;
};

// 8-bit string (rpc_String): characters stand for bytes; characters above
// 255 fold only on output. Code: S, counted bytes.
class TRpcStringValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcStringValue)
  VORN_RPC_TEXT_GETTERS
  TRpcStringValue() = default;
  explicit TRpcStringValue(std::u16string value) : FValue(std::move(value)) {}
  std::u16string FValue;
};

// Unicode text sent as raw UTF-16 (rpc_WideString). Code: W, counted units.
class TRpcWideStringValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcWideStringValue)
  VORN_RPC_TEXT_GETTERS
  TRpcWideStringValue() = default;
  explicit TRpcWideStringValue(std::u16string value) : FValue(std::move(value)) {}
  std::u16string FValue;
};

// An error message (rpc_Exception): what a failed call answers. Code: E.
class TRpcExceptionValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcExceptionValue)
  std::u16string GetException() const override;
  std::u16string GetString() const override;
  std::u16string GetWideString() const override;
  std::u16string GetText() const override;
  TRpcBytes GetByteArray() const override;
  Variant GetVariant() const override;
  void SetException(std::u16string_view value) override;
  TRpcExceptionValue() = default;
  explicit TRpcExceptionValue(std::u16string value) : FValue(std::move(value)) {}
  std::u16string FValue;
};

// A variable name (rpc_Variable). Code: V.
class TRpcVariableName : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcVariableName)
  std::u16string GetVarName() const override;
  std::u16string GetString() const override;
  std::u16string GetWideString() const override;
  std::u16string GetText() const override;
  TRpcBytes GetByteArray() const override;
  Variant GetVariant() const override;
  void SetVarName(std::u16string_view value) override;
  TRpcVariableName() = default;
  explicit TRpcVariableName(std::u16string value) : FValue(std::move(value)) {}
  std::u16string FValue;
};

// Boolean (rpc_Boolean). Code: B, "T" or empty.
class TRpcBooleanValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcBooleanValue)
  bool GetBoolean() const override;
  RpcCurrency GetCurrency() const override;
  std::int32_t GetInteger() const override;
  double GetFloat() const override;
  std::u16string GetString() const override;
  std::u16string GetWideString() const override;
  std::u16string GetText() const override;
  TRpcBytes GetByteArray() const override;
  Variant GetVariant() const override;
  void SetBoolean(bool value) override;
  void SetVariant(const Variant& value) override;
  bool AcceptsVariant(VarKind kind) const override;
  TRpcBooleanValue() = default;
  explicit TRpcBooleanValue(bool value) : FValue(value) {}
  bool FValue = false;
};

// Integer-like getters shared by the four integer classes.
#define VORN_RPC_INTEGER_GETTERS                                             \
  bool GetBoolean() const override;                                          \
  RpcCurrency GetCurrency() const override;                                  \
  RpcDateTime GetDateTime() const override;                                  \
  std::int32_t GetInteger() const override;                                  \
  double GetFloat() const override;                                          \
  std::u16string GetString() const override;                                 \
  std::u16string GetWideString() const override;                             \
  std::u16string GetText() const override;                                   \
  Variant GetVariant() const override;                                       \
  void SetVariant(const Variant& value) override;                            \
  bool AcceptsVariant(VarKind kind) const override;

// Signed 32-bit integer (rpc_Integer). Code: I.
class TRpcIntegerValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcIntegerValue)
  VORN_RPC_INTEGER_GETTERS
  void SetInteger(std::int32_t value) override;
  TRpcIntegerValue() = default;
  explicit TRpcIntegerValue(std::int32_t value) : FValue(value) {}
  std::int32_t FValue = 0;
};

// Unsigned 32-bit integer (rpc_Cardinal). Code: K.
class TRpcCardinalValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcCardinalValue)
  VORN_RPC_INTEGER_GETTERS
  std::int64_t GetLargeInt() const override;
  void SetInteger(std::int32_t value) override;
  void SetCardinal(std::uint32_t value) override;
  void SetLargeInt(std::int64_t value) override;
  TRpcCardinalValue() = default;
  explicit TRpcCardinalValue(std::uint32_t value) : FValue(value) {}
  std::uint32_t FValue = 0;
};

// Signed 64-bit integer (rpc_LargeInt). Code: L.
class TRpcLargeIntValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcLargeIntValue)
  VORN_RPC_INTEGER_GETTERS
  std::int64_t GetLargeInt() const override;
  void SetInteger(std::int32_t value) override;
  void SetLargeInt(std::int64_t value) override;
  TRpcLargeIntValue() = default;
  explicit TRpcLargeIntValue(std::int64_t value) : FValue(value) {}
  std::int64_t FValue = 0;
};

// Signed 64-bit object identifier (rpc_OID). Code: O.
class TRpcOIDValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcOIDValue)
  VORN_RPC_INTEGER_GETTERS
  std::int64_t GetLargeInt() const override;
  void SetInteger(std::int32_t value) override;
  void SetLargeInt(std::int64_t value) override;
  TRpcOIDValue() = default;
  explicit TRpcOIDValue(std::int64_t value) : FValue(value) {}
  std::int64_t FValue = 0;
};

// Double (rpc_Float). Code: F, float text.
class TRpcFloatValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcFloatValue)
  bool GetBoolean() const override;
  RpcCurrency GetCurrency() const override;
  RpcDateTime GetDateTime() const override;
  std::int32_t GetInteger() const override;
  std::int64_t GetLargeInt() const override;
  double GetFloat() const override;
  std::u16string GetString() const override;
  std::u16string GetWideString() const override;
  std::u16string GetText() const override;
  Variant GetVariant() const override;
  void SetFloat(double value) override;
  void SetVariant(const Variant& value) override;
  bool AcceptsVariant(VarKind kind) const override;
  TRpcFloatValue() = default;
  explicit TRpcFloatValue(double value) : FValue(value) {}
  double FValue = 0.0;
};

// Fixed point with 4 decimals (rpc_Currency), kept as ten-thousandths. Code: C.
class TRpcCurrencyValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcCurrencyValue)
  bool GetBoolean() const override;
  RpcCurrency GetCurrency() const override;
  RpcDateTime GetDateTime() const override;
  std::int32_t GetInteger() const override;
  std::int64_t GetLargeInt() const override;
  double GetFloat() const override;
  std::u16string GetString() const override;
  std::u16string GetWideString() const override;
  std::u16string GetText() const override;
  Variant GetVariant() const override;
  void SetCurrency(RpcCurrency value) override;
  void SetVariant(const Variant& value) override;
  bool AcceptsVariant(VarKind kind) const override;
  TRpcCurrencyValue() = default;
  explicit TRpcCurrencyValue(RpcCurrency ten_thousandths) : FValue(ten_thousandths) {}
  RpcCurrency FValue = 0;
};

// Date-time (rpc_DateTime). Code: D, date-time text.
class TRpcDateTimeValue : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcDateTimeValue)
  bool GetBoolean() const override;
  RpcCurrency GetCurrency() const override;
  RpcDateTime GetDateTime() const override;
  std::int32_t GetInteger() const override;
  std::int64_t GetLargeInt() const override;
  double GetFloat() const override;
  std::u16string GetString() const override;
  std::u16string GetWideString() const override;
  std::u16string GetText() const override;
  Variant GetVariant() const override;
  void SetDateTime(RpcDateTime value) override;
  void SetVariant(const Variant& value) override;
  bool AcceptsVariant(VarKind kind) const override;
  TRpcDateTimeValue() = default;
  explicit TRpcDateTimeValue(RpcDateTime days) : FValue(days) {}
  RpcDateTime FValue = 0.0;
};

// A byte stream owned by the value, or none yet (rpc_ByteStream). Code: BS.
class TRpcByteStream : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcByteStream)
  std::u16string GetString() const override;
  std::u16string GetWideString() const override;
  std::u16string GetText() const override;
  TRpcBytes GetByteArray() const override;
  TRpcMemoryStream* GetByteStream() override;
  Variant GetVariant() const override;
  void SetByteStream(const TRpcMemoryStream& stream) override;
  TRpcByteStream() = default;
  // Destroys the current stream (if any) and returns a new empty one, owned by this value.
  TRpcMemoryStream* NewStream();
  std::unique_ptr<TRpcMemoryStream> FValue;
};

// A byte array (rpc_ByteArray). Code: BA.
class TRpcByteArray : public TRpcSimpleValue {
  VORN_RPC_SCALAR_COMMON(TRpcByteArray)
  std::u16string GetString() const override;
  std::u16string GetWideString() const override;
  std::u16string GetText() const override;
  TRpcBytes GetByteArray() const override;
  Variant GetVariant() const override;
  void SetByteArray(const TRpcBytes& value) override;
  TRpcByteArray() = default;
  explicit TRpcByteArray(TRpcBytes value) : FValue(std::move(value)) {}
  TRpcBytes FValue;
};

#undef VORN_RPC_SCALAR_COMMON
#undef VORN_RPC_TEXT_GETTERS
#undef VORN_RPC_INTEGER_GETTERS

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_SCALAR_VALUES_H_
