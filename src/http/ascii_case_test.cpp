#include "http/ascii_case.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vorn::http {
namespace {

TEST(EqualsIgnoringAsciiCaseTest, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"Host", "HOST", true},
      {"Content-Length", "content-length", true},       // a word and a tail
      {"TRANSFER-ENCODING", "transfer-encoding", true},  // two words and a tail
      {"Content-Lengtx", "content-length", false},       // differs in the tail
      {"Contenu-Length", "content-length", false},       // differs in the word
      {"Host", "Hosts", false},
      {"@[\\]^_", "`{|}~_", false},  // neighbours of the letters, a case bit apart
      {"\xC3\x80", "\xE3\xA0", false},  // not ASCII: no case to fold
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal);
  }
}

// Every pair of bytes, at the start and the end of a word and of a tail,
// against a byte at a time.
TEST(EqualsIgnoringAsciiCaseTest, AgreesWithAByteAtATimeForEveryPairOfBytes) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (std::size_t length : {1, 7, 8, 9, 16}) {
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        std::string a(length, 'k');
        std::string b(length, 'K');
        a.front() = a.back() = static_cast<char>(x);
        b.front() = b.back() = static_cast<char>(y);
        const bool expected = lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
        if (EqualsIgnoringAsciiCase(a, b) != expected) {
          ADD_FAILURE() << "length " << length << ", bytes " << x << " and " << y;
          return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::http
