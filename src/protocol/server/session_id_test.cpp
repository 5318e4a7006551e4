/*
 * Tests that FormatGuidId prints GUID fields in order, that NewSessionId gives 64 distinct
 * 32-digit upper-case IDs with version and variant set, and that a failing or empty source gives
 * "".
 */
#include "protocol/server/session_id.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace vorn {
namespace {

TEST(SessionIdTest, FieldsPrintLikeAGuid) {
  std::array<std::uint8_t, 16> bytes{};
  // Byte i holds i * 0x11, so each byte's printed position shows.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(i * 0x11);
  // Data1 = bytes 0-3 little-endian, Data2 = 4-5, Data3 = 6-7, then 8-15 in order.
  EXPECT_EQ(FormatGuidId(bytes), "33221100554477668899AABBCCDDEEFF");
}

TEST(SessionIdTest, NewIdsAreRandomVersionFourGuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = NewSessionId();
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id;
    EXPECT_EQ(id[12], '4') << id;                            // version nibble
    EXPECT_NE(std::string("89AB").find(id[16]), std::string::npos) << id;  // variant
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(SessionIdTest, NoRandomBytesGivesNoId) {
  EXPECT_EQ(NewSessionId([](std::span<std::uint8_t, 16>) { return false; }), "");
  // An empty function counts as a failing source.
  EXPECT_EQ(NewSessionId(RandomBytesSource()), "");
}

}  // namespace
}  // namespace vorn
