/*
 * Exercises TRpcServerModule the way a transport drives it: each request is started, then
 * completed, then has its session released, on a fake connection whose session store reads a
 * hand-moved clock. The settings tests check path and host claiming and the coupled encryption and
 * session setters without serving anything. The fixture tests send query parameters, headers and
 * bodies, then compare status, status text, reply bytes, cookies and a count of handler runs, so a
 * refusal can be told apart from a call that ran. Compressed replies are unpacked and compared
 * with the plain code they must carry.
 */
#include "protocol/server/server_module.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/server/ahead_deflate.h"
#include "protocol/server/fake_connection_for_test.h"
#include "protocol/server/server_session.h"
#include "protocol/text/rpc_errors.h"

namespace vorn {
namespace {

using std::chrono::seconds;
using Query = std::map<std::string, std::string>;

// Adds the trailing zero byte that, as these cases show, marks a body as compressed: a body
// without it is decoded as it stands, while Z("garbage") and Z("") are refused with 409.
std::string Z(std::string s) { return s + std::string(1, '\0'); }

// The cap of 1 << 26 bytes (64 MiB) is far above any reply here; a stream that does not unpack
// fails the running test, and whatever was produced is still returned.
std::string Unpack(const std::string& body) {
  std::string out;
  EXPECT_TRUE(UncompressBody(body, 1 << 26, out));
  return out;
}

// The module set up as the server runs it, with a group of test functions
// and a session store on a hand-moved clock.
class ServerModuleTest : public ::testing::Test {
 protected:
  // The store reads its time from clock_, so session expiry moves only when a test advances it;
  // its second option, left empty here, is what NoSessionCanBeMade replaces with a byte source
  // that always fails.
  ServerModuleTest()
      : store_({[this] { return clock_.Now(); }, {}}), conn_(store_), other_(store_) {
    // Set up as served: the exact path "/biolife", default compression, and automatic sessions on,
    // so that "ID=NEW" opens a session.
    module_.SetModuleFileName("/biolife");
    module_.SetCompression(TRpcCompressLevel::cDefault);
    module_.SetAutoSessions(true);
    module_.SetFunctionGroup(&group_);
    // Answers n + 1 and counts a run: the body "FC=inc;RE=1;n:I=1;" gets the reply "I=2;". Refusal
    // tests check runs_ to prove that no handler was reached.
    group_.AddFunction(u"inc", [this](TRpcConnection&, TRpcFunctionInfo& p, TRpcValue& r) {
      ++runs_;
      r.SetAsInteger(p.asInteger(u"n") + 1);
    });
    // Answers a text of "len" letters: its code is len + 5 + digits(len) bytes.
    group_.AddFunction(u"text", [this](TRpcConnection&, TRpcFunctionInfo& p, TRpcValue& r) {
      ++runs_;
      r.SetAsText(std::u16string(static_cast<std::size_t>(p.asInteger(u"len")), u'a'));
    });
    // Throws RpcError with a non-ASCII message, so the exception value written back must carry
    // that text intact after the conversion to UTF-16.
    group_.AddFunction(u"fail", [this](TRpcConnection&, TRpcFunctionInfo&, TRpcValue&) {
      ++runs_;
      throw RpcError("Không có đơn vị: X1 trên máy chủ");
    });
    // Throws a plain std::exception and counts no run; the reply must hold its what() text alone.
    group_.AddFunction(u"stdfail", [](TRpcConnection&, TRpcFunctionInfo&, TRpcValue&) {
      throw std::runtime_error("lỗi chuẩn");
    });
    // setwho and who write and read the session value "Who"; both throw "no session" when no
    // session is bound, which is how a request without an ID shows up in a reply.
    group_.AddFunction(u"setwho", [](TRpcConnection& s, TRpcFunctionInfo& p, TRpcValue& r) {
      if (s.Session() == nullptr) throw RpcError("no session");
      s.Session()->SetAsText(u"Who", p.asText(u"who"));
      r.SetAsBoolean(true);
    });
    group_.AddFunction(u"who", [](TRpcConnection& s, TRpcFunctionInfo&, TRpcValue& r) {
      if (s.Session() == nullptr) throw RpcError("no session");
      r.SetAsText(s.Session()->asText(u"Who"));
    });
  }

