/*
 * Drives the data server link with a socketless connection the way the HTTP listener would. The
 * fixture serves "/biolife" with automatic sessions and one function, "peer", which echoes what
 * the remote function sees of its connection and request. The first test checks which URIs are
 * taken and how a reply maps onto HTTP. The second test counts bound sessions in the store to show
 * that each kind of release happens.
 */
#include "server/data_server_link.h"

#include <gtest/gtest.h>

#include "protocol/server/fake_connection_for_test.h"
#include "protocol/text/rpc_errors.h"

namespace vorn {
namespace {

// An HTTP connection without a socket.
class FakeHttpConnection : public http::HttpConnection {
 public:
  std::string PeerAddr() const override { return "127.0.0.1"; }
  std::string PeerPort() const override { return "40000"; }
  std::string LocalPort() const override { return "8181"; }
  int OpenCount() const override { return 3; }
  void Synchronize(const std::function<void()>& fn) override { fn(); }
};

class DataServerLinkTest : public ::testing::Test {
 protected:
  // The store reads its time from the manual clock. Members are built in declaration order, so
  // store_ and module_ exist before link_ takes their addresses.
  DataServerLinkTest() : store_({[this] { return clock_.Now(); }, {}}), link_(&module_, &store_) {
    module_.SetModuleFileName("/biolife");
    module_.SetAutoSessions(true);
    module_.SetFunctionGroup(&group_);
    group_.AddFunction(u"peer", [](TRpcConnection& s, TRpcFunctionInfo&, TRpcValue& r) {
      r.SetAsText(Utf16FromUtf8(s.PeerAddr() + ":" + s.PeerPort() + " " +
                                std::to_string(s.OpenCount()) + " " + s.Host() + " " +
                                std::string(s.RequestHeader("x-custom")) + " " +
                                (s.Session() ? "session" : "none")));
    });
  }

  // Drives one request through the link as the listener does, up to (not
  // including) ReplySent.
  http::HttpResponse Run(http::HttpConnection& conn, std::string uri, std::string body = {}) {
    http::HttpRequest request;
    request.method = "POST";
    request.uri = uri;
    const auto q = uri.find('?');
    request.file_name = uri.substr(0, q);
    request.query = q == std::string::npos ? "" : uri.substr(q + 1);
    request.headers = {{"Host", "srv:8181"}, {"X-Custom", "v1"}};
    request.body = std::move(body);
    http::HttpResponse response;
    // A status of -1 is not an HTTP status; it marks a request that Accepts refused.
    if (!link_.Accepts(request)) {
      response.status = -1;
      return response;
    }
    link_.RequestStarted(conn, request, response);
    link_.RequestComplete(conn, request, response);
    return response;
  }

  testing::ManualClock clock_;
  TRpcSessionStore store_;
  TRpcFunctionGroup group_;
  TRpcServerModule module_;
  TRpcDataServerLink link_;
};

TEST_F(DataServerLinkTest, RequestAndReplyMapping) {
  FakeHttpConnection conn;
  // The file name must equal the module's exactly, so a trailing slash or another letter case is
  // refused.
  EXPECT_EQ(Run(conn, "/biolife/?ID=NEW").status, -1);
  EXPECT_EQ(Run(conn, "/Biolife").status, -1);
  http::HttpResponse r = Run(conn, "/biolife?x=1&ID=NEW", "FC=peer;RE=0;");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.status_text, "OK");
  ASSERT_EQ(r.cookies.size(), 1u);
  EXPECT_EQ(r.cookies[0].first, "ID");
  // The header lookup ignores case ("x-custom" finds "X-Custom"), and Host comes from the Host
  // header. 37 is the length of the quoted text.
  EXPECT_EQ(r.body, "T=37\"127.0.0.1:40000 3 srv:8181 v1 session\";");
  link_.ReplySent(conn);

  r = Run(conn, "/biolife?ID=nope", "FC=peer;RE=0;");
  // An unknown session id yields 410 with an empty body.
  EXPECT_EQ(r.status, 410);
  EXPECT_EQ(r.status_text, "Session not found");
  EXPECT_EQ(r.body, "");
}

TEST_F(DataServerLinkTest, BindingIsReleasedAtEveryEnd) {
  FakeHttpConnection a;
  FakeHttpConnection b;
  http::HttpResponse r = Run(a, "/biolife?ID=NEW");
  const std::string id = r.cookies.at(0).second;
  // Without ReplySent, the new session stays bound to connection a.
  EXPECT_EQ(store_.InUseCount(), 1u);

  // Until the reply is sent, a second connection is refused.
  EXPECT_EQ(Run(b, "/biolife?ID=" + id).status_text, "Session locked");
  link_.ReplySent(a);
  EXPECT_EQ(store_.InUseCount(), 0u);

  // Bound again by b; a new request on b releases it first.
  EXPECT_EQ(Run(b, "/biolife?ID=" + id).status, 200);
  EXPECT_EQ(store_.InUseCount(), 1u);
  // A request on b with no id first releases the binding b still holds.
  EXPECT_EQ(Run(b, "/biolife").status, 200);
  EXPECT_EQ(store_.InUseCount(), 0u);

  // Connection lost while bound.
  EXPECT_EQ(Run(a, "/biolife?ID=" + id).status, 200);
  EXPECT_EQ(store_.InUseCount(), 1u);
  link_.ConnectionClosed(a);
  EXPECT_EQ(store_.InUseCount(), 0u);

  // Connection object destroyed while bound.
  {
    FakeHttpConnection c;
    EXPECT_EQ(Run(c, "/biolife?ID=" + id).status, 200);
    EXPECT_EQ(store_.InUseCount(), 1u);
  }
  // Destroying the connection releases its binding too, and the session stays in the store as
  // idle.
  EXPECT_EQ(store_.InUseCount(), 0u);
  EXPECT_EQ(store_.IdleCount(), 1u);
}

}  // namespace
}  // namespace vorn
