/*
 * Checks that ReadPlainHead reads each head exactly as Beast's request parser does, or else
 * declines it and leaves the request cleared. It also checks that FindHeadEnd finds the blank line
 * both in one look and when resumed. Each case is cut at FindHeadEnd's result and read here. A
 * head read here is also fed whole to Beast through ReadWithBeast, and the two views are compared
 * field by field. Declined heads are not compared, because from then on the full parser alone
 * judges them.
 */
#include "http/plain_head.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <gtest/gtest.h>

namespace vorn::http {
namespace {

namespace beast = boost::beast;

// What Beast's own parser makes of a head, in the request's terms; nullopt
// when it refuses the head.
struct BeastView {
  // Filled with the same fields that the plain reader sets (line, fields in arrival order and
  // declared length), so that the two can be compared with ==.
  HttpRequest request;
  PlainHead head;
};

std::optional<BeastView> ReadWithBeast(std::string_view text) {
  beast::http::request_parser<beast::http::empty_body> parser;
  // eager(false) makes put stop once the header is done, so the body that a Content-Length
  // announces is not waited for, and a head-only text is used up exactly.
  parser.eager(false);
  // Far above any case's size, so that no case is refused for its length.
  parser.header_limit(64 * 1024);
  beast::error_code ec;
  const std::size_t used = parser.put(boost::asio::buffer(text.data(), text.size()), ec);
  // A head counts only when Beast finished it and used every byte; a blank line that does not end
  // the text is a refusal.
  if (ec || !parser.is_header_done() || used != text.size()) return std::nullopt;
  const auto& message = parser.get();
  BeastView view;
  view.request.method = std::string(message.method_string());
  view.request.uri = std::string(message.target());
  // Beast gives only the target, so it is split at the first '?' as ReadRequestLine does:
  // "/biolife?ID=NEW&X=1" gives file name "/biolife" and query "ID=NEW&X=1".
  const std::size_t q = view.request.uri.find('?');
  view.request.file_name = view.request.uri.substr(0, q);
  if (q != std::string::npos) view.request.query = view.request.uri.substr(q + 1);
  for (const auto& field : message) {
    view.request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    if (field.name() == beast::http::field::expect && beast::iequals(field.value(), "100-continue")) {
      view.head.expects_continue = true;
    }
  }
  // Beast has a content length only when a Content-Length came, so no such line leaves
  // declared_length empty on both sides.
  if (parser.content_length()) view.request.declared_length = *parser.content_length();
  view.head.version = static_cast<int>(message.version());
  // Beast's own HTTP/1.0 and 1.1 rule; the "HTTP/1.0 told both" case checks that close plus
  // keep-alive gives the same answer on both sides.
  view.head.keep_alive = parser.keep_alive();
  return view;
}

// The cases come in three groups: plain heads read here, valid heads left to the full parser, and
// malformed heads, which must be declined too.
TEST(PlainHeadTest, ReadsWhatBeastReadsOrLeavesItToBeast) {
  struct Case {
    const char* name;
    std::string head;
    bool plain;  // read here rather than left to the full parser
  };
  // The long value and target cases put a tab, DEL or space past the first eight bytes, so that
  // AllInWide's word test, and not only its byte tail, meets them.
  const Case cases[] = {
      {"echo as wrk sends it",
       "POST /biolife HTTP/1.1\r\nHost: 127.0.0.1:8181\r\nContent-Length: 4\r\n"
       "Content-Type: application/octet-stream\r\n\r\n",
       true},
      {"query and no headers", "GET /biolife?ID=NEW&X=1 HTTP/1.1\r\n\r\n", true},
      {"HTTP/1.0 closes", "GET / HTTP/1.0\r\nHost: a\r\n\r\n", true},
      {"HTTP/1.0 kept alive", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
      {"HTTP/1.0 told both", "GET / HTTP/1.0\r\nConnection: close\r\nConnection: keep-alive\r\n\r\n", true},
      {"HTTP/1.1 told to close", "POST /biolife HTTP/1.1\r\nCONNECTION: Close\r\nContent-Length: 0\r\n\r\n", true},
      {"blanks around values trimmed", "GET / HTTP/1.1\r\nX-A:  \t v a l \t \r\nX-B:\r\nX-C:   \r\n\r\n", true},
      {"expect 100-continue", "POST / HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 9\r\n\r\n", true},
      {"other expectation", "POST / HTTP/1.1\r\nExpect: something\r\n\r\n", true},
      {"length with zeros in front", "POST / HTTP/1.1\r\nContent-Length: 0012\r\n\r\n", true},
      {"tab inside a long value", "GET /abcdefghijklmnop HTTP/1.1\r\nX-A: abcdefgh\tijklmnop\r\n\r\n", true},
      {"odd but valid tokens", "M-1!#$%&'*+.^_`|~ /x HTTP/1.1\r\nX!#$%&'*+-.^_`|~9: v\r\n\r\n", true},

      {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false},
      {"length twice, same value", "POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\n", false},
      {"length as a list", "POST / HTTP/1.1\r\nContent-Length: 4, 4\r\n\r\n", false},
      {"connection with two options", "GET / HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\n\r\n", false},
      {"upgrade", "GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", false},
      {"proxy-connection", "GET / HTTP/1.1\r\nProxy-Connection: close\r\n\r\n", false},
      {"folded value", "GET / HTTP/1.1\r\nX-A: one\r\n two\r\n\r\n", false},
      {"byte above ASCII in a value", "GET / HTTP/1.1\r\nX-A: caf\xc3\xa9\r\n\r\n", false},
      {"byte above ASCII in the target", "GET /caf\xc3\xa9 HTTP/1.1\r\n\r\n", false},
      {"HTTP/2.0 line", "GET / HTTP/2.0\r\n\r\n", false},

      {"bad: no target", "GET  HTTP/1.1\r\n\r\n", false},
      {"bad: space in a name", "GET / HTTP/1.1\r\nX A: v\r\n\r\n", false},
      {"bad: empty name", "GET / HTTP/1.1\r\n: v\r\n\r\n", false},
      {"bad: no colon", "GET / HTTP/1.1\r\nX-A v\r\n\r\n", false},
      {"bad: length not a number", "POST / HTTP/1.1\r\nContent-Length: 4x\r\n\r\n", false},
      {"bad: length empty", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", false},
      {"bad: two lengths", "POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", false},
      {"bad: length and chunked", "POST / HTTP/1.1\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n",
       false},
      {"bad: control byte in a value", std::string("GET / HTTP/1.1\r\nX-A: a\x01z\r\n\r\n"), false},
      {"bad: DEL deep in a long value", "GET / HTTP/1.1\r\nX-A: abcdefghij\x7fklmnop\r\n\r\n", false},
      {"bad: space deep in a long target", "GET /abcdefghij klmnop HTTP/1.1\r\n\r\n", false},
      {"bad: bare LF", "GET / HTTP/1.1\nX-A: v\n\n", false},
      {"bad: lower-case version", "GET / http/1.1\r\n\r\n", false},
      {"bad: space before colon", "GET / HTTP/1.1\r\nX-A : v\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    // With no CRLFCRLF there is no head to read, and the case counts as declined; "bad: bare LF"
    // goes this way.
    const std::size_t end = FindHeadEnd(c.head, 0);
    const std::optional<PlainHead> plain =
        end == std::string_view::npos ? std::nullopt : ReadPlainHead(std::string_view(c.head).substr(0, end), request);
    EXPECT_EQ(plain.has_value(), c.plain);
    if (!plain) {
      // A declined head must leave the request empty, so that the full parser fills it from
      // nothing.
      EXPECT_TRUE(request.method.empty() && request.uri.empty() && request.headers.empty() &&
                  !request.declared_length);
      continue;
    }
    // Each case's text ends at its blank line, so a head that was read must end exactly there.
    EXPECT_EQ(end, c.head.size());
    const std::optional<BeastView> beast = ReadWithBeast(c.head);
    // A head read here but refused by Beast would be one that only this code accepts.
    ASSERT_TRUE(beast.has_value()) << "read here but refused by Beast";
    EXPECT_EQ(request.method, beast->request.method);
    EXPECT_EQ(request.uri, beast->request.uri);
    EXPECT_EQ(request.file_name, beast->request.file_name);
    EXPECT_EQ(request.query, beast->request.query);
    EXPECT_EQ(request.headers, beast->request.headers);
    EXPECT_EQ(request.declared_length, beast->request.declared_length);
    EXPECT_EQ(plain->version, beast->head.version);
    EXPECT_EQ(plain->keep_alive, beast->head.keep_alive);
    EXPECT_EQ(plain->expects_continue, beast->head.expects_continue);
  }
}

// want is the offset just past "\r\n\r\n", 4 bytes before the end of "body"; every cut from 0 to
// the full size is tried.
TEST(PlainHeadTest, FindHeadEndGoesOnFromWhereItStopped) {
  const std::string text = "GET / HTTP/1.1\r\nHost: a\r\n\r\nbody";
  const std::size_t want = text.size() - 4;
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string_view part = std::string_view(text).substr(0, cut);
    const std::size_t first = FindHeadEnd(part, 0);
    EXPECT_EQ(first, cut >= want ? want : std::string_view::npos);
    // A caller that found nothing in `part` goes on from its last 3 bytes.
    if (cut < want) {
      // Going back 3 bytes finds a blank line split by the cut. At cut = want - 1 the part ends in
      // "\r\n\r", and cut - 3 = want - 4 is the blank line's first CR.
      EXPECT_EQ(FindHeadEnd(text, cut < 3 ? 0 : cut - 3), want);
    }
  }
}

}  // namespace
}  // namespace vorn::http
