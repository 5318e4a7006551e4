/*
 * Drives the HTTP listener end to end over loopback sockets. Each test builds a ServerFixture,
 * which wires the EchoModule and every ListenerEvents callback into one Journal and calls Listen.
 * It then writes raw request bytes through RawClient and checks the status lines, headers, journal
 * lines and LastRequestInfo records that come back. The Journal takes lines from event-loop and
 * lent threads under one mutex, so the test thread can read order and counts while the server
 * runs. A Gate holds RequestComplete handlers to pin threads, and MainLoop queues Synchronize work
 * until the test thread pumps it.
 */
#include "http/http_server.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/http_test_client.h"

namespace vorn::http {
namespace {

using testing::RawClient;
using testing::RawReply;
using testing::WaitUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every event and module call in arrival order, as text.
class Journal {
 public:
  // Called from whatever server thread raised the event; the lock keeps concurrent pushes from
  // racing on the vector.
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(std::move(line));
  }
  // Returns a copy, so the caller can inspect it after the lock is released while the server keeps
  // appending.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  bool Has(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mu_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  // Counts lines that start with `prefix`. For example, "disconnect" matches the bare "disconnect"
  // line but not "client_disconnect 1", and "connecting" does not match "disconnecting ...".
  std::size_t Count(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::size_t n = 0;
    // rfind(prefix, 0) can only match at position 0, so it is a starts-with test that never scans
    // the rest of the line.
    for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  // Lines that start with one of `prefixes`, in order.
  std::vector<std::string> Only(const std::vector<std::string>& prefixes) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      for (const auto& p : prefixes) {
        // The same starts-with test; break keeps a line from being copied twice when two prefixes
        // match it.
        if (l.rfind(p, 0) == 0) {
          out.push_back(l);
          break;
        }
      }
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A gate that handlers wait at until the test opens it.
class Gate {
 public:
  // Counts itself in waiting_ before blocking, so waiting() tells the test how many handlers are
  // parked here. Once the gate is opened it stays open, and later calls return at once.
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    ++waiting_;
    cv_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // open_ is set under the lock before notifying, so a waiter cannot check the predicate, miss
      // the change and then sleep forever.
      open_ = true;
    }
    cv_.notify_all();
  }
  int waiting() {
    std::lock_guard<std::mutex> lock(mu_);
    return waiting_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

// Claims "/echo" and "/slow". Echoes the body; "?STATUS=410" answers 410
// "Session locked" from RequestStarted; "?COOKIES=1" sets two cookies;
// "?SIZE=n" answers n bytes of a pattern; "/slow" waits at the gate before
// answering.
class EchoModule : public HttpModule {
 public:
  explicit EchoModule(Journal& journal) : journal_(journal) {}

  // Exact comparison on file_name, so "/echo/", "/ECHO" and "/echoes" are not claimed;
  // UnclaimedPathGetsNoReplyAndIsClosed relies on that.
  bool Accepts(const HttpRequest& request) override {
    return request.file_name == "/echo" || request.file_name == "/slow";
  }
  void RequestStarted(HttpConnection&, const HttpRequest& request, HttpResponse& response) override {
    journal_.Add("started " + request.method + " " + request.uri);
    // The status is set before the body arrives; RequestComplete then sees a status other than 200
    // and leaves the body empty, so the 410 reply carries no body.
    if (request.QueryParam("STATUS") == "410") {
      response.status = 410;
      response.status_text = "Session locked";
    }
  }
  void RequestComplete(HttpConnection& conn, HttpRequest& request, HttpResponse& response) override {
    // in_flight_ counts handlers inside RequestComplete at this moment. The CAS loop raises
    // max_in_flight_ to the highest count seen: on failure compare_exchange_weak reloads `seen`,
    // and the loop stops once the stored peak is at least `now`.
    const int now = ++in_flight_;
    int seen = max_in_flight_.load();
    while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {
    }
    journal_.Add("complete " + request.uri + " " + std::to_string(request.body.size()));
    if (request.file_name == "/slow") {
      // Blocks the thread that read this request. Other connections of the same loop are served
      // only if the listener lends the loop another thread.
      gate.Wait();
      journal_.Add("slow returned");
    }
    if (response.status == 200) response.body = request.body;
    // Overwrites whatever was echoed with a pattern in which byte i is 'a' + i % 23. For example,
    // byte 25 is 'c' because 25 % 23 = 2. ABigReplyIsWrittenAsTheClientReadsIt checks the pattern
    // byte by byte.
    if (const std::string size = request.QueryParam("SIZE"); !size.empty()) {
      response.body.resize(std::stoul(size));
      for (std::size_t i = 0; i < response.body.size(); ++i) response.body[i] = static_cast<char>('a' + i % 23);
    }
    if (request.QueryParam("COOKIES") == "1") {
      response.cookies = {{"ID", "0123456789ABCDEF0123456789ABCDEF"}, {"LANG", "vi"}};
    }
    // Decremented only after all the work, so the peak measures how many whole handlers
    // overlapped.
    --in_flight_;
  }
  // "sent" and "closed" are the exact journal texts that the tests count.
  void ReplySent(HttpConnection&) override { journal_.Add("sent"); }
  void ConnectionClosed(HttpConnection&) override { journal_.Add("closed"); }

  Gate gate;
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};

 private:
  Journal& journal_;
};

// Small limits let tests cross them with modest payloads: 4096 header bytes and 65536 body bytes.
// The 30-second timeouts never fire in a normal test; the timeout tests lower them to one second.
HttpLimits TestLimits() {
  HttpLimits limits;
  limits.max_header_bytes = 4096;
  limits.max_body_bytes = 64 * 1024;
  limits.header_timeout = std::chrono::seconds(30);
  limits.body_timeout = std::chrono::seconds(30);
  limits.idle_timeout = std::chrono::seconds(30);
  limits.io_threads = 2;
  return limits;
}

// A listener on an ephemeral loopback port with the echo module and every
// event written to the journal.
class ServerFixture {
 public:
  // Port 0 asks for an ephemeral port, so parallel test processes do not collide; Listen() reads
  // the real port afterwards.
  explicit ServerFixture(HttpLimits limits = TestLimits()) : module(journal), server(limits) {
    server.SetPort(0);
    server.SetAddress("127.0.0.1");
    server.AddModule(&module);
    ListenerEvents events;
    events.listen_start = [this](EventSender& s) { journal.Add("listen_start " + s.LocalPort()); };
    // Records the open count at listen_stop, which shows that every connection was gone before it.
    events.listen_stop = [this](EventSender& s) { journal.Add("listen_stop " + std::to_string(s.OpenCount())); };
    events.listen_error = [this](EventSender&, std::string_view kind, std::string_view message) {
      journal.Add("listen_error " + std::string(kind) + ">" + std::string(message));
    };
    events.client_connect = [this](EventSender& s) {
      journal.Add("client_connect " + std::to_string(s.OpenCount()));
    };
    events.connecting = [this](EventSender& s) {
      journal.Add("connecting " + s.PeerAddr() + ":" + s.PeerPort() + " " + std::to_string(s.OpenCount()));
    };
    events.disconnecting = [this](EventSender& s) {
      journal.Add("disconnecting " + s.PeerAddr() + ":" + s.PeerPort() + " " + std::to_string(s.OpenCount()));
    };
    // Keeps the whole LastRequestInfo under its own mutex, because the event fires on an
    // event-loop thread while the test thread reads last_infos.
    events.disconnect = [this](EventSender&, const LastRequestInfo& info) {
      last_info_mu.lock();
      last_infos.push_back(info);
      last_info_mu.unlock();
      journal.Add("disconnect");
    };
    events.client_disconnect = [this](EventSender& s) {
      journal.Add("client_disconnect " + std::to_string(s.OpenCount()));
    };
    server.SetEvents(events);
  }

