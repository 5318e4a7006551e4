/*
 * Implements the behaviour shared by the roots of the value tree: producing code through a
 * TRpcHugeString buffer, copying between scalars of the same class, the failing default getters
 * and setters that scalar subclasses override for the types they support, and the factory that
 * turns a type number into an empty object. The default integer conversions chain: GetOID and
 * GetCardinal go through GetLargeInt, which goes through GetInteger. The setters chain the other
 * way, through SetLargeInt down to SetInteger, so a subclass overriding only the Integer pair gets
 * all four. Unsupported conversions throw EConvertError naming the class and the target type.
 */
#include "protocol/value/value_object.h"

#include "protocol/text/rpc_errors.h"
#include "protocol/value/array.h"
#include "protocol/value/code_internal.h"
#include "protocol/value/dataset.h"
#include "protocol/value/record.h"
#include "protocol/value/scalar_values.h"
#include "protocol/value/value_holder.h"

namespace vorn {

// Builds the code through the virtual to_Code into a fresh buffer, then moves the result out.
std::string TRpcValueObject::toCode() const {
  TRpcHugeString out;
  to_Code(out);
  return out.Take();
}

// nullptr means "does not surely fit", so containers fall back to to_Code for any class that does
// not override this.
char* TRpcValueObject::WriteShortCode(char*) const { return nullptr; }

// Same bytes as toCode, one element per char.
TRpcBytes TRpcValueObject::toCodeEx() const {
  std::string code = toCode();
  return TRpcBytes(code.begin(), code.end());
}

// Builds "Can not convert " + class name + ending; for example, TRpcBooleanValue with " to Float."
// gives "Can not convert TRpcBooleanValue to Float.".
void TRpcSimpleValue::FailConvert(const char* ending) const {
  std::u16string m = u"Can not convert ";
  m += code_internal::Ascii(ClassName());
  m += code_internal::Ascii(ending);
  throw EConvertError(std::move(m));
}

namespace {

// Returns false when `to` is not a C, so the caller's chain tries the next class. dynamic_cast
// also succeeds for classes derived from C, so the first matching class in the chain decides which
// payload is copied. The static_cast of `from` relies on CopyFrom having checked that both have
// the same dynamic type.
template <class C>
bool CopyPayload(TRpcSimpleValue* to, const TRpcValueObject& from) {
  auto* dst = dynamic_cast<C*>(to);
  if (dst == nullptr) return false;
  dst->FValue = static_cast<const C&>(from).FValue;
  return true;
}

}  // namespace

// Only the exact same dynamic class is accepted; otherwise this throws ERpcInfo "Can not copy
// <source> into <this>.". The payload is overwritten.
void TRpcSimpleValue::CopyFrom(const TRpcValueObject& source) {
  if (typeid(source) != typeid(*this)) {
    std::u16string m = u"Can not copy ";
    m += code_internal::Ascii(source.ClassName());
    m += u" into ";
    m += code_internal::Ascii(ClassName());
    m += u".";
    throw ERpcInfo(std::move(m));
  }
  // A byte stream is copied as a new stream with the same bytes and position, so the two values
  // never share a stream; a source without a stream leaves this one without a stream.
  if (auto* bs = dynamic_cast<TRpcByteStream*>(this)) {
    const auto& src = static_cast<const TRpcByteStream&>(source);
    if (src.FValue == nullptr) {
      bs->FValue.reset();
    } else {
      bs->FValue = std::make_unique<TRpcMemoryStream>(src.FValue->bytes());
      bs->FValue->SetPosition(src.FValue->Position());
    }
    return;
  }
  // || stops at the first class that matches; a class not in this chain copies nothing.
  CopyPayload<TRpcTextValue>(this, source) || CopyPayload<TRpcStringValue>(this, source) ||
      CopyPayload<TRpcWideStringValue>(this, source) || CopyPayload<TRpcExceptionValue>(this, source) ||
      CopyPayload<TRpcVariableName>(this, source) || CopyPayload<TRpcBooleanValue>(this, source) ||
      CopyPayload<TRpcIntegerValue>(this, source) || CopyPayload<TRpcCardinalValue>(this, source) ||
      CopyPayload<TRpcLargeIntValue>(this, source) || CopyPayload<TRpcOIDValue>(this, source) ||
      CopyPayload<TRpcFloatValue>(this, source) || CopyPayload<TRpcCurrencyValue>(this, source) ||
      CopyPayload<TRpcDateTimeValue>(this, source) || CopyPayload<TRpcByteArray>(this, source);
}

// Each default throws through FailConvert, which is [[noreturn]], so no return value is needed.
bool TRpcSimpleValue::GetBoolean() const { FailConvert(" to Boolean."); }
RpcCurrency TRpcSimpleValue::GetCurrency() const { FailConvert(" to Currency."); }
RpcDateTime TRpcSimpleValue::GetDateTime() const { FailConvert(" to TDateTime."); }
std::u16string TRpcSimpleValue::GetException() const { FailConvert(" to TRpcExceptionValue."); }
std::u16string TRpcSimpleValue::GetVarName() const { FailConvert(" to TRpcVariableName."); }
std::int32_t TRpcSimpleValue::GetInteger() const { FailConvert(" to Integer."); }
// Keeps the low 32 bits: a GetLargeInt of -1 gives 4294967295.
std::uint32_t TRpcSimpleValue::GetCardinal() const { return static_cast<std::uint32_t>(GetLargeInt()); }
// Widens GetInteger with its sign, so -1 stays -1.
std::int64_t TRpcSimpleValue::GetLargeInt() const { return GetInteger(); }
double TRpcSimpleValue::GetFloat() const { FailConvert(" to Float."); }
std::u16string TRpcSimpleValue::GetString() const { FailConvert(" to String."); }
std::u16string TRpcSimpleValue::GetWideString() const { FailConvert(" to WideString."); }
std::u16string TRpcSimpleValue::GetText() const { FailConvert(" to Text."); }
TRpcBytes TRpcSimpleValue::GetByteArray() const { FailConvert(" to RpcByteArray."); }
TRpcMemoryStream* TRpcSimpleValue::GetByteStream() { FailConvert(" to TStream."); }
std::int64_t TRpcSimpleValue::GetOID() const { return GetLargeInt(); }
Variant TRpcSimpleValue::GetVariant() const { FailConvert(" to Variant."); }

void TRpcSimpleValue::SetBoolean(bool) { FailConvert(" to Boolean."); }
void TRpcSimpleValue::SetCurrency(RpcCurrency) { FailConvert(" to Currency."); }
void TRpcSimpleValue::SetDateTime(RpcDateTime) { FailConvert(" to TDateTime."); }
void TRpcSimpleValue::SetException(std::u16string_view) { FailConvert(" to TRpcExceptionValue."); }
void TRpcSimpleValue::SetVarName(std::u16string_view) { FailConvert(" to TRpcVariableName."); }
void TRpcSimpleValue::SetInteger(std::int32_t) { FailConvert(" to Integer."); }
// A uint32 widens to a non-negative int64, so 4294967295 reaches SetLargeInt unchanged.
void TRpcSimpleValue::SetCardinal(std::uint32_t value) { SetLargeInt(value); }
// Keeps the low 32 bits and reinterprets them as signed: 4294967295 becomes -1, and 2^32 + 5
// becomes 5.
void TRpcSimpleValue::SetLargeInt(std::int64_t value) {
  SetInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}
void TRpcSimpleValue::SetFloat(double) { FailConvert(" to Float."); }
void TRpcSimpleValue::SetString(std::u16string_view) { FailConvert(" to String."); }
void TRpcSimpleValue::SetWideString(std::u16string_view) { FailConvert(" to WideString."); }
void TRpcSimpleValue::SetText(std::u16string_view) { FailConvert(" to Text."); }
void TRpcSimpleValue::SetByteArray(const TRpcBytes&) { FailConvert(" to RpcByteArray."); }
void TRpcSimpleValue::SetByteStream(const TRpcMemoryStream&) { FailConvert(" to TStream."); }
void TRpcSimpleValue::SetOID(std::int64_t value) { SetLargeInt(value); }
void TRpcSimpleValue::SetVariant(const Variant&) { FailConvert(" to Variant."); }
// By default no variant kind is accepted.
bool TRpcSimpleValue::AcceptsVariant(VarKind) const { return false; }

// rpc_Null gives nullptr and rpc_Variant gives an empty holder; any number without a case throws
// ERpcInfo.
std::unique_ptr<TRpcValueObject> ObjectFromType(int type) {
  switch (type) {
    case rpc_Null: return nullptr;
    case rpc_Variable: return std::make_unique<TRpcVariableName>();
    case rpc_Function: return std::make_unique<TRpcFunctionInfo>();
    case rpc_Exception: return std::make_unique<TRpcExceptionValue>();
    case rpc_Array: return std::make_unique<TRpcArray>();
    case rpc_Record: return std::make_unique<TRpcRecord>();
    case rpc_DataSet: return std::make_unique<TRpcDataSet>();
    case rpc_Text: return std::make_unique<TRpcTextValue>();
    case rpc_String: return std::make_unique<TRpcStringValue>();
    case rpc_WideString: return std::make_unique<TRpcWideStringValue>();
    case rpc_Boolean: return std::make_unique<TRpcBooleanValue>();
    case rpc_Integer: return std::make_unique<TRpcIntegerValue>();
    case rpc_Cardinal: return std::make_unique<TRpcCardinalValue>();
    case rpc_LargeInt: return std::make_unique<TRpcLargeIntValue>();
    case rpc_Float: return std::make_unique<TRpcFloatValue>();
    case rpc_Currency: return std::make_unique<TRpcCurrencyValue>();
    case rpc_DateTime: return std::make_unique<TRpcDateTimeValue>();
    case rpc_ByteStream: return std::make_unique<TRpcByteStream>();
    case rpc_OID: return std::make_unique<TRpcOIDValue>();
    case rpc_ByteArray: return std::make_unique<TRpcByteArray>();
    case rpc_Variant: return std::make_unique<TRpcValue>();
    default: throw ERpcInfo(u"Unsupported object type in function ObjectFromType.");
  }
}

}  // namespace vorn
