#include <langinfo.h>
#include <locale.h>

#include "protocol/text/decimal_separator.h"

namespace vorn::text_internal {

// Read through a private locale object, so that nothing touches, or races
// with, the process-wide locale.
char MachineDecimalSeparator() {
  static const char separator = [] {
    char result = '.';
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc != static_cast<locale_t>(0)) {
      result = UsableDecimalSeparator(nl_langinfo_l(RADIXCHAR, loc));
      freelocale(loc);
    }
    return result;
  }();
  return separator;
}

}  // namespace vorn::text_internal