  // The port is read after Listen because the configured port is 0 and only BoundPort() tells
  // where the client must connect.
  void Listen() {
    server.Listen();
    ASSERT_TRUE(server.Listening());
    port = server.BoundPort();
  }

  // Waits until `n` connections have fully closed.
  bool WaitDisconnects(std::size_t n) {
    return WaitUntil([&] { return journal.Count("client_disconnect") >= n; });
  }

  std::vector<LastRequestInfo> LastInfos() {
    std::lock_guard<std::mutex> lock(last_info_mu);
    return last_infos;
  }

  // Declared before the server, which raises events until it is destroyed.
  Journal journal;
  EchoModule module;
  std::mutex last_info_mu;
  std::vector<LastRequestInfo> last_infos;
  HttpServer server;
  std::uint16_t port = 0;
};

// Builds a complete request whose Content-Length is the body size. For example, Post("/echo",
// "I=1;") declares a length of 4. Each header in `extra_headers` must end in CRLF.
std::string Post(const std::string& uri, const std::string& body, const std::string& extra_headers = "") {
  return "POST " + uri + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(HttpServerTest, KeepAliveConnectionServesRequestsOfEveryShape) {
  ServerFixture f;
  f.Listen();
  RawClient client(f.port);
  ASSERT_TRUE(client.connected());

  struct Case {
    const char* name;
    std::string request;
    std::string status_line;
    std::string body;
    std::vector<std::string> cookies;
  };
  // The chunked case sends chunks of 3 and 5 bytes ("abc" + "defgh" = 8 bytes); the ";ext=1" chunk
  // extension must not reach the body. The binary body is built with an explicit length of 5,
  // because a plain C string would stop at its leading NUL.
  const Case cases[] = {
      {"content-length body", Post("/echo", "I=1;"), "HTTP/1.1 200 OK", "I=1;", {}},
      {"chunked body",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n5;ext=1\r\ndefgh\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK", "abcdefgh", {}},
      {"no body", "GET /echo?x=1 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "", {}},
      {"binary body", Post("/echo", std::string("\0\x01\xff\r\n", 5)), "HTTP/1.1 200 OK",
       std::string("\0\x01\xff\r\n", 5), {}},
      {"status from RequestStarted", Post("/echo?ID=X&STATUS=410", "calls"), "HTTP/1.1 410 Session locked", "", {}},
      {"cookies", Post("/echo?COOKIES=1", "c"), "HTTP/1.1 200 OK", "c",
       {"ID=0123456789ABCDEF0123456789ABCDEF", "LANG=vi"}},
      {"large body", Post("/echo", std::string(60000, 'z')), "HTTP/1.1 200 OK", std::string(60000, 'z'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client.Send(c.request));
    const std::optional<RawReply> reply = client.ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status_line, c.status_line);
    EXPECT_EQ(reply->body, c.body);
    // Every reply has exactly one Content-Length header equal to the body size. No Connection
    // header appears while an HTTP/1.1 connection stays open.
    EXPECT_THAT(reply->All("Content-Length"), ElementsAre(std::to_string(c.body.size())));
    EXPECT_EQ(reply->All("Set-Cookie"), c.cookies);
    EXPECT_THAT(reply->All("Connection"), IsEmpty());
  }
  // All of it on the one connection.
  EXPECT_EQ(f.journal.Count("client_connect"), 1u);
  // ReplySent comes once the reply is out, which may be after the client read it.
  EXPECT_TRUE(WaitUntil([&] { return f.journal.Count("sent") == std::size(cases); }));
}

TEST(HttpServerTest, PipelinedRequestsAreHandledOneAfterAnother) {
  ServerFixture f;
  f.Listen();
  RawClient client(f.port);
  // All three requests go out in one write. Their replies must come back in order, and a peak of 1
  // in flight proves they were handled one after another.
  ASSERT_TRUE(client.Send(Post("/echo", "first") + Post("/echo", "second") + Post("/echo", "third")));
  for (const char* want : {"first", "second", "third"}) {
    const auto reply = client.ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, want);
  }
  EXPECT_EQ(f.module.max_in_flight_.load(), 1);
}

TEST(HttpServerTest, ContinueIsSentBeforeTheBodyWhenAskedFor) {
  ServerFixture f;
  f.Listen();
  RawClient client(f.port);
  // Only the head is sent, with no body. The server must answer with an interim 100 status before
  // the client sends the 4 declared bytes, and ReadReply returns that interim status as a reply of
  // its own.
  ASSERT_TRUE(client.Send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  const auto interim = client.ReadReply();
  ASSERT_TRUE(interim.has_value());
  EXPECT_EQ(interim->status_line, "HTTP/1.1 100 Continue");
  ASSERT_TRUE(client.Send("I=1;"));
  const auto reply = client.ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(reply->body, "I=1;");
}

TEST(HttpServerTest, ConnectionEndsWhenTheClientAsksForIt) {
  struct Case {
    const char* name;
    std::string request;
    std::vector<std::string> connection_header;
    bool stays_open;
  };
  // HTTP/1.0 closes by default and is answered with "Connection: close". A 1.0 request that asks
  // for keep-alive gets "keep-alive" echoed back and must then take a second request.
  const Case cases[] = {
      {"1.1 close", "GET /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", {"close"}, false},
      {"1.0", "GET /echo HTTP/1.0\r\n\r\n", {"close"}, false},
      {"1.0 keep-alive", "GET /echo HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", {"keep-alive"}, true},
  };
  ServerFixture f;
  f.Listen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(f.port);
    ASSERT_TRUE(client.Send(c.request));
    const auto reply = client.ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->All("Connection"), c.connection_header);
    if (c.stays_open) {
      ASSERT_TRUE(client.Send("GET /echo HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
      EXPECT_TRUE(client.ReadReply().has_value());
    } else {
      EXPECT_TRUE(client.WaitClosed());
    }
  }
}

TEST(HttpServerTest, UnclaimedPathGetsNoReplyAndIsClosed) {
  ServerFixture f;
  f.Listen();
  // None of these file_names equals "/echo" or "/slow" exactly; for "/echoes?x=1" the file_name is
  // "/echoes".
  for (const char* uri : {"/other", "/echo/", "/ECHO", "/echoes?x=1"}) {
    SCOPED_TRACE(uri);
    RawClient client(f.port);
    ASSERT_TRUE(client.Send(std::string("GET ") + uri + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string received;
    EXPECT_TRUE(client.WaitClosed(&received));
    EXPECT_EQ(received, "");
  }
  // Not even RequestStarted runs for an unclaimed request; the connection is just closed.
  EXPECT_EQ(f.journal.Count("started"), 0u);
}

TEST(HttpServerTest, MalformedRequestsCostOnlyTheirOwnConnection) {
  ServerFixture f;
  f.Listen();
  RawClient bystander(f.port);
  ASSERT_TRUE(bystander.Send(Post("/echo", "before")));
  ASSERT_TRUE(bystander.ReadReply().has_value());

  struct Case {
    const char* name;
    std::string request;
    std::string status_line;
  };
  // Sizes against TestLimits: 8000 header bytes exceed 4096 and give 431. A 70000-byte body
  // exceeds 65536 and gives 413, and a declared 99999999999 is refused from the header alone. The
  // two 0x10000 chunks total 131072 bytes, twice the body limit.
  const Case cases[] = {
      {"garbage request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"no version", "GET /echo\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"bad content length", "POST /echo HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"two content lengths", "POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 400 Bad Request"},
      {"bad chunk size", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"huge headers",
       "GET /echo HTTP/1.1\r\nX-Big: " + std::string(8000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"huge request line", "GET /echo?" + std::string(8000, 'q') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"body over the limit", Post("/echo", std::string(70000, 'b')), "HTTP/1.1 413 Payload Too Large"},
      {"declared over the limit", "POST /echo HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"chunked over the limit",
       "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n" + std::string(0x10000, 'c') +
           "\r\n10000\r\n" + std::string(0x10000, 'c') + "\r\n0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(f.port);
    // The result is ignored because the server may reply and close before the client has written
    // everything.
    client.Send(c.request);  // the server may refuse before it has read everything
    const auto reply = client.ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status_line, c.status_line);
    EXPECT_EQ(reply->body, "");
    EXPECT_THAT(reply->All("Connection"), ElementsAre("close"));
    EXPECT_TRUE(client.WaitClosed());
  }
  // No refused request reached the module's handler, and the first client is
  // still served on its connection.
  EXPECT_EQ(f.journal.Count("complete"), 1u);
  ASSERT_TRUE(bystander.Send(Post("/echo", "after")));
  const auto reply = bystander.ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "after");
}

TEST(HttpServerTest, ClientVanishingMidBodyReportsDeclaredAndReceivedSizes) {
  ServerFixture f;
  f.Listen();
  {
    RawClient client(f.port);
    // Declares 4096 bytes but sends 1000. Leaving the block destroys the client, which closes the
    // socket mid-body.
    ASSERT_TRUE(client.Send("POST /echo?ID=NEW HTTP/1.1\r\nHost: server:8181\r\nReferer: http://r/\r\n"
                            "User-Agent: Tester/1.0\r\nContent-Length: 4096\r\n\r\n" +
                            std::string(1000, 'x')));
    // Waits for RequestStarted, so the head is parsed before the socket closes; otherwise `any`
    // could be false.
    ASSERT_TRUE(WaitUntil([&] { return f.journal.Has("started POST /echo?ID=NEW"); }));
  }
  ASSERT_TRUE(f.WaitDisconnects(1));
  const auto infos = f.LastInfos();
  ASSERT_EQ(infos.size(), 1u);
  const LastRequestInfo& info = infos[0];
  EXPECT_TRUE(info.any);
  EXPECT_EQ(info.peer_addr, "127.0.0.1");
  EXPECT_EQ(info.method, "POST");
  EXPECT_EQ(info.uri, "/echo?ID=NEW");
  EXPECT_EQ(info.host, "server:8181");
  EXPECT_EQ(info.referer, "http://r/");
  EXPECT_EQ(info.user_agent, "Tester/1.0");
  EXPECT_EQ(info.declared_length, std::optional<std::uint64_t>(4096));
  EXPECT_EQ(info.received_length, 1000u);
  // The module heard of the lost connection but never got the request.
  EXPECT_TRUE(f.journal.Has("closed"));
  EXPECT_EQ(f.journal.Count("complete"), 0u);
}

// On a keep-alive connection the disconnect tells of the last request whose
// head was whole, whatever came after it.
TEST(HttpServerTest, TheDisconnectTellsOfTheLastRequestWhoseHeadWasWhole) {
  struct Case {
    const char* name;
    std::string after;  // sent once the first reply is in
    bool second_head;   // `after` holds a whole head
    bool second_reply;  // and its whole body
    const char* method;
    const char* uri;
    const char* host;
    std::uint64_t received;
  };
  const std::string first = "POST /echo?ID=1 HTTP/1.1\r\nHost: one\r\nContent-Length: 3\r\n\r\nabc";
  // In the two second-head cases the received length is 2: "xy" is either the whole body or the
  // first 2 of 9 declared bytes. Half a head is never parsed, so the first request is reported.
  const Case cases[] = {
      {"nothing more", "", false, false, "POST", "/echo?ID=1", "one", 3},
      {"half a head", "GET /echo?ID=2 HT", false, false, "POST", "/echo?ID=1", "one", 3},
      {"a second request", "POST /echo?ID=2 HTTP/1.1\r\nHost: two\r\nContent-Length: 2\r\n\r\nxy", true, true,
       "POST", "/echo?ID=2", "two", 2},
      {"a second head, its body cut", "POST /echo?ID=2 HTTP/1.1\r\nHost: two\r\nContent-Length: 9\r\n\r\nxy",
       true, false, "POST", "/echo?ID=2", "two", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerFixture f;
    f.Listen();
    {
      RawClient client(f.port);
      ASSERT_TRUE(client.Send(first));
      ASSERT_TRUE(client.ReadReply().has_value());
      if (!c.after.empty()) {
        ASSERT_TRUE(client.Send(c.after));
      }
      if (c.second_head) {
        // Waits until the server has parsed the second head before the client goes, so the
        // disconnect must report it.
        ASSERT_TRUE(WaitUntil([&] { return f.journal.Count("started POST /echo?ID=2") == 1; }));
      }
      if (c.second_reply) {
        ASSERT_TRUE(client.ReadReply().has_value());
      }
    }
    ASSERT_TRUE(f.WaitDisconnects(1));
    const auto infos = f.LastInfos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_TRUE(infos[0].any);
    EXPECT_EQ(infos[0].method, c.method);
    EXPECT_EQ(infos[0].uri, c.uri);
    EXPECT_EQ(infos[0].host, c.host);
    EXPECT_EQ(infos[0].received_length, c.received);
  }
}

TEST(HttpServerTest, EventsComeInOrderWithOpenCounts) {
  ServerFixture f;
  f.Listen();
  const std::string port = std::to_string(f.port);
  // Held through unique_ptr, so each client can be closed at a chosen moment with reset().
  auto first = std::make_unique<RawClient>(f.port);
  // Waits for the first connecting event before opening the second connection, so the journal
  // order below is fixed.
  ASSERT_TRUE(WaitUntil([&] { return f.journal.Count("connecting") == 1; }));
  auto second = std::make_unique<RawClient>(f.port);
  ASSERT_TRUE(WaitUntil([&] { return f.journal.Count("connecting") == 2; }));
  const std::string a = "127.0.0.1:" + first->LocalPort();
  const std::string b = "127.0.0.1:" + second->LocalPort();
  first.reset();
  ASSERT_TRUE(f.WaitDisconnects(1));
  second.reset();
  ASSERT_TRUE(f.WaitDisconnects(2));
  f.server.StopListening();
  EXPECT_FALSE(f.server.Listening());

  // client_connect and disconnecting include the connection in the open count, while
  // client_disconnect no longer does; this is why the counts read 1, 2, 2, 1, 1, 0.
  EXPECT_THAT(f.journal.Lines(),
              ElementsAre("listen_start " + port,                        //
                          "client_connect 1", "connecting " + a + " 1",  //
                          "client_connect 2", "connecting " + b + " 2",  //
                          "disconnecting " + a + " 2", "disconnect", "client_disconnect 1",
                          "disconnecting " + b + " 1", "disconnect", "client_disconnect 0",  //
                          "listen_stop 0"));
  EXPECT_EQ(HttpServer::OpenCount(), 0);
  // Connections that never sent a request carry no request data.
  for (const LastRequestInfo& info : f.LastInfos()) EXPECT_FALSE(info.any);
}

TEST(HttpServerTest, ListenErrorNamesTheKindAndTheSystemsText) {
  ServerFixture first;
  first.Listen();
  // The second server binds the port the first already holds. The kind and the system's text
  // arrive joined by ">". For a bad address only the kind prefix is checked.
  ServerFixture second;
  second.server.SetPort(first.port);
  second.server.Listen();
  EXPECT_FALSE(second.server.Listening());
  EXPECT_THAT(second.journal.Lines(), ElementsAre("listen_error EBindError>Address already in use"));
  // Not listening: stopping raises nothing.
  second.server.StopListening();
  EXPECT_EQ(second.journal.Lines().size(), 1u);

  ServerFixture bad_address;
  bad_address.server.SetAddress("not an address");
  bad_address.server.Listen();
  EXPECT_FALSE(bad_address.server.Listening());
  EXPECT_EQ(bad_address.journal.Count("listen_error ESocketError>"), 1u);
}

// The descriptor of this process's listening socket on `port`, or -1.
int ListeningDescriptor(std::uint16_t port) {
  // Lists this process's descriptors through /proc/self/fd (Linux). "." and ".." parse to 0 and
  // are skipped with the standard streams by the fd <= 2 test. Descriptors that are not sockets
  // fail getsockopt, and if several match, the last one wins.
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2) continue;
    int listening = 0;
    socklen_t len = sizeof(listening);
    sockaddr_in addr{};
    socklen_t addr_len = sizeof(addr);
    // SO_ACCEPTCONN is nonzero only on a socket in the listening state; the address check limits
    // the match to IPv4 sockets on `port`.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_len) == 0 && addr.sin_family == AF_INET &&
        ntohs(addr.sin_port) == port) {
      found = fd;
    }
  }
  closedir(dir);
  return found;
}

TEST(HttpServerTest, ALostListeningSocketIsOpenedAgain) {
  ServerFixture f;
  f.Listen();
  const int fd = ListeningDescriptor(f.port);
  ASSERT_GE(fd, 0);
  // After shutdown, accept on the listening socket fails. The server must notice this and open a
  // listening socket on the same port again, which the WaitUntil below looks for.
  ASSERT_EQ(shutdown(fd, SHUT_RDWR), 0);  // accept now fails on it
  ASSERT_TRUE(WaitUntil([&] { return ListeningDescriptor(f.port) >= 0; }));
  RawClient client(f.port);
  ASSERT_TRUE(client.Send(Post("/echo", "back")));
  const auto reply = client.ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "back");
  // Silently: no second listen_start, no error.
  EXPECT_EQ(f.journal.Count("listen_"), 1u);
}

TEST(HttpServerTest, ListenTwiceAndListenAgainAfterStop) {
  ServerFixture f;
  f.Listen();
  // A second Listen while listening raises no event, so listen_start is still counted once.
  f.server.Listen();  // already listening: nothing happens
  EXPECT_EQ(f.journal.Count("listen_start"), 1u);
  f.server.StopListening();
  f.Listen();
  RawClient client(f.port);
  ASSERT_TRUE(client.Send(Post("/echo", "again")));
  const auto reply = client.ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "again");
  EXPECT_EQ(f.journal.Count("listen_start"), 2u);
}

// With one-second limits, each case stalls in a different phase. The header timeout covers the
// first three cases, the body timeout the unfinished body, and the idle timeout the connection
// that already had its reply.
TEST(HttpServerTest, SilentAndSlowClientsAreTimedOut) {
  HttpLimits limits = TestLimits();
  limits.header_timeout = std::chrono::seconds(1);
  limits.body_timeout = std::chrono::seconds(1);
  limits.idle_timeout = std::chrono::seconds(1);
  ServerFixture f(limits);
  f.Listen();

  struct Case {
    const char* name;
    std::string sent;
    bool expect_reply;  // an idle keep-alive connection had a reply first
  };
  const Case cases[] = {
      {"says nothing", "", false},
      {"half a request line", "POST /ec", false},
      {"headers never end", "POST /echo HTTP/1.1\r\nHost: x\r\n", false},
      {"body never ends", "POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345", false},
      {"idle after a reply", Post("/echo", "ok"), true},
  };
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const Case& c : cases) {
    // All clients are opened before any is checked, so their timeouts run side by side and the
    // test waits about one timeout rather than five.
    clients.push_back(std::make_unique<RawClient>(f.port));
    ASSERT_TRUE(clients.back()->Send(c.sent));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (cases[i].expect_reply) {
      ASSERT_TRUE(clients[i]->ReadReply().has_value());
    }
    std::string received;
    EXPECT_TRUE(clients[i]->WaitClosed(&received));
    EXPECT_EQ(received, "");
  }
  ASSERT_TRUE(f.WaitDisconnects(std::size(cases)));
  // The body that never ended is reported as a lost request.
  bool found = false;
  for (const LastRequestInfo& info : f.LastInfos()) {
    // The unfinished-body case is the only one that declared 10 bytes. It sent "12345", so 5 bytes
    // must be reported as received.
    if (info.declared_length == std::optional<std::uint64_t>(10)) {
      found = true;
      EXPECT_EQ(info.received_length, 5u);
    }
  }
  EXPECT_TRUE(found);
}

TEST(HttpServerTest, ABigReplyIsWrittenAsTheClientReadsIt) {
  ServerFixture f;
  f.Listen();
  RawClient client(f.port);
  // 24 * 1024 * 1024 = 25165824 bytes. The server must write them in parts as the client drains
  // its socket.
  constexpr std::size_t kSize = 24 * 1024 * 1024;  // far more than the socket buffers hold
  ASSERT_TRUE(client.Send("GET /echo?SIZE=" + std::to_string(kSize) + " HTTP/1.1\r\n\r\n"));
  // Only a guard against a hang: a sanitizer build on a busy machine takes
  // more than the usual limit for 24 MB.
  const auto reply = client.ReadReply(std::chrono::minutes(3));
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->body.size(), kSize);
  bool intact = true;
  for (std::size_t i = 0; i < kSize && intact; ++i) intact = reply->body[i] == static_cast<char>('a' + i % 23);
  EXPECT_TRUE(intact);
  // The connection goes on after it.
  ASSERT_TRUE(client.Send(Post("/echo", "next")));
  const auto next = client.ReadReply();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->body, "next");
}

// The client sends a request and never reads. Once the socket buffers fill, the write stalls, and
// body_timeout, which also covers writing a reply, closes the connection after one second.
// ReplySent never runs, but ConnectionClosed does.
TEST(HttpServerTest, AClientThatDoesNotReadItsReplyIsTimedOut) {
  HttpLimits limits = TestLimits();
  limits.body_timeout = std::chrono::seconds(1);
  ServerFixture f(limits);
  f.Listen();
  RawClient client(f.port);
  ASSERT_TRUE(client.Send("GET /echo?SIZE=" + std::to_string(24 * 1024 * 1024) + " HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(f.WaitDisconnects(1));
  EXPECT_EQ(f.journal.Count("sent"), 0u);
  EXPECT_TRUE(f.journal.Has("closed"));
}

TEST(HttpServerTest, HandlersHeldAtOnceAllRunAndOtherConnectionsAreStillServed) {
  // One event loop: every held handler beyond the first runs on a thread lent
  // to it, and so does the quick request.
  HttpLimits limits = TestLimits();
  limits.io_threads = 1;
  constexpr int kHeld = 40;
  ServerFixture f(limits);
  f.Listen();
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(std::make_unique<RawClient>(f.port));
    ASSERT_TRUE(held.back()->Send(Post("/slow", "wait " + std::to_string(i))));
  }
  // All 40 handlers are parked: one on the loop's own thread and 39 on threads lent to it.
  ASSERT_TRUE(WaitUntil([&] { return f.module.gate.waiting() == kHeld; }));

  // Each quick request gets a new connection; it is served only if yet another thread is lent
  // while all 40 remain held.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    RawClient quick(f.port);
    ASSERT_TRUE(quick.Send(Post("/echo", "quick")));
    const auto quick_reply = quick.ReadReply();
    ASSERT_TRUE(quick_reply.has_value());
    EXPECT_EQ(quick_reply->body, "quick");
  }
  EXPECT_EQ(f.module.gate.waiting(), kHeld);

  f.module.gate.Open();
  for (int i = 0; i < kHeld; ++i) {
    const auto reply = held[static_cast<std::size_t>(i)]->ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, "wait " + std::to_string(i));
  }
  // 40 held handlers plus one quick handler at a time gives a peak of 41.
  EXPECT_EQ(f.module.max_in_flight_.load(), kHeld + 1);  // the quick ones ran beside them
}

