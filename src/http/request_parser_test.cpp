/*
 * Tests the request parser by feeding it requests in pieces, the way a connection does. Feed keeps
 * the unused bytes in a buffer in front of the next piece, and sets the body limit once the header
 * is done. The first test checks that pieces of 1 byte, 5 bytes or the whole text give the same
 * request. The second checks that each broken limit or rule ends with the expected Beast error.
 */
#include "http/request_parser.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/http/error.hpp>
#include <gtest/gtest.h>

namespace vorn::http {
namespace {

namespace beast = boost::beast;

// What one request came to, fed to a parser `piece` bytes at a time the way
// a connection feeds it: unused bytes stay in front of the next ones.
struct Outcome {
  boost::system::error_code ec;  // the error that ended it, if any
  bool done = false;
  HttpRequest request;
  bool keep_alive = false;
  int version = 0;
  std::size_t left = 0;  // bytes after the request, not taken
};

// Loops until the parser is done or the text runs out, calling Put on the whole buffer each time,
// so bytes the parser left are offered again together with the new ones.
Outcome Feed(std::string_view text, std::size_t piece, std::size_t max_header_bytes = 4096,
             std::uint64_t max_body_bytes = 1 << 20) {
  Outcome out;
  RequestParser parser(out.request, max_header_bytes);
  std::string buffer;
  std::size_t sent = 0;
  bool limited = false;
  while (!parser.Done()) {
    // New bytes are added only when the buffer is empty or the parser asked for more. Otherwise
    // the leftover is put again as it is, as when the parser stopped at the end of the header with
    // body bytes still behind it.
    if (buffer.empty() || out.ec == beast::http::error::need_more) {
      // Everything is sent and the parser still wants more, so the request stays unfinished and
      // done comes out false.
      if (sent == text.size()) break;
      const std::size_t n = std::min(piece, text.size() - sent);
      buffer.append(text.substr(sent, n));
      sent += n;
    }
    const std::size_t used = parser.Put(buffer, out.ec);
    buffer.erase(0, used);
    if (out.ec && out.ec != beast::http::error::need_more) return out;
    // The limit is set once, right after the header, as the connection does. A body_limit error
    // can therefore only come from a Put after this point.
    if (parser.HeaderDone() && !limited) {
      limited = true;
      parser.LimitBody(max_body_bytes);
    }
  }
  // need_more at the end only means the text ran out, so it is cleared. A request cut short then
  // shows as no error with done false.
  if (out.ec == beast::http::error::need_more) out.ec = {};
  out.done = parser.Done();
  out.keep_alive = parser.KeepAlive();
  out.version = parser.Version();
  // Counts bytes put but not taken plus bytes never sent. For "head still coming", all 27 bytes
  // are left because nothing is taken before the head ends. For the first case, the 18 bytes of
  // "GET / HTTP/1.1\r\n\r\n" are left behind the body.
  out.left = buffer.size() + (text.size() - sent);
  return out;
}

TEST(RequestParserTest, ARequestComesOutTheSameWhateverPiecesItArrivesIn) {
  struct Case {
    const char* name;
    std::string text;
    bool done;
    std::string body;
    std::size_t left;
  };
  const Case cases[] = {
      {"plain, with a body and the next request behind",
       "POST /biolife?ID=NEW HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nI=1;GET / HTTP/1.1\r\n\r\n", true,
       "I=1;", 18},
      {"plain, no body", "GET /biolife HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true, "", 0},
      {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nI=1\r\n1\r\n;\r\n0\r\n\r\n", true,
       "I=1;", 0},
      {"folded header", "POST / HTTP/1.1\r\nX-A: a\r\n b\r\nContent-Length: 2\r\n\r\nok", true, "ok", 0},
      {"body still coming", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", false, "abc", 0},
      {"head still coming", "POST / HTTP/1.1\r\nContent-Le", false, "", 27},
  };
  for (const Case& c : cases) {
    // The text fed whole is the reference for the method, URI, headers, keep-alive and version,
    // which the cases do not spell out.
    const Outcome whole = Feed(c.text, c.text.size());
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, c.text.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Outcome out = Feed(c.text, piece);
      EXPECT_FALSE(out.ec) << out.ec.message();
      EXPECT_EQ(out.done, c.done);
      EXPECT_EQ(out.request.body, c.body);
      EXPECT_EQ(out.request.received_length, c.body.size());
      EXPECT_EQ(out.left, c.left);
      EXPECT_EQ(out.request.method, whole.request.method);
      EXPECT_EQ(out.request.uri, whole.request.uri);
      EXPECT_EQ(out.request.headers, whole.request.headers);
      EXPECT_EQ(out.keep_alive, whole.keep_alive);
      EXPECT_EQ(out.version, whole.version);
    }
  }
}

TEST(RequestParserTest, RefusesWhatBreaksTheLimitsOrTheRules) {
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n";
  struct Case {
    const char* name;
    std::string text;
    std::size_t max_header_bytes;
    std::uint64_t max_body_bytes;
    beast::http::error want;  // need_more: accepted
  };
  const Case cases[] = {
      {"head exactly at the limit", head + "I=1;", head.size(), 100, beast::http::error::need_more},
      // Beast holds the request line and the fields each to the limit, so a
      // whole head may pass it by up to its request line's length.
      {"fields over the limit", "POST / HTTP/1.1\r\nX-Pad: " + std::string(100, 'a') + "\r\n\r\n", 64, 100,
       beast::http::error::header_limit},
      {"head never ends", std::string(5000, 'A'), 4096, 100, beast::http::error::header_limit},
      {"declared body over the limit", head + "I=1;", 4096, 3, beast::http::error::body_limit},
      {"chunked body over the limit",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nI=1;\r\n0\r\n\r\n", 4096, 3,
       beast::http::error::body_limit},
      {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 4096, 100,
       beast::http::error::multiple_content_length},
      {"control byte in a header", std::string("GET / HTTP/1.1\r\nX: a\x01\r\n\r\n"), 4096, 100,
       beast::http::error::bad_value},
  };
  for (const Case& c : cases) {
    // Byte-at-a-time feeding checks that the limits hold while the head is still growing. For
    // example, 5000 bytes with no end must fail at the 4096 header limit either way.
    for (std::size_t piece : {std::size_t{1}, c.text.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Outcome out = Feed(c.text, piece, c.max_header_bytes, c.max_body_bytes);
      if (c.want == beast::http::error::need_more) {
        EXPECT_FALSE(out.ec) << out.ec.message();
        EXPECT_TRUE(out.done);
      } else {
        EXPECT_EQ(out.ec, c.want) << out.ec.message();
      }
    }
  }
}

}  // namespace
}  // namespace vorn::http
