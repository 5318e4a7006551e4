#ifndef VORN_PROTOCOL_SERVER_SESSION_ID_H_
#define VORN_PROTOCOL_SERVER_SESSION_ID_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// Session identifiers: a fresh random GUID written as 32 upper-case
// hexadecimal digits with no braces or dashes. Free functions; thread-safe.
namespace vorn {

// Fills `out` with random bytes; false when none can be had.
using RandomBytesSource = std::function<bool(std::span<std::uint8_t, 16> out)>;

// The operating system's random source: getrandom(2) on Linux,
// BCryptGenRandom on Windows.
[[nodiscard]] bool SystemRandomBytes(std::span<std::uint8_t, 16> out);

// The 16 bytes of a GUID printed the way its fields are: the first field
// (bytes 0-3, little-endian) as 8 digits, the second and third (bytes 4-5,
// 6-7, little-endian) as 4 digits each, then bytes 8-15 as 2 digits each.
[[nodiscard]] std::string FormatGuidId(std::span<const std::uint8_t, 16> guid);

// A new random (version 4) GUID from `source`, formatted; "" when the source
// fails.
[[nodiscard]] std::string NewSessionId(const RandomBytesSource& source = SystemRandomBytes);

}  // namespace vorn

#endif  // VORN_PROTOCOL_SERVER_SESSION_ID_H_