TEST(HttpServerTest, PastTheLentThreadLimitALoopWaitsForAHeldHandler) {
  HttpLimits limits = TestLimits();
  limits.io_threads = 1;
  // One loop thread plus two lent threads means three held handlers occupy every thread the loop
  // may use.
  limits.lent_threads = 2;
  ServerFixture f(limits);
  f.Listen();
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawClient>(f.port));
    ASSERT_TRUE(held.back()->Send(Post("/slow", "held")));
    // Each handler is waited for before the next client is opened, so each one is parked on its
    // own thread in turn.
    ASSERT_TRUE(WaitUntil([&] { return f.module.gate.waiting() == i + 1; }));
  }
  // The loop's own thread and both lent ones are held.
  RawClient waiting(f.port);
  ASSERT_TRUE(waiting.Send(Post("/echo", "later")));
  // The 100 ms pause is only a window for observation: no "complete /echo" line during it shows
  // that the fourth request is kept waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(f.journal.Count("complete /echo"), 0u);

  f.module.gate.Open();
  const auto reply = waiting.ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "later");
  for (auto& client : held) EXPECT_TRUE(client->ReadReply().has_value());
}

TEST(HttpServerTest, StopListeningClosesEveryConnectionAndWaitsForHandlers) {
  ServerFixture f;
  f.Listen();
  RawClient idle_a(f.port);
  RawClient idle_b(f.port);
  RawClient busy(f.port);
  ASSERT_TRUE(busy.Send(Post("/slow", "busy")));
  ASSERT_TRUE(WaitUntil([&] { return f.module.gate.waiting() == 1 && f.journal.Count("connecting") == 3; }));

  // StopListening runs on a thread of its own because it blocks until the busy handler returns,
  // and only the test thread can open the gate.
  std::thread stopper([&] { f.server.StopListening(); });
  // The idle connections go at once; the busy one only when its handler returns.
  ASSERT_TRUE(f.WaitDisconnects(2));
  EXPECT_TRUE(idle_a.WaitClosed());
  EXPECT_TRUE(idle_b.WaitClosed());
  f.module.gate.Open();
  stopper.join();

  EXPECT_FALSE(f.server.Listening());
  EXPECT_EQ(HttpServer::OpenCount(), 0);
  // The two idle connections close first, while the busy handler is still parked. The busy
  // connection closes only after "slow returned", and listen_stop follows with an open count of 0.
  EXPECT_THAT(f.journal.Only({"slow returned", "client_disconnect", "listen_stop"}),
              ElementsAre("client_disconnect 2", "client_disconnect 1", "slow returned", "client_disconnect 0",
                          "listen_stop 0"));
  EXPECT_TRUE(busy.WaitClosed());
  // New clients are not taken any more.
  RawClient late(f.port);
  // After the stop, a new client may fail to connect, fail to send or get no reply; any of these
  // passes.
  EXPECT_FALSE(late.connected() && late.Send(Post("/echo", "x")) && late.ReadReply().has_value());
}

