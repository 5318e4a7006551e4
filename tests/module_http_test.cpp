// The server module end to end: real listener on loopback, the link, the
// module and a group of test functions.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "module_http_client.h"
#include "module_test_server.h"
#include "protocol/deflate/rpc_compression.h"
#include "protocol/server/server_module.h"

namespace vorn::e2e {
namespace {

using std::chrono::seconds;

// Appends a zero byte. The server treats a body ending in one as compressed, as the "not zlib" and
// reply-compression cases show.
std::string Z(std::string s) { return s + std::string(1, '\0'); }

std::string Unpack(const std::string& body) {
  std::string out;
  // 1 << 26 is 67108864, the bound passed to UncompressBody.
  EXPECT_TRUE(UncompressBody(body, 1 << 26, out));
  return out;
}

std::string TextCall(int len) { return "FC=text;RE=1;len:I=" + std::to_string(len) + ";"; }
std::string TextCode(int len) {
  // The value code expected from `text`. For a len of 247, 2 + 3 + 1 + 247 + 2 = 255 bytes, and
  // for 248 it is 256.
  return "T=" + std::to_string(len) + "\"" + std::string(static_cast<std::size_t>(len), 'a') + "\";";
}

class ModuleHttpTest : public ::testing::Test {
 protected:
  // Nothing else can run without a listener, so the test stops here if there is none.
  void SetUp() override { ASSERT_TRUE(server_.listening()); }

  // One request on a fresh connection. Unless `settle` is off, it returns
  // once the server has released every session (after writing the reply).
  Reply Post(const std::string& target, const std::string& body, const Headers& headers = {},
             const char* source = "127.0.0.1", bool settle = true) {
    Client c(server_.port(), source);
    EXPECT_TRUE(c.connected());
    auto reply = c.Post(target, body, headers);
    EXPECT_TRUE(reply.has_value()) << target;
    // Waiting for the release avoids a "Session locked" refusal on the next request to the same
    // session. The PostUnsettled requests skip it.
    if (settle) {
      EXPECT_TRUE(server_.WaitSessionsReleased());
    }
    // A missing reply has already been flagged by the check above, and the empty Reply lets the
    // test go on.
    return reply.value_or(Reply{});
  }
  // A request made while another one holds a session.
  Reply PostUnsettled(const std::string& target, const std::string& body) {
    return Post(target, body, {}, "127.0.0.1", /*settle=*/false);
  }

  std::string NewSession(const Headers& headers = {}, const char* source = "127.0.0.1") {
    Reply r = Post("/biolife?ID=NEW", "", headers, source);
    EXPECT_EQ(r.status, 200);
    // A new session's id is the 32 characters of the "ID" cookie set by the ID=NEW reply.
    EXPECT_EQ(r.SessionCookie().size(), 32u);
    return r.SessionCookie();
  }

