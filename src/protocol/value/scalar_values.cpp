/*
 * Implements the scalar value classes: text, string and wide string, exception and variable name,
 * boolean, the four integer classes, float, currency, date-time, byte stream and byte array. Each
 * class holds one FValue. Its getters convert that value to the type asked for, and its SetVariant
 * throws through FailConvert when the Variant's kind is not listed by AcceptsVariant. Boolean and
 * numeric values have a short code built by WriteShortCode; AppendShort writes that into a stack
 * buffer and appends it in one step. Text values write a counted element instead. Each from_Code
 * reads the element for its own letter at `position` and moves `position` past it; empty content
 * reads back as zero, false or empty text. Macros generate the parts that several classes share,
 * so those classes stay identical.
 */
#include "protocol/value/scalar_values.h"

#include <cmath>

#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"
#include "protocol/value/code_internal.h"
#include "protocol/value/code_reader.h"

namespace vorn {

using code_internal::AppendCountedBytes;
using code_internal::AppendCountedRpcString;
using code_internal::AppendCountedUtf16;
using code_internal::AppendCountedUtf8;

namespace {

// Type groups used by TypeCheck. Each group accepts its own members plus rpc_Variant, and
// rpc_String belongs to both the text group and the bytes group.
bool IsTextType(TRpcValueTypes t) {
  return t == rpc_Text || t == rpc_String || t == rpc_WideString || t == rpc_Variant;
}
// Integer group: a TypeCheck for any integer width succeeds on any integer class.
bool IsIntegerType(TRpcValueTypes t) {
  return t == rpc_Integer || t == rpc_Cardinal || t == rpc_LargeInt || t == rpc_OID || t == rpc_Variant;
}
// Float group: currency and date-time count as floats here, even though currency is stored as
// whole ten-thousandths.
bool IsFloatType(TRpcValueTypes t) {
  return t == rpc_Float || t == rpc_Currency || t == rpc_DateTime || t == rpc_Variant;
}
// Bytes group: a string value passes a byte check because its text converts to and from bytes
// through the RpcString mapping.
bool IsBytesType(TRpcValueTypes t) {
  return t == rpc_String || t == rpc_ByteStream || t == rpc_ByteArray || t == rpc_Variant;
}
bool IsBooleanType(TRpcValueTypes t) { return t == rpc_Boolean || t == rpc_Variant; }
bool IsExceptionType(TRpcValueTypes t) { return t == rpc_Exception || t == rpc_Variant; }
bool IsVariableType(TRpcValueTypes t) { return t == rpc_Variable || t == rpc_Variant; }

// Doubles that fit a signed 64-bit integer once rounded or truncated.
bool FitsInt64(double x) { return x >= -9223372036854775808.0 && x < 9223372036854775808.0; }

// Keeps the low 32 bits and reads them as signed, with two's-complement wrap. For example,
// 4294967297 gives 1 and 2147483648 gives -2147483648. The integer getters narrow through this
// helper instead of refusing a value that is out of range.
std::int32_t Low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Ten-thousandths to whole units, halves to the even neighbour.
std::int64_t CurrencyToWhole(std::int64_t c) {
  // C++ division truncates toward zero, so the remainder has the sign of c. That is why the
  // magnitude ar is compared and the rounding step follows the sign of c.
  std::int64_t q = c / 10000;
  std::int64_t r = c % 10000;
  std::int64_t ar = r < 0 ? -r : r;
  // Rounds away from zero past the half, and at exactly half only when q is odd. Worked values:
  // 25000 gives q=2 and stays 2; 35000 gives q=3, which is odd, so it becomes 4; -25001 gives q=-2
  // with ar=5001, so it becomes -3.
  if (ar > 5000 || (ar == 5000 && (q % 2) != 0)) q += (c < 0 ? -1 : 1);
  return q;
}

// Signed decimal text through IntToText; used by Integer, LargeInt and OID.
std::u16string DecimalText(std::int64_t v) { return IntToText(v); }

// Pairs bytes into UTF-16 units, low byte first, so the bytes 0x41 0x00 give u'A'. The division
// size/2 truncates, which drops a trailing odd byte.
std::u16string Utf16Units(std::string_view bytes) {
  std::u16string out;
  out.resize(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

// Copies the bytes of a byte string into a TRpcBytes vector.
TRpcBytes ToBytes(std::string_view s) { return TRpcBytes(s.begin(), s.end()); }

// "<letter>=<text>;" at `at`; returns the end.
template <class Write>
char* WritePlain(char* at, char letter, bool empty, Write write) {
  // The buffer must hold the letter, '=', ';' and the longest number text, or a short code would
  // overrun AppendShort's stack buffer.
  static_assert(kMaxNumberTextBytes + 3 <= kShortCodeBytes);
  *at++ = letter;
  *at++ = '=';
  // When `empty` is set, nothing is written between '=' and ';'. Zero therefore encodes as e.g.
  // "I=;", and each reader maps empty content back to zero or false.
  if (!empty) at = write(at);
  *at++ = ';';
  return at;
}

// The code of a value whose code is always short, assembled on the stack and
// appended at once: one append per cell instead of three.
void AppendShort(TRpcHugeString& out, const TRpcValueObject& value) {
  // Sized by kShortCodeBytes, which the static_assert in WritePlain ties to the longest number
  // text. Only Integer, Cardinal, LargeInt, OID, Float, Currency and DateTime call this, and their
  // WriteShortCode always returns an end pointer.
  char buf[kShortCodeBytes];
  // WriteShortCode returns the end of what it wrote, so append(buf, end) copies exactly the code.
  out.bytes().append(buf, value.WriteShortCode(buf));
}

using code_internal::kShortText;

}  // namespace

// ---- shared parts ---------------------------------------------------------

#define VORN_TYPE_AND_COPY(Class, Type, Group)                                             \
  TRpcValueTypes Class::GetType() const { return Type; }                                  \
  bool Class::TypeCheck(TRpcValueTypes type) const { return Group(type); }                \
  std::unique_ptr<TRpcValueObject> Class::copyOf() const {                                \
    auto copy = std::make_unique<Class>();                                                \
    copy->CopyFrom(*this);                                                                \
    return copy;                                                                          \
  }


// Each expansion fixes GetType to one type and TypeCheck to its group. copyOf default-constructs
// the same class and fills it with CopyFrom, so every class listed needs a default constructor and
// a CopyFrom that accepts its own type.
VORN_TYPE_AND_COPY(TRpcTextValue, rpc_Text, IsTextType)
VORN_TYPE_AND_COPY(TRpcStringValue, rpc_String, IsTextType)
VORN_TYPE_AND_COPY(TRpcWideStringValue, rpc_WideString, IsTextType)
VORN_TYPE_AND_COPY(TRpcExceptionValue, rpc_Exception, IsExceptionType)
VORN_TYPE_AND_COPY(TRpcVariableName, rpc_Variable, IsVariableType)
VORN_TYPE_AND_COPY(TRpcBooleanValue, rpc_Boolean, IsBooleanType)
VORN_TYPE_AND_COPY(TRpcIntegerValue, rpc_Integer, IsIntegerType)
VORN_TYPE_AND_COPY(TRpcCardinalValue, rpc_Cardinal, IsIntegerType)
VORN_TYPE_AND_COPY(TRpcLargeIntValue, rpc_LargeInt, IsIntegerType)
VORN_TYPE_AND_COPY(TRpcOIDValue, rpc_OID, IsIntegerType)
VORN_TYPE_AND_COPY(TRpcFloatValue, rpc_Float, IsFloatType)
VORN_TYPE_AND_COPY(TRpcCurrencyValue, rpc_Currency, IsFloatType)
VORN_TYPE_AND_COPY(TRpcDateTimeValue, rpc_DateTime, IsFloatType)
VORN_TYPE_AND_COPY(TRpcByteStream, rpc_ByteStream, IsBytesType)
VORN_TYPE_AND_COPY(TRpcByteArray, rpc_ByteArray, IsBytesType)
#undef VORN_TYPE_AND_COPY

// ---- the three string classes ---------------------------------------------

#define VORN_TEXT_CLASS(Class)                                                              \
  void Class::SetNull(bool value) {                                                         \
    if (value) FValue.clear();                                                              \
  }                                                                                         \
  bool Class::GetBoolean() const { return TextToBoolean(FValue); }                          \
  RpcCurrency Class::GetCurrency() const { return FValue.empty() ? 0 : TextToCurrency(FValue); } \
  RpcDateTime Class::GetDateTime() const { return FValue.empty() ? 0.0 : TextToDateTime(FValue); } \
  std::int32_t Class::GetInteger() const { return FValue.empty() ? 0 : TextToInt32(FValue); } \
  std::uint32_t Class::GetCardinal() const {                                                \
    return FValue.empty() ? 0 : static_cast<std::uint32_t>(TextToInt64(FValue));            \
  }                                                                                         \
  std::int64_t Class::GetLargeInt() const { return FValue.empty() ? 0 : TextToInt64(FValue); } \
  double Class::GetFloat() const { return FValue.empty() ? 0.0 : TextToFloat(FValue); }     \
  std::u16string Class::GetString() const { return FValue; }                               \
  std::u16string Class::GetWideString() const { return FValue; }                           \
  std::u16string Class::GetText() const { return FValue; }                                  \
  void Class::SetString(std::u16string_view value) { FValue.assign(value); }                \
  void Class::SetWideString(std::u16string_view value) { FValue.assign(value); }            \
  void Class::SetText(std::u16string_view value) { FValue.assign(value); }                  \
  void Class::SetVariant(const Variant& value) {                                            \
    if (!AcceptsVariant(value.kind())) FailConvert(" to Variant.");                          \
    FValue = value.text();                                                                  \
  }

VORN_TEXT_CLASS(TRpcTextValue)
VORN_TEXT_CLASS(TRpcStringValue)
VORN_TEXT_CLASS(TRpcWideStringValue)
#undef VORN_TEXT_CLASS

TRpcBytes TRpcTextValue::GetByteArray() const { return ToBytes(TextToUtf8(FValue)); }
// String reads its bytes through the RpcString mapping (the same mapping its "S" code uses), while
// Text and WideString give UTF-8 bytes.
TRpcBytes TRpcStringValue::GetByteArray() const { return ToBytes(RpcStringToBytes(FValue)); }
TRpcBytes TRpcWideStringValue::GetByteArray() const { return ToBytes(TextToUtf8(FValue)); }
// The three text classes report three Variant kinds: UString, String and OleStr.
Variant TRpcTextValue::GetVariant() const { return Variant::UString(FValue); }
Variant TRpcStringValue::GetVariant() const { return Variant::String(FValue); }
Variant TRpcWideStringValue::GetVariant() const { return Variant::OleStr(FValue); }
// Text and WideString accept OleStr, String and UString. String (next function) refuses UString,
// so SetVariant throws " to Variant." for that kind.
bool TRpcTextValue::AcceptsVariant(VarKind k) const {
  return k == VarKind::kOleStr || k == VarKind::kString || k == VarKind::kUString;
}
bool TRpcStringValue::AcceptsVariant(VarKind k) const { return k == VarKind::kOleStr || k == VarKind::kString; }
bool TRpcWideStringValue::AcceptsVariant(VarKind k) const {
  return k == VarKind::kOleStr || k == VarKind::kString || k == VarKind::kUString;
}

// Element letters: "T" carries UTF-8, "S" carries the RpcString byte form, and "W" carries two
// bytes per unit, which Utf16Units reads back low byte first.
void TRpcTextValue::to_Code(TRpcHugeString& out) const { AppendCountedUtf8(out.bytes(), "T", FValue); }
void TRpcStringValue::to_Code(TRpcHugeString& out) const { AppendCountedRpcString(out.bytes(), "S", FValue); }
void TRpcWideStringValue::to_Code(TRpcHugeString& out) const { AppendCountedUtf16(out.bytes(), "W", FValue); }
// A text longer than kShortText units has no short form, and nullptr is returned for it. A shorter
// text writes the same counted element into `at` and returns its end.
char* TRpcTextValue::WriteShortCode(char* at) const {
  return FValue.size() > kShortText ? nullptr : code_internal::WriteCountedUtf8(at, "T", FValue);
}
char* TRpcStringValue::WriteShortCode(char* at) const {
  return FValue.size() > kShortText ? nullptr : code_internal::WriteCountedRpcString(at, "S", FValue);
}
char* TRpcWideStringValue::WriteShortCode(char* at) const {
  return FValue.size() > kShortText ? nullptr : code_internal::WriteCountedUtf16(at, "W", FValue);
}

// ReadCountedElement takes the "T" element at `position`, advances `position`, and the UTF-8
// content is decoded into FValue.
void TRpcTextValue::from_Code(std::string_view code, std::int64_t& position) {
  FValue = Utf8ToText(ReadCountedElement(code, position, "T"));
}
void TRpcStringValue::from_Code(std::string_view code, std::int64_t& position) {
  FValue = BytesToRpcString(ReadCountedElement(code, position, "S"));
}
void TRpcWideStringValue::from_Code(std::string_view code, std::int64_t& position) {
  // Each pair of content bytes becomes one unit. An odd byte count loses its last byte.
  FValue = Utf16Units(ReadCountedElement(code, position, "W"));
}

// ---- exception and variable name ------------------------------------------

#define VORN_MESSAGE_CLASS(Class, Spec)                                                     \
  void Class::SetNull(bool value) {                                                         \
    if (value) FValue.clear();                                                              \
  }                                                                                         \
  std::u16string Class::GetString() const { return FValue; }                                \
  std::u16string Class::GetWideString() const { return FValue; }                            \
  std::u16string Class::GetText() const { return FValue; }                                  \
  TRpcBytes Class::GetByteArray() const { return ToBytes(TextToUtf8(FValue)); }             \
  Variant Class::GetVariant() const { return Variant::UString(FValue); }                    \
  void Class::to_Code(TRpcHugeString& out) const { AppendCountedUtf8(out.bytes(), Spec, FValue); } \
  char* Class::WriteShortCode(char* at) const {                                             \
    return FValue.size() > kShortText ? nullptr : code_internal::WriteCountedUtf8(at, Spec, FValue); \
  }                                                                                         \
  void Class::from_Code(std::string_view code, std::int64_t& position) {                    \
    FValue = Utf8ToText(ReadCountedElement(code, position, Spec));                          \
  }

// Exception and variable-name values keep their message as text and encode it as UTF-8 under "E"
// or "V". The macro defines only their text, byte and Variant reads, not numeric ones.
VORN_MESSAGE_CLASS(TRpcExceptionValue, "E")
VORN_MESSAGE_CLASS(TRpcVariableName, "V")
#undef VORN_MESSAGE_CLASS

std::u16string TRpcExceptionValue::GetException() const { return FValue; }
// SetException and SetVarName replace the whole message with the given text.
void TRpcExceptionValue::SetException(std::u16string_view value) { FValue.assign(value); }
std::u16string TRpcVariableName::GetVarName() const { return FValue; }
void TRpcVariableName::SetVarName(std::u16string_view value) { FValue.assign(value); }

// ---- boolean --------------------------------------------------------------

void TRpcBooleanValue::SetNull(bool value) {
  // A null boolean is false. SetNull(false) leaves the value unchanged, as it does in every class
  // in this file.
  if (value) FValue = false;
}
bool TRpcBooleanValue::GetBoolean() const { return FValue; }
// 10000 ten-thousandths is one whole unit, so true reads as currency 1.0000.
RpcCurrency TRpcBooleanValue::GetCurrency() const { return FValue ? 10000 : 0; }
std::int32_t TRpcBooleanValue::GetInteger() const { return FValue ? 1 : 0; }
double TRpcBooleanValue::GetFloat() const { return FValue ? 1.0 : 0.0; }
// The text form is the single letters T and F, and GetWideString and GetText return the same
// letters.
std::u16string TRpcBooleanValue::GetString() const { return FValue ? u"T" : u"F"; }
std::u16string TRpcBooleanValue::GetWideString() const { return GetString(); }
std::u16string TRpcBooleanValue::GetText() const { return GetString(); }
// One byte: 1 for true, 0 for false.
TRpcBytes TRpcBooleanValue::GetByteArray() const { return TRpcBytes{static_cast<std::uint8_t>(FValue ? 1 : 0)}; }
Variant TRpcBooleanValue::GetVariant() const { return Variant::Boolean(FValue); }
void TRpcBooleanValue::SetBoolean(bool value) { FValue = value; }
bool TRpcBooleanValue::AcceptsVariant(VarKind k) const { return k == VarKind::kBoolean; }
void TRpcBooleanValue::SetVariant(const Variant& value) {
  if (!AcceptsVariant(value.kind())) FailConvert(" to Variant.");
  FValue = value.bool_value();
}
// True writes "B=T;" and false writes "B=;", the same bytes WriteShortCode produces.
void TRpcBooleanValue::to_Code(TRpcHugeString& out) const { out.Append(FValue ? "B=T;" : "B=;"); }
char* TRpcBooleanValue::WriteShortCode(char* at) const {
  // `empty` is !FValue, so only a true value writes its 'T'.
  return WritePlain(at, 'B', !FValue, [](char* p) {
    *p = 'T';
    return p + 1;
  });
}
void TRpcBooleanValue::from_Code(std::string_view code, std::int64_t& position) {
  std::string_view content = ReadPlainElement(code, position, "B");
  // Empty content reads as false; any other content is decided by BytesToBoolean.
  FValue = !content.empty() && BytesToBoolean(content);
}

// ---- the four integer classes ---------------------------------------------

namespace {

// Seven integer kinds are accepted: signed from 8 to 64 bits and unsigned from 8 to 32 bits. Any
// other kind is refused.
bool IntegerVariant(VarKind k) {
  switch (k) {
    case VarKind::kInt8:
    case VarKind::kInt16:
    case VarKind::kInt32:
    case VarKind::kInt64:
    case VarKind::kUInt8:
    case VarKind::kUInt16:
    case VarKind::kUInt32:
      return true;
    default:
      return false;
  }
}

}  // namespace

// `Wide` is the expression that widens FValue to int64, so GetFloat and GetDateTime share one body
// across the four classes. SetVariant passes the Variant's integer through SetLargeInt, so each
// class narrows it the same way it narrows SetLargeInt.
#define VORN_INTEGER_CLASS(Class, Wide)                                                     \
  void Class::SetNull(bool value) {                                                         \
    if (value) FValue = 0;                                                                  \
  }                                                                                         \
  bool Class::GetBoolean() const { return FValue != 0; }                                    \
  RpcDateTime Class::GetDateTime() const { return static_cast<double>(Wide); }              \
  double Class::GetFloat() const { return static_cast<double>(Wide); }                      \
  bool Class::AcceptsVariant(VarKind k) const { return IntegerVariant(k); }                 \
  void Class::SetVariant(const Variant& value) {                                            \
    if (!AcceptsVariant(value.kind())) FailConvert(" to Variant.");                          \
    SetLargeInt(value.int_value());                                                         \
  }                                                                                         \
  std::u16string Class::GetWideString() const { return GetString(); }                       \
  std::u16string Class::GetText() const { return GetString(); }

// Integer and Cardinal widen their 32-bit value to int64 first. A Cardinal 4294967295 therefore
// reads as float 4294967295.0, not -1.
VORN_INTEGER_CLASS(TRpcIntegerValue, static_cast<std::int64_t>(FValue))
VORN_INTEGER_CLASS(TRpcCardinalValue, static_cast<std::int64_t>(FValue))
VORN_INTEGER_CLASS(TRpcLargeIntValue, FValue)
VORN_INTEGER_CLASS(TRpcOIDValue, FValue)
#undef VORN_INTEGER_CLASS

// Integer
RpcCurrency TRpcIntegerValue::GetCurrency() const { return static_cast<RpcCurrency>(FValue) * 10000; }
// A 32-bit value times 10000 always fits in the 64-bit currency, so no range check is needed here.
std::int32_t TRpcIntegerValue::GetInteger() const { return FValue; }
std::u16string TRpcIntegerValue::GetString() const { return DecimalText(FValue); }
Variant TRpcIntegerValue::GetVariant() const { return Variant::Int32(FValue); }
void TRpcIntegerValue::SetInteger(std::int32_t value) { FValue = value; }
void TRpcIntegerValue::to_Code(TRpcHugeString& out) const { AppendShort(out, *this); }
// Letter 'I'; zero writes "I=;" and WriteIntText writes the digits.
char* TRpcIntegerValue::WriteShortCode(char* at) const {
  return WritePlain(at, 'I', FValue == 0, [this](char* p) { return WriteIntText(p, FValue); });
}
void TRpcIntegerValue::from_Code(std::string_view code, std::int64_t& position) {
  std::string_view content = ReadPlainElement(code, position, "I");
  // Empty content reads as 0; otherwise BytesToInt32 parses the text.
  FValue = content.empty() ? 0 : BytesToInt32(content);
}

// Cardinal
RpcCurrency TRpcCardinalValue::GetCurrency() const { return static_cast<RpcCurrency>(FValue) * 10000; }
// Values above 2147483647 wrap to negative: 4294967295 reads as -1.
std::int32_t TRpcCardinalValue::GetInteger() const { return static_cast<std::int32_t>(FValue); }
std::int64_t TRpcCardinalValue::GetLargeInt() const { return FValue; }
// Unsigned decimal text, so 4294967295 prints as itself.
std::u16string TRpcCardinalValue::GetString() const { return UIntToText(FValue); }
Variant TRpcCardinalValue::GetVariant() const { return Variant::UInt32(FValue); }
// Stores the bit pattern of the signed value: -1 becomes 4294967295.
void TRpcCardinalValue::SetInteger(std::int32_t value) { FValue = static_cast<std::uint32_t>(value); }
void TRpcCardinalValue::SetCardinal(std::uint32_t value) { FValue = value; }
// Keeps only the low 32 bits: 4294967296 is stored as 0, and 4294967297 is stored as 1.
void TRpcCardinalValue::SetLargeInt(std::int64_t value) { FValue = static_cast<std::uint32_t>(value); }
void TRpcCardinalValue::to_Code(TRpcHugeString& out) const { AppendShort(out, *this); }
char* TRpcCardinalValue::WriteShortCode(char* at) const {
  // Letter 'K'; WriteUIntText writes the digits unsigned, so the full 32-bit range round-trips.
  return WritePlain(at, 'K', FValue == 0, [this](char* p) { return WriteUIntText(p, FValue); });
}
void TRpcCardinalValue::from_Code(std::string_view code, std::int64_t& position) {
  std::string_view content = ReadPlainElement(code, position, "K");
  // Parsed as a 64-bit number, then cut to its low 32 bits, the same narrowing SetLargeInt
  // applies.
  FValue = content.empty() ? 0 : static_cast<std::uint32_t>(BytesToInt64(content));
}

// LargeInt and OID
#define VORN_WIDE_CLASS(Class, Spec)                                                        \
  RpcCurrency Class::GetCurrency() const {                                                  \
    if (FValue > INT64_MAX / 10000 || FValue < INT64_MIN / 10000) FailConvert(" to Currency."); \
    return FValue * 10000;                                                                  \
  }                                                                                         \
  std::int32_t Class::GetInteger() const { return Low32(FValue); }                          \
  std::int64_t Class::GetLargeInt() const { return FValue; }                                \
  std::u16string Class::GetString() const { return DecimalText(FValue); }                   \
  Variant Class::GetVariant() const { return Variant::Int64(FValue); }                      \
  void Class::SetInteger(std::int32_t value) { FValue = value; }                            \
  void Class::SetLargeInt(std::int64_t value) { FValue = value; }                           \
  void Class::to_Code(TRpcHugeString& out) const { AppendShort(out, *this); }               \
  char* Class::WriteShortCode(char* at) const {                                             \
    return WritePlain(at, Spec[0], FValue == 0, [this](char* p) { return WriteIntText(p, FValue); }); \
  }                                                                                         \
  void Class::from_Code(std::string_view code, std::int64_t& position) {                    \
    std::string_view content = ReadPlainElement(code, position, Spec);                      \
    FValue = content.empty() ? 0 : BytesToInt64(content);                                   \
  }

// Expands for LargeInt ("L") and OID ("O"). GetCurrency throws " to Currency." when FValue*10000
// would leave the int64 range, i.e. beyond ±922337203685477 whole units. GetInteger keeps the low
// 32 bits, and Spec[0] is the letter passed to WritePlain.
VORN_WIDE_CLASS(TRpcLargeIntValue, "L")
VORN_WIDE_CLASS(TRpcOIDValue, "O")
#undef VORN_WIDE_CLASS

// ---- float, currency, date-time -------------------------------------------

namespace {

// Float kinds accepted by Float and DateTime; DateTime also accepts kDate.
bool FloatVariant(VarKind k) { return k == VarKind::kSingle || k == VarKind::kDouble; }

}  // namespace

void TRpcFloatValue::SetNull(bool value) {
  if (value) FValue = 0.0;
}
bool TRpcFloatValue::GetBoolean() const { return FValue != 0.0; }
RpcCurrency TRpcFloatValue::GetCurrency() const {
  // Scales to ten-thousandths and rounds with nearbyint. In the default rounding mode, 1.23456
  // gives 12345.6, which becomes 12346.
  double scaled = FValue * 10000.0;
  // FitsInt64 is false for NaN, because every comparison with NaN fails, and for values of
  // ±9.22e18 or more. Those cases throw before the cast.
  if (!FitsInt64(scaled)) FailConvert(" to Currency.");
  return static_cast<RpcCurrency>(std::nearbyint(scaled));
}
RpcDateTime TRpcFloatValue::GetDateTime() const { return FValue; }
// Rounds rather than truncates: 2.7 gives 3, and in the default mode 2.5 gives 2 and 3.5 gives 4.
std::int64_t TRpcFloatValue::GetLargeInt() const {
  if (!FitsInt64(FValue)) FailConvert(" to Integer.");
  return static_cast<std::int64_t>(std::nearbyint(FValue));
}
// Rounds to 64 bits first, then keeps the low 32 bits, so a float outside the int32 range wraps
// instead of throwing.
std::int32_t TRpcFloatValue::GetInteger() const { return Low32(GetLargeInt()); }
double TRpcFloatValue::GetFloat() const { return FValue; }
std::u16string TRpcFloatValue::GetString() const { return FloatToText(FValue); }
std::u16string TRpcFloatValue::GetWideString() const { return GetString(); }
std::u16string TRpcFloatValue::GetText() const { return GetString(); }
Variant TRpcFloatValue::GetVariant() const { return Variant::Double(FValue); }
void TRpcFloatValue::SetFloat(double value) { FValue = value; }
bool TRpcFloatValue::AcceptsVariant(VarKind k) const { return FloatVariant(k); }
void TRpcFloatValue::SetVariant(const Variant& value) {
  if (!AcceptsVariant(value.kind())) FailConvert(" to Variant.");
  FValue = value.real_value();
}
void TRpcFloatValue::to_Code(TRpcHugeString& out) const { AppendShort(out, *this); }
char* TRpcFloatValue::WriteShortCode(char* at) const {
  // Letter 'F'. Both 0.0 and -0.0 compare equal to zero, so both write "F=;" and read back as 0.0.
  return WritePlain(at, 'F', FValue == 0.0, [this](char* p) { return WriteFloatText(p, FValue); });
}
void TRpcFloatValue::from_Code(std::string_view code, std::int64_t& position) {
  std::string_view content = ReadPlainElement(code, position, "F");
  FValue = content.empty() ? 0.0 : BytesToFloat(content);
}

void TRpcCurrencyValue::SetNull(bool value) {
  if (value) FValue = 0;
}
bool TRpcCurrencyValue::GetBoolean() const { return FValue != 0; }
RpcCurrency TRpcCurrencyValue::GetCurrency() const { return FValue; }
// Divides the stored ten-thousandths by 10000: 12345 gives 1.2345. GetFloat below does the same.
RpcDateTime TRpcCurrencyValue::GetDateTime() const { return static_cast<double>(FValue) / 10000.0; }
// Rounds to whole units with halves going to the even neighbour (CurrencyToWhole): 25000 gives 2,
// and 35000 gives 4.
std::int64_t TRpcCurrencyValue::GetLargeInt() const { return CurrencyToWhole(FValue); }
std::int32_t TRpcCurrencyValue::GetInteger() const { return Low32(GetLargeInt()); }
double TRpcCurrencyValue::GetFloat() const { return static_cast<double>(FValue) / 10000.0; }
std::u16string TRpcCurrencyValue::GetString() const { return CurrencyToText(FValue); }
std::u16string TRpcCurrencyValue::GetWideString() const { return GetString(); }
std::u16string TRpcCurrencyValue::GetText() const { return GetString(); }
Variant TRpcCurrencyValue::GetVariant() const { return Variant::Currency(FValue); }
void TRpcCurrencyValue::SetCurrency(RpcCurrency value) { FValue = value; }
// Only kCurrency is accepted. SetVariant stores the Variant's integer as raw ten-thousandths.
bool TRpcCurrencyValue::AcceptsVariant(VarKind k) const { return k == VarKind::kCurrency; }
void TRpcCurrencyValue::SetVariant(const Variant& value) {
  if (!AcceptsVariant(value.kind())) FailConvert(" to Variant.");
  FValue = value.int_value();
}
void TRpcCurrencyValue::to_Code(TRpcHugeString& out) const { AppendShort(out, *this); }
char* TRpcCurrencyValue::WriteShortCode(char* at) const {
  // Letter 'C'; WriteCurrencyText writes the amount, and zero writes "C=;".
  return WritePlain(at, 'C', FValue == 0, [this](char* p) { return WriteCurrencyText(p, FValue); });
}
void TRpcCurrencyValue::from_Code(std::string_view code, std::int64_t& position) {
  std::string_view content = ReadPlainElement(code, position, "C");
  FValue = content.empty() ? 0 : BytesToCurrency(content);
}

void TRpcDateTimeValue::SetNull(bool value) {
  if (value) FValue = 0.0;
}
bool TRpcDateTimeValue::GetBoolean() const { return FValue != 0.0; }
// Same scaling and range check as Float::GetCurrency.
RpcCurrency TRpcDateTimeValue::GetCurrency() const {
  double scaled = FValue * 10000.0;
  if (!FitsInt64(scaled)) FailConvert(" to Currency.");
  return static_cast<RpcCurrency>(std::nearbyint(scaled));
}
RpcDateTime TRpcDateTimeValue::GetDateTime() const { return FValue; }
std::int64_t TRpcDateTimeValue::GetLargeInt() const {
  if (!FitsInt64(FValue)) FailConvert(" to Integer.");
  // Truncates toward zero instead of rounding, so only the integer part is kept: 45000.75 gives
  // 45000, and -0.5 gives 0.
  return static_cast<std::int64_t>(std::trunc(FValue));
}
std::int32_t TRpcDateTimeValue::GetInteger() const { return Low32(GetLargeInt()); }
double TRpcDateTimeValue::GetFloat() const { return FValue; }
std::u16string TRpcDateTimeValue::GetString() const { return DateTimeToText(FValue); }
std::u16string TRpcDateTimeValue::GetWideString() const { return GetString(); }
std::u16string TRpcDateTimeValue::GetText() const { return GetString(); }
Variant TRpcDateTimeValue::GetVariant() const { return Variant::Date(FValue); }
void TRpcDateTimeValue::SetDateTime(RpcDateTime value) { FValue = value; }
// Accepts kSingle, kDouble and kDate.
bool TRpcDateTimeValue::AcceptsVariant(VarKind k) const { return FloatVariant(k) || k == VarKind::kDate; }
void TRpcDateTimeValue::SetVariant(const Variant& value) {
  if (!AcceptsVariant(value.kind())) FailConvert(" to Variant.");
  FValue = value.real_value();
}
void TRpcDateTimeValue::to_Code(TRpcHugeString& out) const { AppendShort(out, *this); }
char* TRpcDateTimeValue::WriteShortCode(char* at) const {
  return WritePlain(at, 'D', FValue == 0.0, [this](char* p) { return WriteDateTimeText(p, FValue); });
}
void TRpcDateTimeValue::from_Code(std::string_view code, std::int64_t& position) {
  std::string_view content = ReadPlainElement(code, position, "D");
  FValue = content.empty() ? 0.0 : BytesToDateTime(content);
}

// ---- byte stream and byte array -------------------------------------------

void TRpcByteStream::SetNull(bool value) {
  // A null byte stream destroys its stream. The readers then return empty text and empty bytes,
  // and the code writes an empty "BS" element.
  if (value) FValue.reset();
}
// Replaces any stream held before. The returned pointer is borrowed and stays valid until FValue
// is replaced or reset.
TRpcMemoryStream* TRpcByteStream::NewStream() {
  FValue = std::make_unique<TRpcMemoryStream>();
  return FValue.get();
}
std::u16string TRpcByteStream::GetString() const {
  return FValue == nullptr ? std::u16string() : BytesToRpcString(FValue->bytes());
}
std::u16string TRpcByteStream::GetWideString() const { return GetString(); }
std::u16string TRpcByteStream::GetText() const { return GetString(); }
TRpcBytes TRpcByteStream::GetByteArray() const {
  return FValue == nullptr ? TRpcBytes() : ToBytes(FValue->bytes());
}
// Creates an empty stream when none is held, so this never returns nullptr and cannot be const.
TRpcMemoryStream* TRpcByteStream::GetByteStream() {
  if (FValue == nullptr) FValue = std::make_unique<TRpcMemoryStream>();
  return FValue.get();
}
Variant TRpcByteStream::GetVariant() const { return Variant::String(GetString()); }
void TRpcByteStream::SetByteStream(const TRpcMemoryStream& stream) {
  // Storing the held stream again does nothing. Any other stream has its bytes and position
  // copied, so the caller's stream stays separate from this value.
  if (&stream == FValue.get()) return;
  auto copy = std::make_unique<TRpcMemoryStream>(stream.bytes());
  copy->SetPosition(stream.Position());
  FValue = std::move(copy);
}
void TRpcByteStream::to_Code(TRpcHugeString& out) const {
  // With no stream, an empty "BS" element is written. It reads back as an empty stream rather than
  // a null one.
  AppendCountedBytes(out.bytes(), "BS", FValue == nullptr ? std::string_view() : std::string_view(FValue->bytes()));
}
// Byte values never have a short form.
char* TRpcByteStream::WriteShortCode(char*) const { return nullptr; }
void TRpcByteStream::from_Code(std::string_view code, std::int64_t& position) {
  std::string_view content = ReadCountedElement(code, position, "BS");
  // Always makes a new stream, even for empty content, replacing any stream held before.
  FValue = std::make_unique<TRpcMemoryStream>(std::string(content));
}

void TRpcByteArray::SetNull(bool value) {
  if (value) FValue.clear();
}
std::u16string TRpcByteArray::GetString() const {
  // The bytes become text through the same mapping TRpcStringValue uses for its "S" code.
  return BytesToRpcString(std::string_view(reinterpret_cast<const char*>(FValue.data()), FValue.size()));
}
std::u16string TRpcByteArray::GetWideString() const { return GetString(); }
std::u16string TRpcByteArray::GetText() const { return GetString(); }
TRpcBytes TRpcByteArray::GetByteArray() const { return FValue; }
Variant TRpcByteArray::GetVariant() const { return Variant::String(GetString()); }
void TRpcByteArray::SetByteArray(const TRpcBytes& value) { FValue = value; }
void TRpcByteArray::to_Code(TRpcHugeString& out) const {
  // The byte array's content is written unchanged as a counted "BA" element.
  AppendCountedBytes(out.bytes(), "BA",
                     std::string_view(reinterpret_cast<const char*>(FValue.data()), FValue.size()));
}
char* TRpcByteArray::WriteShortCode(char*) const { return nullptr; }
void TRpcByteArray::from_Code(std::string_view code, std::int64_t& position) {
  std::string_view content = ReadCountedElement(code, position, "BA");
  // Copies the "BA" content byte for byte into FValue.
  FValue.assign(content.begin(), content.end());
}

}  // namespace vorn
