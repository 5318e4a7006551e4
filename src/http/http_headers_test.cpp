/*
 * Checks how HttpHeaders reuses its lines: cleared lines keep their strings for the next head,
 * only the current lines are visible, and a large head gives up its memory when cleared.
 */
#include "http/http_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::http {
namespace {

TEST(HttpHeadersTest, ANextHeadOfTheSameShapeReusesTheStrings) {
  HttpHeaders headers;
  headers.emplace_back("Content-Type", "application/octet-stream");
  const char* const kept = headers.begin()->second.data();
  headers.clear();
  EXPECT_TRUE(headers.empty());
  headers.emplace_back("Content-Type", "application/json");
  // Same buffer address: the shorter value was assigned into the kept string with no new
  // allocation.
  EXPECT_EQ(headers.begin()->second.data(), kept);
  EXPECT_EQ(headers, (HttpHeaders{{"Content-Type", "application/json"}}));
}

TEST(HttpHeadersTest, OnlyTheLinesOfThisRequestCount) {
  HttpHeaders headers{{"Host", "a"}, {"Referer", "b"}, {"User-Agent", "c"}};
  headers.clear();
  headers.emplace_back("Host", "z");
  EXPECT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers, (HttpHeaders{{"Host", "z"}}));
  int seen = 0;
  for (const auto& [name, value] : headers) seen += name == "Host" && value == "z" ? 1 : 100;
  EXPECT_EQ(seen, 1);
}

TEST(HttpHeadersTest, ALargeHeadIsNotKeptOnceCleared) {
  HttpHeaders headers;
  // 64 KiB of string capacity is above the 8 KiB a cleared list may keep, so clear drops the whole
  // vector.
  headers.emplace_back("X-Big", std::string(64 * 1024, 'x'));
  headers.clear();
  headers.emplace_back("X-Small", "y");
  EXPECT_LT(headers.begin()->second.capacity(), 1024u);
}

}  // namespace
}  // namespace vorn::http