  // One request as the transport drives it; the session stays bound (as
  // until the reply is sent) unless `release` is set.
  void Send(testing::FakeConnection& c, Query query, std::string body,
            std::vector<std::pair<std::string, std::string>> headers = {}, bool release = true) {
    // Same order as the transport: RequestStarted binds or refuses the session before
    // RequestComplete handles the body, and the release afterwards stands for the reply having
    // been sent.
    c.NewRequest("/biolife", std::move(query), std::move(body));
    c.headers = std::move(headers);
    module_.RequestStarted(c);
    module_.RequestComplete(c);
    if (release) c.UnLockSession();
  }

  std::string NewSession(testing::FakeConnection& c) {
    // With an empty body, only the session is opened; its id comes back as the one cookie. "" is
    // returned only after the expectation above has already failed.
    Send(c, {{"ID", "NEW"}}, "");
    EXPECT_EQ(c.cookies.size(), 1u);
    return c.cookies.empty() ? "" : c.cookies[0].second;
  }

  testing::ManualClock clock_;
  TRpcSessionStore store_;
  testing::FakeConnection conn_;
  testing::FakeConnection other_;
  TRpcFunctionGroup group_;
  TRpcServerModule module_;
  int runs_ = 0;
};

// A path without a leading slash gains one, and CryptName follows it. Claiming is exact: case, a
// trailing slash, an escape or a subpath each miss. With no host set, any Host header is accepted.
TEST(ServerModuleSettingsTest, ClaimsByExactPathAndHost) {
  TRpcServerModule m;
  m.SetModuleFileName("biolife");
  EXPECT_EQ(m.ModuleFileName(), "/biolife");
  EXPECT_EQ(m.CryptName(), u"/biolife.$CRYPT$");
  struct Case {
    const char* path;
    const char* host;
    bool accepted;
  };
  const Case any_host[] = {
      {"/biolife", "", true},          {"/biolife", "whatever:8181", true},
      {"/biolife/", "", false},        {"/Biolife", "", false},
      {"/BIOLIFE", "", false},         {"/biolife/x", "", false},
      {"/biolife%20", "", false},      {"", "", false},
      {"/", "", false},                {"biolife", "", false},
  };
  for (const Case& c : any_host) {
    SCOPED_TRACE(std::string(c.path) + " @ " + c.host);
    EXPECT_EQ(m.Accepts(c.path, c.host), c.accepted);
  }
  // The host is kept upper-cased and matched regardless of case, with a ":port" suffix ignored;
  // once a host is set, an empty Host header is no longer claimed.
  m.SetModuleHost("srv1");
  EXPECT_EQ(m.ModuleHost(), "SRV1");
  EXPECT_EQ(m.CryptName(), u"SRV1/biolife.$CRYPT$");
  const Case with_host[] = {
      {"/biolife", "srv1", true},      {"/biolife", "SRV1:8181", true},
      {"/biolife", "srv2", false},     {"/biolife", "", false},
      {"/Biolife", "srv1", false},
  };
  for (const Case& c : with_host) {
    SCOPED_TRACE(std::string(c.path) + " @ " + c.host);
    EXPECT_EQ(m.Accepts(c.path, c.host), c.accepted);
  }
}

// A new module has automatic sessions off, no compression and sesFwdLock.
TEST(ServerModuleSettingsTest, EncryptionSettingRules) {
  TRpcServerModule m;
  EXPECT_FALSE(m.AutoSessions());
  EXPECT_EQ(m.Compression(), TRpcCompressLevel::cNone);
  EXPECT_EQ(m.AutoSessionsLock(), sesFwdLock);

  try {
    m.SetEncryptionKey(-1);
    FAIL();
  } catch (const RpcError& e) {
    EXPECT_STREQ(e.what(), "Negative values not allowed for EncryptionKey.");
  }
  // A key above 0 turns AutoSessions on, and AutoSessions then refuses to go off until the key is
  // back at 0.
  m.SetEncryptionKey(5);
  EXPECT_TRUE(m.AutoSessions());
  try {
    m.SetAutoSessions(false);
    FAIL();
  } catch (const RpcError& e) {
    EXPECT_STREQ(e.what(), "Set EncryptionKey to 0 before setting AutoSessions to False.");
  }
  EXPECT_TRUE(m.AutoSessions());
  // ForceEncryption leaves a nonzero key (5) alone; a key of 0 clears ForceEncryption, and
  // switching it on again over key 0 gives key 16.
  m.SetForceEncryption(true);
  EXPECT_EQ(m.EncryptionKey(), 5);
  m.SetEncryptionKey(0);
  EXPECT_FALSE(m.ForceEncryption());
  m.SetForceEncryption(true);
  EXPECT_EQ(m.EncryptionKey(), 16);
  EXPECT_TRUE(m.AutoSessions());
  // Each round of on-then-key-0 leaves ForceEncryption off and AutoSessions on, so turning
  // AutoSessions off only succeeds at the end.
  m.SetEncryptionKey(0);
  m.SetForceEncryption(true);
  m.SetEncryptionKey(0);  // clears ForceEncryption, AutoSessions stays
  EXPECT_TRUE(m.AutoSessions());
  m.SetEncryptionKey(3);
  m.SetEncryptionKey(0);
  m.SetForceEncryption(true);
  m.SetEncryptionKey(0);
  m.SetAutoSessions(false);
  EXPECT_FALSE(m.AutoSessions());
  EXPECT_EQ(m.EncryptionKey(), 0);
  EXPECT_FALSE(m.ForceEncryption());

  EXPECT_TRUE(m.DataFormatAccepted(fmt_RPC));
  EXPECT_FALSE(m.DataFormatAccepted(fmt_XMLRPC));
  EXPECT_THROW(m.SetDataFormatAccepted(fmt_XMLRPC, true), RpcError);
}

// Every case is answered before any call runs: no reply body, no cookie, no run. XML is detected
// from Content-Type regardless of the header name's or value's case. The handshake actions HELLO,
// HELO, HELOB and HELOI are declined with an empty 200. START needs a session, and RESET without a
// usable one is 417.
TEST_F(ServerModuleTest, RefusalsRunNothingAndSendNoBody) {
  const std::string call = "FC=inc;RE=1;n:I=1;";
  struct Case {
    const char* name;
    Query query;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"unknown session", {{"ID", "0123456789ABCDEF0123456789ABCDEF"}}, call, {}, 410,
       "Session not found"},
      {"START without a session", {{"ACTION", "START"}}, call, {}, 410, "Session not initialized."},
      {"START with NEW", {{"ACTION", "START"}, {"ID", "NEW"}}, call, {}, 410, "Session not found"},
      {"RESET without ID", {{"ACTION", "RESET"}}, call, {}, 417, "Encryption error."},
      {"RESET with NEW", {{"ACTION", "RESET"}, {"ID", "NEW"}}, call, {}, 417, "Encryption error."},
      {"xml", {}, call, {{"Content-Type", "text/xml"}}, 404, "Data Format not supported."},
      {"XML upper case", {}, call, {{"CONTENT-TYPE", "TEXT/XML"}}, 404,
       "Data Format not supported."},
      {"xml mixed case", {}, call, {{"content-type", "Text/Xml"}}, 404,
       "Data Format not supported."},
      {"not zlib", {}, Z("garbage"), {}, 409, "Decompression error."},
      {"single zero byte", {}, Z(""), {}, 409, "Decompression error."},
      {"HELLO", {{"ACTION", "HELLO"}}, call, {}, 200, "OK"},
      {"HELO", {{"ACTION", "HELO"}}, call, {}, 200, "OK"},
      {"HELOB", {{"ACTION", "HELOB"}}, call, {}, 200, "OK"},
      {"HELOI", {{"ACTION", "HELOI"}}, call, {}, 200, "OK"},
      {"HELLO with unknown ID", {{"ACTION", "HELLO"}, {"ID", "ABC"}}, call, {}, 410,
       "Session not found"},
      {"empty body", {}, "", {}, 200, "OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runs_ = 0;
    Send(conn_, c.query, c.body, c.headers);
    EXPECT_EQ(conn_.status, c.status);
    EXPECT_EQ(conn_.status_text, c.text);
    EXPECT_EQ(conn_.reply, "");
    EXPECT_TRUE(conn_.cookies.empty());
    EXPECT_EQ(runs_, 0);
  }
  // Not even the cases carrying "ID=NEW" left a session behind: a refused request opens none.
  EXPECT_EQ(store_.IdleCount() + store_.InUseCount(), 0u);
}

// Not refusals: action names and the "ID" parameter name are case-sensitive, and only a
// Content-Type of "text/xml" on its own counts as XML, so these requests run the call and set no
// cookie.
TEST_F(ServerModuleTest, ActionAndFormatEdges) {
  struct Case {
    const char* name;
    Query query;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  // Each of these runs the call normally.
  const Case cases[] = {
      {"lower-case action is no handshake", {{"ACTION", "hello"}}, {}},
      {"unknown action", {{"ACTION", "WHATEVER"}}, {}},
      {"content type with a charset", {}, {{"Content-Type", "text/xml; charset=utf-8"}}},
      {"other content type", {}, {{"Content-Type", "application/octet-stream"}}},
      {"lower-case id name is no id", {{"id", "NEW"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Send(conn_, c.query, "FC=inc;RE=1;n:I=1;", c.headers);
    EXPECT_EQ(conn_.status, 200);
    EXPECT_EQ(conn_.reply, "I=2;");
    EXPECT_TRUE(conn_.cookies.empty());
  }
}

TEST_F(ServerModuleTest, NewSessionAndItsValues) {
  // Left bound so that the session can be inspected: its id is the 32-character cookie, and it
  // takes the module's sesFwdLock.
  Send(conn_, {{"ID", "NEW"}}, "FC=setwho;RE=1;who:T=5\"ADMIN\";", {}, /*release=*/false);
  ASSERT_EQ(conn_.cookies.size(), 1u);
  EXPECT_EQ(conn_.cookies[0].first, "ID");
  const std::string id = conn_.cookies[0].second;
  EXPECT_EQ(id.size(), 32u);
  ASSERT_NE(conn_.Session(), nullptr);
  EXPECT_EQ(conn_.Session()->ID, id);
  EXPECT_EQ(conn_.Session()->LockType, sesFwdLock);
  EXPECT_EQ(conn_.reply, "B=T;");
  conn_.UnLockSession();

  // A second connection presenting the same id sees the value stored by the first, and gets no
  // cookie, since no session was opened.
  Send(other_, {{"ID", id}}, "FC=who;RE=0;");
  EXPECT_EQ(other_.status, 200);
  EXPECT_EQ(other_.reply, "T=5\"ADMIN\";");
  EXPECT_TRUE(other_.cookies.empty());

  // NEW again: a fresh session; the old one stays.
  const std::string second = NewSession(conn_);
  EXPECT_NE(second, id);
  // Two idle sessions: a second NEW adds a session and leaves the first in place.
  EXPECT_EQ(store_.IdleCount(), 2u);

  // No ID: no session for the handlers.
  Send(conn_, {}, "FC=who;RE=0;");
  EXPECT_EQ(conn_.reply, ExceptionValueCode(u"no session"));
}

// While conn_ still holds the session, a second request with the same id is refused with 410
// "Session locked" and runs nothing; once the first is released, the same request runs.
TEST_F(ServerModuleTest, OverlappingRequestsWithOneId) {
  const std::string id = NewSession(conn_);
  // conn_ holds the session: its reply has not been sent yet.
  Send(conn_, {{"ID", id}}, "FC=inc;RE=1;n:I=1;", {}, /*release=*/false);
  ASSERT_NE(conn_.Session(), nullptr);
  runs_ = 0;
  Send(other_, {{"ID", id}}, "FC=inc;RE=1;n:I=1;");
  EXPECT_EQ(other_.status, 410);
  EXPECT_EQ(other_.status_text, "Session locked");
  EXPECT_EQ(other_.reply, "");
  EXPECT_EQ(runs_, 0);
  conn_.UnLockSession();  // reply sent
  Send(other_, {{"ID", id}}, "FC=inc;RE=1;n:I=1;");
  EXPECT_EQ(other_.status, 200);
  EXPECT_EQ(runs_, 1);
}

// Ids are matched case-sensitively: the lower-cased copy is not found.
TEST_F(ServerModuleTest, SessionLookupRules) {
  const std::string id = NewSession(conn_);
  std::string lower = id;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  Send(other_, {{"ID", lower}}, "FC=inc;RE=0;");
  EXPECT_EQ(other_.status_text, "Session not found");

  // Opened without X-FORWARDED-FOR: tied to the address.
  other_.peer_addr = "10.0.0.7";
  Send(other_, {{"ID", id}}, "FC=inc;RE=0;");
  EXPECT_EQ(other_.status, 410);
  EXPECT_EQ(other_.status_text, "Session not found");

  // Opened with X-FORWARDED-FOR: tied to that header instead.
  Send(conn_, {{"ID", "NEW"}}, "", {{"X-Forwarded-For", "192.0.2.1"}});
  const std::string fwd_id = conn_.cookies.at(0).second;
  Send(other_, {{"ID", fwd_id}}, "FC=inc;RE=0;", {{"X-FORWARDED-FOR", "192.0.2.1"}});
  EXPECT_EQ(other_.status, 200);
  EXPECT_EQ(other_.reply, "I=1;");
  Send(other_, {{"ID", fwd_id}}, "FC=inc;RE=0;", {{"X-FORWARDED-FOR", "192.0.2.2"}});
  EXPECT_EQ(other_.status_text, "Session not found");
  Send(conn_, {{"ID", fwd_id}}, "FC=inc;RE=0;");
  EXPECT_EQ(conn_.status_text, "Session not found");
}

// Trace with the default life of 60 s: opened at 0, used at 59, still there at 120 because no
// release ran in between, and purged at 181 when releasing the new session on other_ sweeps out
// the idle, expired one.
TEST_F(ServerModuleTest, SessionExpiry) {
  const std::string id = NewSession(conn_);
  clock_.Advance(seconds(59));
  Send(conn_, {{"ID", id}}, "FC=inc;RE=0;");
  EXPECT_EQ(conn_.status, 200);
  clock_.Advance(seconds(61));
  // Nothing was released meanwhile: still there.
  Send(conn_, {{"ID", id}}, "FC=inc;RE=0;");
  EXPECT_EQ(conn_.status, 200);
  clock_.Advance(seconds(61));
  (void)NewSession(other_);  // its release purges the idle, expired session
  Send(conn_, {{"ID", id}}, "FC=inc;RE=0;");
  EXPECT_EQ(conn_.status, 410);
  EXPECT_EQ(conn_.status_text, "Session not found");
}

TEST_F(ServerModuleTest, AutoSessionsLiveIsTheKeepAlive) {
  // The module's AutoSessionsLive becomes the new session's KeepAlive.
  module_.SetAutoSessionsLive(5);
  Send(conn_, {{"ID", "NEW"}}, "", {}, false);
  ASSERT_NE(conn_.Session(), nullptr);
  EXPECT_EQ(conn_.Session()->KeepAlive, 5);
  conn_.UnLockSession();
}

TEST_F(ServerModuleTest, HandshakeKeepsTheSessionAndDropsTheCryptObject) {
  const std::string id = NewSession(conn_);
  // Looked up with the address and the empty forwarded value that conn_ opened it with; it is
  // released before sending so that the next request can bind it.
  TRpcServerSession* s = store_.Find(id, {"127.0.0.1", ""});
  ASSERT_NE(s, nullptr);
  s->Set_Object(module_.CryptName(), std::make_unique<TRpcRecord>());
  store_.Release(*s);

  // HELLO on a known session is declined with an empty 200, while the session stays bound and
  // loses the object stored under CryptName.
  Send(conn_, {{"ID", id}, {"ACTION", "HELLO"}}, "FC=inc;RE=0;", {}, false);
  EXPECT_EQ(conn_.status, 200);
  EXPECT_EQ(conn_.reply, "");
  ASSERT_NE(conn_.Session(), nullptr);
  EXPECT_EQ(conn_.Session()->Get_Object(u"/BIOLIFE.$crypt$"), nullptr);
  conn_.UnLockSession();

  Send(conn_, {{"ID", id}, {"ACTION", "START"}}, "FC=inc;RE=0;");
  EXPECT_EQ(conn_.status, 200);
  EXPECT_EQ(conn_.reply, "");

  // HELLO with NEW still opens a session (one cookie) while running nothing.
  Send(conn_, {{"ID", "NEW"}, {"ACTION", "HELLO"}}, "FC=inc;RE=0;");
  EXPECT_EQ(conn_.status, 200);
  EXPECT_EQ(conn_.reply, "");
  EXPECT_EQ(conn_.cookies.size(), 1u);

  // RESET with a usable session changes nothing: the calls run.
  Send(conn_, {{"ID", id}, {"ACTION", "RESET"}}, "FC=inc;RE=0;");
  EXPECT_EQ(conn_.status, 200);
  EXPECT_EQ(conn_.reply, "I=1;");
}

TEST_F(ServerModuleTest, NoSessionCanBeMade) {
  // A store whose 16-byte id source always fails: "ID=NEW" gets 500, with no cookie and no run.
  TRpcSessionStore broken({{}, [](std::span<std::uint8_t, 16>) { return false; }});
  testing::FakeConnection c(broken);
  runs_ = 0;
  Send(c, {{"ID", "NEW"}}, "FC=inc;RE=0;");
  EXPECT_EQ(c.status, 500);
  EXPECT_EQ(c.reply, "");
  EXPECT_TRUE(c.cookies.empty());
  EXPECT_EQ(runs_, 0);
}

TEST_F(ServerModuleTest, BodiesAndResults) {
  // Compression off, so every reply compares as plain code.
  module_.SetCompression(TRpcCompressLevel::cNone);
  struct Case {
    const char* name;
    std::string body;
    std::string reply;
    int runs;
  };
  // Plain values come back as they were sent, and function names match regardless of case ("INC").
  // After a failing value the reply ends with its exception value, and later values never run. "Q"
  // is the thirteenth byte of its body, after the twelve of "FC=inc;RE=0;". A call nested in a
  // record is replaced by its result.
  const Case cases[] = {
      {"plain value echoed", "I=5;", "I=5;", 0},
      {"null echoed", "X=;", "X=;", 0},
      {"text echoed", "T=3\"abc\";", "T=3\"abc\";", 0},
      {"several values, results in order", "FC=inc;RE=1;n:I=1;I=7;FC=INC;RE=1;n:I=2;",
       "I=2;I=7;I=3;", 2},
      {"second of three calls fails, third never runs",
       "FC=inc;RE=0;FC=fail;RE=0;FC=inc;RE=0;",
       "I=1;" + ExceptionValueCode(u"Không có đơn vị: X1 trên máy chủ"), 2},
      {"unknown function", "FC=nope;RE=0;", ExceptionValueCode(u"Function \"nope\" not found."), 0},
      {"malformed second value", "FC=inc;RE=0;Q=1;FC=inc;RE=0;",
       "I=1;" + ExceptionValueCode(u"Unknown object type specifier at 13: Q"), 1},
      {"cut-off value", "FC=inc;RE=1;n:I=1",
       ExceptionValueCode(u"END-MARK missing."), 0},
      {"std::exception message alone", "FC=stdfail;RE=0;", ExceptionValueCode(u"lỗi chuẩn"), 0},
      {"record with a nested call", "RE=1;a:FC=inc;RE=1;n:I=4;", "RE=1;a:I=5;", 1},
      {"compressed request", Z(ZlibCompress("FC=inc;RE=1;n:I=9;", 6)), "I=10;", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runs_ = 0;
    Send(conn_, {}, c.body);
    EXPECT_EQ(conn_.status, 200);
    EXPECT_EQ(conn_.reply, c.reply);
    EXPECT_EQ(runs_, c.runs);
  }
}

// With no group, plain values before the first call still echo; that call becomes the exception
// value, and the "I=2;" after it is never written.
TEST_F(ServerModuleTest, NoFunctionGroup) {
  module_.SetFunctionGroup(nullptr);
  Send(conn_, {}, "I=1;FC=inc;RE=0;I=2;");
  EXPECT_EQ(conn_.reply,
            "I=1;" + ExceptionValueCode(u"FunctionGroup property undefined, can not execute call."));
}

// Boundary: a result on its own goes plain at 255 bytes of code and compressed at 256, ending in
// the zero marker and shorter than the plain code.
TEST_F(ServerModuleTest, ResponseCompression) {
  auto text_call = [](int len) {
    return "FC=text;RE=1;len:I=" + std::to_string(len) + ";";
  };
  auto text_code = [](int len) {
    return "T=" + std::to_string(len) + "\"" + std::string(static_cast<std::size_t>(len), 'a') +
           "\";";
  };
  // 247 + 5 + 3 digits = 255 and 248 + 5 + 3 = 256, pinning the cases on each side of the
  // boundary.
  ASSERT_EQ(text_code(247).size(), 255u);
  ASSERT_EQ(text_code(248).size(), 256u);

  // One value: each result by the rule on its own.
  Send(conn_, {}, text_call(247));
  EXPECT_EQ(conn_.reply, text_code(247));
  Send(conn_, {}, text_call(248));
  EXPECT_EQ(conn_.reply.back(), '\0');
  EXPECT_LT(conn_.reply.size(), 256u);
  EXPECT_EQ(Unpack(conn_.reply), text_code(248));

  // Several values: gathered, then one rule over the whole reply.
  Send(conn_, {}, text_call(100) + text_call(100));
  EXPECT_EQ(conn_.reply, text_code(100) + text_code(100));  // 216 bytes: plain
  Send(conn_, {}, text_call(200) + text_call(200));
  EXPECT_EQ(conn_.reply.back(), '\0');
  EXPECT_EQ(Unpack(conn_.reply), text_code(200) + text_code(200));

  // A failure while gathering goes into the same stream.
  Send(conn_, {}, text_call(300) + "FC=fail;RE=0;" + text_call(300));
  EXPECT_EQ(Unpack(conn_.reply),
            text_code(300) + ExceptionValueCode(u"Không có đơn vị: X1 trên máy chủ"));

  // A single value that fails is written plain.
  Send(conn_, {}, "FC=fail;RE=0;");
  EXPECT_EQ(conn_.reply, ExceptionValueCode(u"Không có đơn vị: X1 trên máy chủ"));

  // Compression off: no gathering, no stream.
  module_.SetCompression(TRpcCompressLevel::cNone);
  Send(conn_, {}, text_call(300) + text_call(300));
  EXPECT_EQ(conn_.reply, text_code(300) + text_code(300));
}

// A handler that calls DeflateRowsAhead has its rows deflated while it fills them only when its
// result is sent alone with compression on; in a gathered run, or with compression off, it sees
// cNone.
TEST_F(ServerModuleTest, DataSetRowsDeflateAheadOnlyForAResultSentAlone) {
  // Rows enough for several chunks, so that helpers get pieces to deflate.
  auto fill = [](TRpcDataSet& ds) {
    ds.SetField(u"ID", ft_Integer, 0, true);
    ds.SetField(u"NAME", ft_WideString, 40, false);
    TRpcArray row;
    for (int i = 0; i < 30000; ++i) {
      row.SetAsInteger(0, i);
      row.SetAsText(1, u"Bàn làm việc số " + std::u16string(20, static_cast<char16_t>(u'a' + i % 26)));
      ds.AppendCodedRow(row);
      row.Clear();
    }
  };
  std::vector<TRpcCompressLevel> seen;
  group_.AddFunction(u"rows", [&](TRpcConnection& s, TRpcFunctionInfo&, TRpcValue& r) {
    seen.push_back(s.ResultCompression());
    TRpcDataSet& ds = *r.NewDataSet();
    DeflateRowsAhead(s, ds);
    fill(ds);
  });
  TRpcDataSet plain;
  fill(plain);
  TRpcHugeString code;
  plain.to_Code(code);
  const std::string rows_code(code.view());

  Send(conn_, {}, "FC=rows;RE=0;");
  // Compared as booleans: a megabyte of code is no help in a failure report.
  EXPECT_TRUE(Unpack(conn_.reply) == rows_code);
  // Deflated ahead, the stream closes with an empty final block of its own,
  // before the check value and the marker.
  EXPECT_EQ(conn_.reply.substr(conn_.reply.size() - 7, 2), std::string("\x03\x00", 2));
  Send(conn_, {}, "FC=rows;RE=0;FC=rows;RE=0;");  // gathered: deflated as a whole
  EXPECT_TRUE(Unpack(conn_.reply) == rows_code + rows_code);
  module_.SetCompression(TRpcCompressLevel::cFast);
  Send(conn_, {}, "FC=rows;RE=0;");
  EXPECT_TRUE(Unpack(conn_.reply) == rows_code);
  module_.SetCompression(TRpcCompressLevel::cNone);
  Send(conn_, {}, "FC=rows;RE=0;");
  EXPECT_TRUE(conn_.reply == rows_code);

  using L = TRpcCompressLevel;
  // In order: alone with cDefault; both gathered calls cNone; alone with cFast; compression off.
  EXPECT_EQ(seen, (std::vector<L>{L::cDefault, L::cNone, L::cNone, L::cFast, L::cNone}));
  EXPECT_EQ(conn_.ResultCompression(), L::cNone);  // only while a call runs
}

// A cap of 1000 bytes: the body "T=2000"…" inflates to 2009 bytes, so it is refused with 409 and
// the hook is told 1000; a malformed stream is refused too, without the hook.
TEST_F(ServerModuleTest, DecompressionCap) {
  std::vector<std::size_t> told;
  module_.SetOnInflateLimit([&](TRpcConnection&, std::size_t limit) { told.push_back(limit); });
  module_.SetMaxDecompressedBytes(1000);
  Send(conn_, {}, Z("not zlib"));
  EXPECT_EQ(conn_.status, 409);
  EXPECT_TRUE(told.empty()) << "a malformed stream is not a body past the limit";
  std::string big = "T=2000\"" + std::string(2000, 'x') + "\";";
  Send(conn_, {}, Z(ZlibCompress(big, 9)));
  EXPECT_EQ(conn_.status, 409);
  EXPECT_EQ(conn_.status_text, "Decompression error.");
  EXPECT_EQ(told, std::vector<std::size_t>{1000});
  // With the cap equal to the body's exact size the body is accepted: the limit is inclusive.
  module_.SetMaxDecompressedBytes(big.size());
  Send(conn_, {}, Z(ZlibCompress(big, 9)));
  EXPECT_EQ(conn_.status, 200);
  EXPECT_EQ(Unpack(conn_.reply), big);
}

}  // namespace
}  // namespace vorn
