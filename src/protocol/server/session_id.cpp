#include "protocol/server/session_id.h"

#include <array>

namespace vorn {

std::string FormatGuidId(std::span<const std::uint8_t, 16> guid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Print order: the little-endian fields reversed, then the tail as is.
  static constexpr std::array<int, 16> kOrder = {3, 2, 1, 0, 5, 4, 7, 6,
                                                 8, 9, 10, 11, 12, 13, 14, 15};
  std::string id;
  id.reserve(32);
  for (int i : kOrder) {
    id.push_back(kHex[guid[i] >> 4]);
    id.push_back(kHex[guid[i] & 0x0F]);
  }
  return id;
}

std::string NewSessionId(const RandomBytesSource& source) {
  std::array<std::uint8_t, 16> bytes{};
  if (!source || !source(std::span<std::uint8_t, 16>(bytes))) return {};
  // Mark it as a random GUID, as the operating system's GUID source does.
  bytes[7] = static_cast<std::uint8_t>((bytes[7] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return FormatGuidId(std::span<const std::uint8_t, 16>(bytes));
}

}  // namespace vorn
