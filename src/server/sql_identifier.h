#ifndef VORN_SERVER_SQL_IDENTIFIER_H_
#define VORN_SERVER_SQL_IDENTIFIER_H_

#include <string>
#include <string_view>

// Checks for the pieces of client input that the remote functions write into
// SQL text themselves (sequence, table and column names, unquoted literals).
// Anything that passes cannot end a name or literal early, start a comment or
// add a second statement. Every function is pure and thread-safe.
namespace vorn {

// A letter A to Z or a to z first, then only such letters, the digits 0 to 9,
// "_" and "$". Firebird reads such a name unquoted as one identifier.
[[nodiscard]] bool IsPlainIdentifier(std::u16string_view name);

// An optional "-", one or more digits, optionally "." and one or more digits,
// optionally an exponent: "E" or "e", an optional sign, one or more digits.
[[nodiscard]] bool IsPlainNumber(std::u16string_view text);

// `text` without its leading and trailing characters at or below U+0020
// (blanks and control characters).
[[nodiscard]] std::u16string_view TrimBlanks(std::u16string_view text);

// `text` with the letters a to z turned into A to Z; every other character,
// accented letters included, stays as it is.
[[nodiscard]] std::u16string UpperAscii(std::u16string_view text);

}  // namespace vorn

#endif  // VORN_SERVER_SQL_IDENTIFIER_H_
