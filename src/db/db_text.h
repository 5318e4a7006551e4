#ifndef VORN_DB_DB_TEXT_H_
#define VORN_DB_DB_TEXT_H_

#include <string>
#include <string_view>

// Text helpers of the database layer. Firebird speaks standard UTF-8 (a
// character outside the BMP is one 4-byte sequence), unlike the wire form of
// the protocol, so the layer has its own conversions.
namespace vorn::db {

// Standard UTF-8 to UTF-16. Bytes that do not form a valid sequence become
// U+FFFD each, so text of a column in character set NONE never fails.
[[nodiscard]] std::u16string DbTextToUtf16(std::string_view utf8);
void AppendDbTextToUtf16(std::u16string& out, std::string_view utf8);
// UTF-16 to standard UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string Utf16ToDbText(std::u16string_view text);
// Bytes to characters one to one (byte b gives character b).
[[nodiscard]] std::u16string BytesToChars(std::string_view bytes);

// Equality that ignores the case of the ASCII letters only.
[[nodiscard]] bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b);
// ASCII letters a-z to A-Z; every other character unchanged.
[[nodiscard]] std::u16string AsciiUpper(std::u16string_view text);

}  // namespace vorn::db

#endif  // VORN_DB_DB_TEXT_H_
