#ifndef VORN_SERVER_TEXT_UTILS_H_
#define VORN_SERVER_TEXT_UTILS_H_

#include <string>
#include <string_view>

// Small text and path helpers of the data module. Text is UTF-16 and
// positions are 1-based UTF-16 units, as everywhere in the program. The path
// helpers also come in a UTF-8 std::string form for file-system paths: they
// only look for the ASCII delimiters, so working on bytes is exact there.
// Every function is thread-safe (pure, or reads the environment).
namespace vorn {

// `text` followed by as many `fill` characters as make it `width` long;
// unchanged when it is already that long or longer.
[[nodiscard]] std::u16string PadRight(std::u16string_view text, int width, char16_t fill);

// The user's temporary folder ($TMPDIR, else "/tmp", on Linux; GetTempPath on
// Windows), ending in the delimiter; the text stops at the first NUL
// character; empty when no folder is known. Defined in host_paths_*.cpp.
[[nodiscard]] std::u16string TempFolder();
[[nodiscard]] std::string TempFolderUtf8();

// `path` without leading and trailing white space (characters up to U+0020)
// and, unless that is empty or already ends with "/" or "\", with a delimiter
// appended: "\" when the path holds a "\" (a Windows server's folder), "/"
// otherwise.
[[nodiscard]] std::u16string AddTrailingDelimiter(std::u16string_view path);
[[nodiscard]] std::string AddTrailingDelimiter(std::string_view path);

// Position of the first occurrence of `sub` in `text` that begins at or after
// `start`; 0 when there is none, when `sub` is empty or longer than `text`, or
// when `start` is 0 or less. Exact, case-sensitive comparison.
[[nodiscard]] int PosFrom(std::u16string_view sub, std::u16string_view text, int start);
[[nodiscard]] bool ContainsFrom(std::u16string_view sub, std::u16string_view text, int start);

// The leading part of `path` up to and including its last "/", "\" or ":";
// empty when it holds none of them.
[[nodiscard]] std::u16string FolderOfPath(std::u16string_view path);
[[nodiscard]] std::string FolderOfPath(std::string_view path);

// The `count` characters of `text` from position `from` on, cut short at the
// end of `text`; empty when `from` lies beyond the end or `count` <= 0. A
// `from` below 1 counts as 1.
[[nodiscard]] std::u16string CopyRange(std::u16string_view text, int from, int count);

}  // namespace vorn

#endif  // VORN_SERVER_TEXT_UTILS_H_