  ModuleServer server_;
};

TEST_F(ModuleHttpTest, OnlyItsExactPathIsAnswered) {
  // Matching is exact and case-sensitive: a trailing slash, another letter case or a longer path
  // is not this module. The server closes such a connection without sending a single byte.
  for (const char* target : {"/biolife/", "/Biolife", "/BIOLIFE", "/biolife/x", "/", "/biolife2"}) {
    SCOPED_TRACE(target);
    Client c(server_.port());
    ASSERT_TRUE(c.Send(PostRequest(target, "I=1;")));
    std::string received;
    EXPECT_TRUE(c.WaitClosed(&received));
    EXPECT_EQ(received, "");
  }
  // A query string does not change the path, and a plain value in the body comes back as it was.
  Reply r = Post("/biolife?x=1", "I=1;");
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.body, "I=1;");
}

TEST_F(ModuleHttpTest, RefusalStatusLines) {
  const std::string call = "FC=inc;RE=1;n:I=1;";
  struct Case {
    const char* name;
    std::string target;
    std::string body;
    Headers headers;
    const char* status_line;
  };
  // Each refusal is carried only by its status line. Even the 200 answers to HELLO and to an empty
  // body have Content-Length 0, no body and no cookie. The Content-Type header is matched
  // regardless of letter case.
  const Case cases[] = {
      {"unknown session", "/biolife?ID=00000000000000000000000000000000", call, {},
       "HTTP/1.1 410 Session not found"},
      {"START without session", "/biolife?ACTION=START", call, {},
       "HTTP/1.1 410 Session not initialized."},
      {"RESET without ID", "/biolife?ACTION=RESET", call, {}, "HTTP/1.1 417 Encryption error."},
      {"RESET with NEW", "/biolife?ID=NEW&ACTION=RESET", call, {},
       "HTTP/1.1 417 Encryption error."},
      {"xml", "/biolife", call, {{"Content-Type", "TEXT/xml"}},
       "HTTP/1.1 404 Data Format not supported."},
      {"not zlib", "/biolife", Z("plain bytes"), {}, "HTTP/1.1 409 Decompression error."},
      {"lone zero byte", "/biolife", Z(""), {}, "HTTP/1.1 409 Decompression error."},
      {"handshake", "/biolife?ACTION=HELLO", call, {}, "HTTP/1.1 200 OK"},
      {"empty body", "/biolife", "", {}, "HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = Post(c.target, c.body, c.headers);
    EXPECT_EQ(r.status_line, c.status_line);
    EXPECT_EQ(r.All("Content-Length"), std::vector<std::string>{"0"});
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(r.All("Set-Cookie").empty());
  }
}

TEST_F(ModuleHttpTest, CallsResultsAndErrors) {
  struct Case {
    const char* name;
    std::string body;
    std::string reply;
  };
  // Function names match in any letter case. The calls in one body run in order, and a failure
  // stops the rest, so the third inc never runs. The logon reply is only checked after the loop.
  const Case cases[] = {
      {"call by any letter case", "FC=INC;RE=1;n:I=41;", "I=42;"},
      {"plain value comes back", "L=5000000000;", "L=5000000000;"},
      {"unknown function", "FC=nix;RE=0;", ExceptionValueCode(u"Function \"nix\" not found.")},
      {"second of three fails", "FC=inc;RE=0;FC=fail;RE=0;FC=inc;RE=0;",
       "I=1;" + ExceptionValueCode(u"Mật khẩu không đúng")},
      {"garbage", "hello", ExceptionValueCode(u"Object type specifier not found.")},
      {"logon without a session", "FC=Logon;RE=1;Action:T=2\"ON\";", ""},
      {"compressed request", Z(ZlibCompress("FC=inc;RE=1;n:I=9;", 9)), "I=10;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = Post("/biolife", c.body);
    EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
    if (!c.reply.empty()) {
      EXPECT_EQ(r.body, c.reply);
    }
    // Content-Length always equals the actual body size, compressed or not.
    EXPECT_EQ(r.All("Content-Length"), std::vector<std::string>{std::to_string(r.body.size())});
  }
  // The logon error names the missing session.
  Reply r = Post("/biolife", "FC=Logon;RE=1;Action:T=2\"ON\";");
  EXPECT_EQ(r.body.rfind("E=", 0), 0u);
  EXPECT_NE(r.body.find("session"), std::string::npos);
}

TEST_F(ModuleHttpTest, ResponseCompressionOverTheWire) {
  // At 255 bytes the reply stays plain. At 256 it is compressed, ends in a zero byte and comes out
  // shorter.
  Reply r = Post("/biolife", TextCall(247));
  EXPECT_EQ(r.body, TextCode(247));  // 255 bytes: plain
  r = Post("/biolife", TextCall(248));
  ASSERT_FALSE(r.body.empty());
  EXPECT_EQ(r.body.back(), '\0');  // 256 bytes: compressed
  EXPECT_LT(r.body.size(), 256u);
  EXPECT_EQ(Unpack(r.body), TextCode(248));

  // Gathered: one stream for all results of the request.
  r = Post("/biolife", TextCall(1000) + "FC=inc;RE=0;" + TextCall(10));
  EXPECT_EQ(r.body.back(), '\0');
  EXPECT_EQ(Unpack(r.body), TextCode(1000) + "I=1;" + TextCode(10));
  // Gathered but small: the plain concatenation.
  r = Post("/biolife", TextCall(10) + TextCall(20));
  EXPECT_EQ(r.body, TextCode(10) + TextCode(20));

  // Compressed both ways.
  r = Post("/biolife", Z(ZlibCompress(TextCall(5000) + TextCall(5000), 1)));
  EXPECT_EQ(Unpack(r.body), TextCode(5000) + TextCode(5000));
}

TEST_F(ModuleHttpTest, SessionOpenFindAndValues) {
  // The trailing space in "AN " is kept. The id is uppercase hex, and only the NEW reply carries a
  // Set-Cookie.
  Reply r = Post("/biolife?ID=NEW", "FC=setwho;RE=1;who:T=3\"AN \";");
  const std::string id = r.SessionCookie();
  ASSERT_EQ(id.size(), 32u);
  for (char ch : id) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(ch)) || (ch >= 'A' && ch <= 'F'));
  EXPECT_EQ(r.All("Set-Cookie"), std::vector<std::string>{"ID=" + id});
  EXPECT_EQ(r.body, "B=T;");

  r = Post("/biolife?ID=" + id, "FC=who;RE=0;");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "T=3\"AN \";");
  EXPECT_TRUE(r.All("Set-Cookie").empty());