TEST(HttpServerTest, ConnectionsBeyondTheLimitAreRefusedAtOnce) {
  HttpLimits limits = TestLimits();
  limits.max_connections = 2;
  ServerFixture f(limits);
  f.Listen();
  RawClient a(f.port);
  RawClient b(f.port);
  ASSERT_TRUE(WaitUntil([&] { return f.journal.Count("connecting") == 2; }));
  RawClient refused(f.port);
  // The third connection is closed without any event, so client_connect stays at 2.
  EXPECT_TRUE(refused.WaitClosed());
  EXPECT_EQ(f.journal.Count("client_connect"), 2u);

  // Closing one client frees a slot, so the next connection is accepted and served.
  a.Close();
  ASSERT_TRUE(f.WaitDisconnects(1));
  RawClient c(f.port);
  ASSERT_TRUE(c.Send(Post("/echo", "room again")));
  const auto reply = c.ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "room again");
}

// A stand-in for the watcher's main thread: functions posted by the runner
// wait in a queue until the test thread pumps it.
class MainLoop {
 public:
  void Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(std::move(fn));
  }
  // Runs what is queued; returns how many ran.
  int Pump() {
    // The queue is swapped out under the lock and run outside it, so a function that posts more
    // work does not deadlock; work posted during the run waits for the next Pump.
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(mu_);
      batch.swap(queue_);
    }
    for (auto& fn : batch) fn();
    return static_cast<int>(batch.size());
  }
  // The runner: posts and waits until the function has run.
  std::function<void(const std::function<void()>&)> Runner() {
    // The posted lambda captures `fn` and `ran` by reference. That holds because the runner blocks
    // on the future until the test thread's Pump has run the lambda.
    return [this](const std::function<void()>& fn) {
      std::promise<void> ran;
      Post([&] {
        fn();
        ran.set_value();
      });
      ran.get_future().wait();
    };
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
};

