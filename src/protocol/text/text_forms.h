#ifndef VORN_PROTOCOL_TEXT_TEXT_FORMS_H_
#define VORN_PROTOCOL_TEXT_TEXT_FORMS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text forms of booleans, numbers, dates and texts, shared by the value
// conversions and the code format. None of them depends on the locale.
// Parsing failures throw EConvertError (rpc_errors.h) with the exact texts
// clients expect.
namespace vorn {

// Boolean text rule: "", "0", "F", "N", "FALSE", "NO" (ASCII case ignored)
// are false; every other text is true.
[[nodiscard]] bool TextToBoolean(std::u16string_view text);

// Integer text: decimal, "-" for negatives.
[[nodiscard]] std::u16string IntToText(std::int64_t value);
[[nodiscard]] std::u16string UIntToText(std::uint64_t value);
// Throws "'%s' is not a valid integer value" for non-numbers and out-of-range.
[[nodiscard]] std::int32_t TextToInt32(std::u16string_view text);
[[nodiscard]] std::int64_t TextToInt64(std::u16string_view text);

// Float text: general format, 15 significant digits, "." always.
[[nodiscard]] std::u16string FloatToText(double value);
// Throws "'%s' is not a valid floating point value".
[[nodiscard]] double TextToFloat(std::u16string_view text);

// Currency text; `ten_thousandths` is the value scaled by 10000.
[[nodiscard]] std::u16string CurrencyToText(std::int64_t ten_thousandths);
// Parsed like a float, rounded to 4 decimals (half to even).
[[nodiscard]] std::int64_t TextToCurrency(std::u16string_view text);

// Date-time text; `days` counts from 1899-12-30, the fraction is the time.
[[nodiscard]] std::u16string DateTimeToText(double days);
// Throws the part's own message + CR LF + "Invalid date format.".
[[nodiscard]] double TextToDateTime(std::u16string_view text);

// UTF-8 one UTF-16 unit at a time (a surrogate pair becomes two 3-byte
// sequences). Appending form for writers that build a buffer.
void AppendUtf8(std::string& out, std::u16string_view text);
[[nodiscard]] std::string TextToUtf8(std::u16string_view text);
// Stops at the first cut-off or malformed sequence; never fails.
[[nodiscard]] std::u16string Utf8ToText(std::string_view bytes);
// True when `bytes` are well-formed UTF-8 of characters up to U+FFFF (no
// surrogates, shortest forms only): then they are already what AppendUtf8
// writes for the text they hold, and can be copied as they are.
[[nodiscard]] bool IsWireUtf8(std::string_view bytes);

// 8-bit strings: characters 0..255 are their byte, others fold through
// Windows-1252 or become '?'. Bytes become characters one to one.
void AppendRpcStringBytes(std::string& out, std::u16string_view text);
// The byte of one character of an 8-bit string.
[[nodiscard]] char RpcStringByte(char16_t c);
[[nodiscard]] std::string RpcStringToBytes(std::u16string_view text);
[[nodiscard]] std::u16string BytesToRpcString(std::string_view bytes);

// Calendar helpers for the date-time double, shared with the database layer.
struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
[[nodiscard]] double EncodeDateTime(const DateTimeParts& parts);  // throws EConvertError on invalid parts
// Throws EConvertError for a NaN, infinite or astronomically large value.
[[nodiscard]] DateTimeParts DecodeDateTime(double days);

// Byte-level forms for the code writer and reader, which call them for every
// cell of large datasets: they append to, or read from, byte strings without
// building UTF-16 text on the way. They write and accept exactly what the
// UTF-16 forms above do; a failure message quotes the bytes one character
// per byte, as the code text holds them.
void AppendIntText(std::string& out, std::int64_t value);
void AppendUIntText(std::string& out, std::uint64_t value);
void AppendFloatText(std::string& out, double value);
void AppendCurrencyText(std::string& out, std::int64_t ten_thousandths);
// Throws EConvertError for a NaN, infinite or astronomically large value.
void AppendDateTimeText(std::string& out, double days);
// Buffer forms of the five above, for writers that assemble a whole element
// before appending it: write at `p`, which has room for kMaxNumberTextBytes,
// and return the end of what was written.
inline constexpr std::size_t kMaxNumberTextBytes = 64;
char* WriteIntText(char* p, std::int64_t value);
char* WriteUIntText(char* p, std::uint64_t value);
char* WriteFloatText(char* p, double value);
char* WriteCurrencyText(char* p, std::int64_t ten_thousandths);
// Throws EConvertError for a NaN, infinite or astronomically large value.
char* WriteDateTimeText(char* p, double days);
[[nodiscard]] bool BytesToBoolean(std::string_view bytes);
[[nodiscard]] std::int32_t BytesToInt32(std::string_view bytes);
[[nodiscard]] std::int64_t BytesToInt64(std::string_view bytes);
[[nodiscard]] double BytesToFloat(std::string_view bytes);
[[nodiscard]] std::int64_t BytesToCurrency(std::string_view bytes);
[[nodiscard]] double BytesToDateTime(std::string_view bytes);

// Number of bytes AppendUtf8 writes for `text`; lets a writer put the count
// of counted content before the content itself, and then hand the count to
// the second AppendUtf8 so that the text is measured once.
[[nodiscard]] std::size_t Utf8Length(std::u16string_view text);
// `utf8_length` must be Utf8Length(text).
void AppendUtf8(std::string& out, std::u16string_view text, std::size_t utf8_length);
// Appending form of Utf8ToText.
void AppendUtf8ToText(std::u16string& out, std::string_view bytes);

// Non-throwing integer parses for callers that pick their own failure.
[[nodiscard]] bool TryTextToInt64(std::u16string_view text, std::int64_t* value);
[[nodiscard]] bool TryBytesToInt64(std::string_view bytes, std::int64_t* value);

}  // namespace vorn

#endif  // VORN_PROTOCOL_TEXT_TEXT_FORMS_H_
