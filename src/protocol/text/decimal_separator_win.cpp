#include <windows.h>

#include "protocol/text/decimal_separator.h"

namespace vorn::text_internal {

// The user's regional settings, as Windows programs read them; the C
// runtime's locale is left alone.
char MachineDecimalSeparator() {
  static const char separator = [] {
    wchar_t text[8] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, text, 8) <= 0) return '.';
    char narrow[3] = {};
    if (text[0] == L'\0' || text[0] >= 0x80 || text[1] != L'\0') return '.';
    narrow[0] = static_cast<char>(text[0]);
    return UsableDecimalSeparator(narrow);
  }();
  return separator;
}

}  // namespace vorn::text_internal