TEST(HttpServerTest, SynchronizeRunsOnTheMainThread) {
  MainLoop loop;  // outlives the server
  ServerFixture f;
  // Called on the test thread, which makes it the main thread. Listen is also called here, so
  // listen_start's Synchronize runs at once without a pump.
  f.server.SetMainThreadRunner(loop.Runner());  // this thread is the main thread now
  const std::thread::id main_id = std::this_thread::get_id();
  std::atomic<bool> ran_on_main{false};
  std::atomic<bool> error_came_back{false};
  ListenerEvents events;
  events.listen_start = [&](EventSender& s) {
    // Raised on the main thread itself: runs at once rather than waiting for a pump.
    s.Synchronize([&] { f.journal.Add("start on main " + std::to_string(std::this_thread::get_id() == main_id)); });
  };
  events.connecting = [&](EventSender& s) {
    s.Synchronize([&] { ran_on_main = std::this_thread::get_id() == main_id; });
    try {
      // The exception is thrown on the main thread, and Synchronize must carry it back to the
      // event thread, where it is caught.
      s.Synchronize([] { throw std::runtime_error("from main"); });
    } catch (const std::runtime_error& e) {
      error_came_back = std::string(e.what()) == "from main";
    }
    f.journal.Add("connecting done");
  };
  f.server.SetEvents(events);
  f.Listen();
  RawClient client(f.port);
  // The pump runs inside the predicate, because the connecting event blocks in Synchronize until
  // the test thread runs the queued function.
  ASSERT_TRUE(WaitUntil([&] {
    loop.Pump();
    return f.journal.Has("connecting done");
  }));
  EXPECT_TRUE(f.journal.Has("start on main 1"));
  EXPECT_TRUE(ran_on_main);
  EXPECT_TRUE(error_came_back);
}

