/*
 * Table tests of header and query lookup on HttpRequest and of the wire form of reply heads.
 * SCOPED_TRACE names each case, so a failure shows which row broke.
 */
#include <string>

#include <gtest/gtest.h>

#include "http/http_reply.h"
#include "http/http_server.h"

namespace vorn::http {
namespace {

TEST(HttpRequestTest, HeaderIgnoresAsciiCaseAndTakesTheFirst) {
  HttpRequest request;
  // The duplicate names differ in case, to show that the first line wins, not the last one or the
  // exact-case one.
  request.headers = {{"Host", "a:8181"}, {"X-Forwarded-For", "10.0.0.1"}, {"x-forwarded-for", "10.0.0.2"},
                     {"Empty", ""}};
  struct Case {
    const char* name;
    std::string want;
  };
  // "Hos" checks that a prefix of a name does not match. "Empty" checks that a present empty value
  // reads the same as a missing header.
  const Case cases[] = {
      {"HOST", "a:8181"}, {"host", "a:8181"},  {"X-FORWARDED-FOR", "10.0.0.1"},
      {"Empty", ""},      {"Missing", ""},     {"Hos", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(request.Header(c.name), c.want);
  }
}

TEST(HttpRequestTest, QueryParamMatchesNamesExactly) {
  struct Case {
    const char* query;
    const char* name;
    std::string want;
  };
  // "IDX=1" must not match ID. "A=1&&ID=x=y" shows that an empty pair is skipped and that only the
  // first "=" splits.
  const Case cases[] = {
      {"ID=NEW", "ID", "NEW"},
      {"ID=NEW", "id", ""},
      {"ACTION=HELLO&ID=ABC", "ID", "ABC"},
      {"ID=1&ID=2", "ID", "1"},
      {"IDX=1&ID=2", "ID", "2"},
      {"ID", "ID", ""},
      {"ID=", "ID", ""},
      {"ID=a%20b+c", "ID", "a%20b+c"},  // values as sent
      {"A=1&&ID=x=y", "ID", "x=y"},
      {"", "ID", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.name);
    HttpRequest request;
    request.query = c.query;
    EXPECT_EQ(request.QueryParam(c.name), c.want);
  }
}

TEST(HttpReplyTest, HeadWireForm) {
  struct Case {
    const char* name;
    HttpResponse response;
    ReplyFraming framing;
    std::string want;
  };
  // The "head" case gives the same head as a GET would: Content-Length stays 4 for the body
  // "body".
  const Case cases[] = {
      {"plain", {200, "OK", {}, "I=1;"}, {}, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"},
      {"200 with a text of its own", {200, "Fine", {}, ""}, {}, "HTTP/1.1 200 Fine\r\nContent-Length: 0\r\n\r\n"},
      {"module status, cookies",
       {410, "Session locked", {{"ID", "ABC"}, {"B", "2"}}, ""},
       {},
       "HTTP/1.1 410 Session locked\r\nContent-Length: 0\r\nSet-Cookie: ID=ABC\r\nSet-Cookie: B=2\r\n\r\n"},
      {"closing", {200, "OK", {}, "x"}, {false, false, false},
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\n"},
      {"1.0 keep-alive", {200, "OK", {}, ""}, {true, true, false},
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
      {"head", {200, "OK", {}, "body"}, {true, false, true}, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"},
      // A text can never add a header line of its own.
      {"line breaks dropped", {409, "Bad\r\nX-Evil: 1", {{"ID", "a\r\nb"}}, ""}, {},
       "HTTP/1.1 409 BadX-Evil: 1\r\nContent-Length: 0\r\nSet-Cookie: ID=ab\r\n\r\n"},
      {"status out of range", {42, "Odd", {}, ""}, {}, "HTTP/1.1 500 Odd\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The prefix checks that AppendReplyHead appends and keeps what out already holds.
    std::string head = "kept:";
    AppendReplyHead(c.response, c.framing, head);
    EXPECT_EQ(head, "kept:" + c.want);
  }
  // A refusal always has a zero length and closes the connection.
  EXPECT_EQ(SerializeRefusal(413, "Payload Too Large"),
            "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace vorn::http