  // Logon OFF clears "Who" in the same session.
  r = Post("/biolife?ID=" + id, "FC=Logon;RE=1;Action:T=3\"OFF\";FC=who;RE=0;");
  EXPECT_EQ(r.body, "I=1;T=;");

  // The same id in small letters is not found, so ids are compared exactly.
  std::string lower = id;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(Post("/biolife?ID=" + lower, "FC=who;RE=0;").status_line,
            "HTTP/1.1 410 Session not found");

  // A second NEW gives another session.
  EXPECT_NE(NewSession(), id);
}

TEST_F(ModuleHttpTest, SecondRequestWithTheSameIdIsRefusedAtOnce) {
  const std::string id = NewSession();
  Client first(server_.port());
  // `block` holds the session until OpenGate, and WaitBlocked(1) confirms it is running.
  ASSERT_TRUE(first.Send(PostRequest("/biolife?ID=" + id, "FC=block;RE=0;")));
  ASSERT_TRUE(server_.WaitBlocked(1));

  // The second request is answered at once with "Session locked" instead of waiting its turn.
  Reply second = PostUnsettled("/biolife?ID=" + id, "FC=inc;RE=0;");
  EXPECT_EQ(second.status_line, "HTTP/1.1 410 Session locked");
  EXPECT_EQ(second.body, "");

  server_.OpenGate();
  auto done = first.Read();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->body, "I=1;");
  ASSERT_TRUE(server_.WaitSessionsReleased());
  // Released once that reply went out.
  EXPECT_EQ(Post("/biolife?ID=" + id, "FC=inc;RE=0;").body, "I=1;");
}