TEST(HttpServerTest, StopListeningOnTheMainThreadRunsWaitingSynchronizeCalls) {
  MainLoop loop;  // outlives the server
  ServerFixture f;
  f.server.SetMainThreadRunner(loop.Runner());
  const std::thread::id main_id = std::this_thread::get_id();
  std::atomic<int> ran_on_main{0};
  ListenerEvents events;
  events.disconnecting = [&](EventSender& s) {
    s.Synchronize([&] { ran_on_main += std::this_thread::get_id() == main_id; });
  };
  events.listen_stop = [&](EventSender&) { f.journal.Add("listen_stop"); };
  f.server.SetEvents(events);
  f.Listen();
  RawClient a(f.port);
  RawClient b(f.port);
  ASSERT_TRUE(WaitUntil([&] { return HttpServer::OpenCount() == 2; }));

  // The main thread does not pump its loop here: the closing events wait for
  // it while it waits for them, and StopListening must serve them itself.
  f.server.StopListening();
  // Both connections' disconnecting events ran their Synchronize function on the main thread,
  // while StopListening was still inside its call.
  EXPECT_EQ(ran_on_main.load(), 2);
  EXPECT_TRUE(f.journal.Has("listen_stop"));
  // The runner's own posts come through later and find nothing left to do.
  WaitUntil([&] {
    loop.Pump();
    return false;
  }, std::chrono::milliseconds(200));
  // Still 2: draining the runner's late posts must not run either function a second time.
  EXPECT_EQ(ran_on_main.load(), 2);
}

}  // namespace
}  // namespace vorn::http
