#ifndef VORN_PROTOCOL_TEXT_DECIMAL_SEPARATOR_H_
#define VORN_PROTOCOL_TEXT_DECIMAL_SEPARATOR_H_

namespace vorn::text_internal {

// The decimal separator of the machine's own number settings (LC_NUMERIC
// from the environment on Linux, the user's locale on Windows), read once.
// Only a one-byte ASCII separator that cannot be part of a number otherwise
// is of interest, since it is accepted beside "." when numbers are read;
// anything else gives ".". Thread-safe.
[[nodiscard]] char MachineDecimalSeparator();

// The rule above for a separator text; "." when `separator` does not qualify.
[[nodiscard]] constexpr char UsableDecimalSeparator(const char* separator) {
  if (separator == nullptr || separator[0] == '\0' || separator[1] != '\0') return '.';
  const char c = separator[0];
  if (static_cast<unsigned char>(c) >= 0x80 || c == '-' || c == '+' || (c >= '0' && c <= '9') || c == 'e' ||
      c == 'E') {
    return '.';
  }
  return c;
}

}  // namespace vorn::text_internal

#endif  // VORN_PROTOCOL_TEXT_DECIMAL_SEPARATOR_H_