// The session is taken as soon as the headers are read, before the body is complete.
TEST_F(ModuleHttpTest, SessionIsHeldFromTheRequestHeaders) {
  const std::string id = NewSession();
  Client slow(server_.port());
  const std::string body = "FC=inc;RE=1;n:I=1;";
  const std::string request = PostRequest("/biolife?ID=" + id, body);
  // Everything but the last body byte: the request has started, not completed.
  ASSERT_TRUE(slow.Send(request.substr(0, request.size() - 1)));
  // Poll: the listener may take a moment to read the headers.
  bool locked = false;
  // Polls for up to 2000 × 5 ms, about 10 seconds. A probe that succeeds instead of being refused
  // would take and release the session.
  for (int i = 0; i < 2000 && !locked; ++i) {
    locked = PostUnsettled("/biolife?ID=" + id, "FC=inc;RE=0;").status_line ==
             "HTTP/1.1 410 Session locked";
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(locked);
  ASSERT_TRUE(slow.Send(request.substr(request.size() - 1)));
  auto reply = slow.Read();
  ASSERT_TRUE(reply.has_value());
  // inc with n = 1 answers 2, so the held request was not disturbed by the refused probes.
  EXPECT_EQ(reply->body, "I=2;");
}

TEST_F(ModuleHttpTest, SessionExpiresOnlyWhenSomeReleasePurgesIt) {
  const std::string id = NewSession();
  // The fake clock only moves here. After 59 and then 61 seconds the id is still found, because an
  // idle server purges nothing.
  server_.AdvanceClock(seconds(59));
  EXPECT_EQ(Post("/biolife?ID=" + id, "FC=inc;RE=0;").status, 200);
  server_.AdvanceClock(seconds(61));
  EXPECT_EQ(Post("/biolife?ID=" + id, "FC=inc;RE=0;").status, 200);  // idle server
  server_.AdvanceClock(seconds(61));
  (void)NewSession();  // another session's release purges
  EXPECT_EQ(Post("/biolife?ID=" + id, "FC=inc;RE=0;").status_line,
            "HTTP/1.1 410 Session not found");
}

// A session opened without X-Forwarded-For is tied to the client address. One opened with the
// header is tied to the header's value: the header name matches in any letter case, and another
// value or no header at all is not found.
TEST_F(ModuleHttpTest, ForwardedForRules) {
  // Opened without the header: tied to the address.
  const std::string by_addr = NewSession();
  EXPECT_EQ(Post("/biolife?ID=" + by_addr, "I=1;", {}, "127.0.0.2").status_line,
            "HTTP/1.1 410 Session not found");
  EXPECT_EQ(Post("/biolife?ID=" + by_addr, "I=1;", {{"X-Forwarded-For", "10.1.1.1"}}).status, 200);

  // Opened with the header: tied to its value, from any address.
  const std::string by_fwd = NewSession({{"X-Forwarded-For", "10.1.1.1"}});
  EXPECT_EQ(Post("/biolife?ID=" + by_fwd, "I=1;", {{"X-FORWARDED-FOR", "10.1.1.1"}}, "127.0.0.3")
                .status,
            200);
  EXPECT_EQ(Post("/biolife?ID=" + by_fwd, "I=1;", {{"X-Forwarded-For", "10.1.1.2"}}).status_line,
            "HTTP/1.1 410 Session not found");
  EXPECT_EQ(Post("/biolife?ID=" + by_fwd, "I=1;").status_line, "HTTP/1.1 410 Session not found");
}

TEST_F(ModuleHttpTest, KeepAliveConnection) {
  Client c(server_.port());
  auto r = c.Post("/biolife?ID=NEW", "FC=setwho;RE=1;who:T=1\"x\";");
  ASSERT_TRUE(r.has_value());
  const std::string id = r->SessionCookie();
  // The same connection uses the session again once the reply went out.
  for (int i = 0; i < 3; ++i) {
    r = c.Post("/biolife?ID=" + id, "FC=who;RE=0;");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "T=1\"x\";");
  }
  // Without ID the next request on it has no session.
  r = c.Post("/biolife", "FC=who;RE=0;");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, ExceptionValueCode(u"no session"));
  // A refused request keeps the connection usable.
  r = c.Post("/biolife?ID=nope", "FC=who;RE=0;");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 410);
  r = c.Post("/biolife", "I=3;");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, "I=3;");
  EXPECT_EQ(server_.store().InUseCount(), 0u);
}

TEST_F(ModuleHttpTest, DroppedConnectionReleasesItsSession) {
  const std::string id = NewSession();
  auto probe = [&] { return PostUnsettled("/biolife?ID=" + id, "FC=inc;RE=0;").status_line; };
  {
    Client gone(server_.port());
    const std::string request = PostRequest("/biolife?ID=" + id, "FC=inc;RE=0;");
    // All but the last 3 bytes are sent, so the request has bound the session but can never
    // complete.
    ASSERT_TRUE(gone.Send(request.substr(0, request.size() - 3)));
    bool bound = false;
    for (int i = 0; i < 2000 && !bound; ++i) {
      bound = probe() == "HTTP/1.1 410 Session locked";
      if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(bound);
  }  // the client vanishes mid-request
  bool usable = false;
  for (int i = 0; i < 2000 && !usable; ++i) {
    usable = probe() == "HTTP/1.1 200 OK";
    if (!usable) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(usable);
}

}  // namespace
}  // namespace vorn::e2e
