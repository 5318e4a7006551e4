#ifndef VORN_PROTOCOL_VALUE_CODE_INTERNAL_H_
#define VORN_PROTOCOL_VALUE_CODE_INTERNAL_H_

// Helpers shared by the writers and readers of this folder. Internal.

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/text/rpc_errors.h"

namespace vorn::code_internal {

// ASCII text as UTF-16 (messages are built from ASCII pieces and names).
[[nodiscard]] std::u16string Ascii(std::string_view text);
// Bytes as characters one to one (how code text appears in messages).
[[nodiscard]] std::u16string BytesAsChars(std::string_view bytes);
[[nodiscard]] std::u16string Decimal(std::int64_t value);

[[noreturn]] void ThrowInfo(std::string_view ascii_message);
[[noreturn]] void ThrowInfo(std::u16string message);

// Makes room for `extra` more bytes, never less than doubling, so that
// estimates made by nested containers cannot turn growth quadratic.
void Grow(std::string& out, std::size_t extra);

// Appends the decimal form of `value`.
void AppendDecimal(std::string& out, std::int64_t value);

// UTF-8 of `text` (a field or function name), no count.
void AppendUtf8Name(std::string& out, std::u16string_view text);
// The UTF-8 of `text` written at `at`, which has room for three bytes a
// unit; returns the end. One unit at a time, surrogates as CESU-8.
[[nodiscard]] char* WriteUtf8(char* at, std::u16string_view text);

// Counted content: "<spec>=<n>\"<bytes>\";", or "<spec>=;" when empty.
void AppendCountedBytes(std::string& out, std::string_view spec, std::string_view bytes);
void AppendCountedUtf8(std::string& out, std::string_view spec, std::u16string_view text);
void AppendCountedRpcString(std::string& out, std::string_view spec, std::u16string_view text);
void AppendCountedUtf16(std::string& out, std::string_view spec, std::u16string_view text);

// Texts of at most this many UTF-16 units are short: their counted code,
// with a specifier of one or two letters, fits in kShortCodeBytes.
inline constexpr std::size_t kShortText = 64;

// Counted content written at `at` for a short text (kShortText units at
// most) and a specifier of one or two letters; returns the end.
[[nodiscard]] char* WriteCountedUtf8(char* at, std::string_view spec, std::u16string_view text);
[[nodiscard]] char* WriteCountedRpcString(char* at, std::string_view spec, std::u16string_view text);
[[nodiscard]] char* WriteCountedUtf16(char* at, std::string_view spec, std::u16string_view text);

// A container count: empty gives 0, below 0 gives 0; false when not an integer.
[[nodiscard]] bool ParseCount(std::string_view content, std::int64_t* count);

// Re-raises the exception being handled as ERpcInfo with `prefix` and the
// failure's class name: "<prefix><n><sep><class><colon><message>".
[[noreturn]] void RethrowLocated(const RpcError& error, std::string_view prefix, std::int64_t number,
                                 std::string_view colon);

// Counts nesting of values being read on this thread; refuses more than
// kMaxCodeNesting levels.
class NestingGuard {
 public:
  NestingGuard();
  ~NestingGuard();
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

}  // namespace vorn::code_internal

#endif  // VORN_PROTOCOL_VALUE_CODE_INTERNAL_H_
