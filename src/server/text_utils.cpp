/*
 * Implements the text and path helpers. Private templates do the trimming, the delimiter choice
 * and the folder cut once for char16_t and for char, and thin public overloads forward to them.
 * PosFrom and CopyRange turn the program's 1-based positions into 0-based indexes and back.
 */
#include "server/text_utils.h"

#include <cstdlib>
#include <type_traits>

namespace vorn {

namespace {

template <typename Char>
bool IsBlank(Char c) {
  // The cast to unsigned keeps char bytes at 0x80 and above, such as parts of UTF-8 sequences,
  // above the limit; as signed values they would compare as negative and be trimmed.
  return static_cast<std::make_unsigned_t<Char>>(c) <= 0x20;
}

template <typename Char>
std::basic_string<Char> Trimmed(std::basic_string_view<Char> s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  // Returns an owning copy, unlike TrimBlanks, which returns a view.
  return std::basic_string<Char>(s.substr(begin, end - begin));
}

template <typename Char>
std::basic_string<Char> AddDelimiter(std::basic_string_view<Char> path) {
  std::basic_string<Char> result = Trimmed(path);
  if (result.empty()) return result;
  const Char last = result.back();
  if (last == Char('/') || last == Char('\\')) return result;
  // A database folder named by server.txt may be a Windows server's, so keep
  // to the delimiter the path already uses.
  const bool windows_style = result.find(Char('\\')) != std::basic_string<Char>::npos;
  result.push_back(windows_style ? Char('\\') : Char('/'));
  return result;
}

template <typename Char>
std::basic_string<Char> Folder(std::basic_string_view<Char> path) {
  // Scanning back from the end makes the last delimiter win. "C:srv.exe" stops at ":" and gives
  // "C:"; an empty path skips the loop.
  for (std::size_t i = path.size(); i > 0; --i) {
    const Char c = path[i - 1];
    if (c == Char('/') || c == Char('\\') || c == Char(':')) {
      return std::basic_string<Char>(path.substr(0, i));
    }
  }
  return {};
}

}  // namespace

std::u16string PadRight(std::u16string_view text, int width, char16_t fill) {
  std::u16string result(text);
  // Sizes count UTF-16 units. A width of 0 or less is refused before the cast, so a negative width
  // never becomes a huge size_t.
  if (width > 0 && result.size() < static_cast<std::size_t>(width)) {
    result.append(static_cast<std::size_t>(width) - result.size(), fill);
  }
  return result;
}

std::u16string AddTrailingDelimiter(std::u16string_view path) { return AddDelimiter(path); }
std::string AddTrailingDelimiter(std::string_view path) { return AddDelimiter(path); }

int PosFrom(std::u16string_view sub, std::u16string_view text, int start) {
  if (sub.empty() || sub.size() > text.size() || start <= 0) return 0;
  // This cannot underflow, because the test above ensured that `sub` is no longer than `text`.
  const std::size_t last = text.size() - sub.size();  // last 0-based index where `sub` fits
  // A start beyond `last` skips the loop and gives 0. Example: "ab" in "xxabxxab" from 4 tries
  // indexes 3 to 6, matches at 6 and returns 7. Every index is tried, so a failed partial match
  // never skips a later match.
  for (std::size_t i = static_cast<std::size_t>(start) - 1; i <= last; ++i) {
    if (text[i] == sub[0] && text.compare(i + 1, sub.size() - 1, sub.substr(1)) == 0) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

bool ContainsFrom(std::u16string_view sub, std::u16string_view text, int start) {
  return PosFrom(sub, text, start) != 0;
}

std::u16string FolderOfPath(std::u16string_view path) { return Folder(path); }
std::string FolderOfPath(std::string_view path) { return Folder(path); }

std::u16string CopyRange(std::u16string_view text, int from, int count) {
  if (count <= 0) return {};
  // A `from` of 0 counts as 1, so "abc", 0, 2 gives "ab"; substr then cuts `count` short at the
  // end.
  const std::size_t begin = from < 1 ? 0 : static_cast<std::size_t>(from) - 1;
  if (begin >= text.size()) return {};
  return std::u16string(text.substr(begin, static_cast<std::size_t>(count)));
}

}  // namespace vorn
