/*
 * Tests the deferred reply contract against a real server listening on loopback. A module parks
 * tokens from RequestComplete, and the tests then resume them from other threads, drop them, or
 * stop the server around them. Raw clients send pipelined POSTs and read the replies, so reply
 * order, connection closing and reply counts are checked as the client sees them. The module's
 * counters and its parked queue are shared between I/O threads and the test thread, which is why
 * they are atomics and a mutex-guarded deque. One case counts the process's threads to show that a
 * parked reply holds no thread.
 */
#include "http/deferred_reply.h"

#include <dirent.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/http_server.h"
#include "http/http_test_client.h"

namespace vorn::http {
namespace {

using testing::RawClient;
using testing::WaitUntil;

// "/now" echoes its body at once. "/later" puts its reply off and leaves
// the token for the test to resume; with "?DROP=1" it takes the token and
// drops it before returning, and answers as usual.
class LaterModule : public HttpModule {
 public:
  bool Accepts(const HttpRequest& request) override {
    return request.file_name == "/now" || request.file_name == "/later";
  }
  void RequestStarted(HttpConnection&, const HttpRequest&, HttpResponse&) override {}
  void RequestComplete(HttpConnection& conn, HttpRequest& request, HttpResponse& response) override {
    // The counter goes up before anything else happens, so a test can tell whether a pipelined
    // second request was read at all.
    ++completed;
    // The echo is set before the reply is deferred, so a resumed step finds the request and
    // response as they are left here and can build on them.
    response.body = request.body;
    if (request.file_name == "/now") return;
    std::unique_ptr<DeferredReply> token = conn.DeferReply();
    // A missing token is reported in the body, so a test sees a wrong answer rather than waiting
    // forever.
    if (!token) {
      response.body = "no token";
      return;
    }
    // With DROP=1 the token is destroyed as the handler returns, which takes the deferral back,
    // and the echo goes out as usual.
    if (request.QueryParam("DROP") == "1") return;
    // Handlers on I/O threads push to the deque while test threads count and take from it.
    std::lock_guard<std::mutex> lock(mu_);
    parked_.push_back(std::move(token));
  }
  void ReplySent(HttpConnection&) override { ++sent; }
  void ConnectionClosed(HttpConnection&) override { ++closed; }

  [[nodiscard]] std::size_t Parked() {
    std::lock_guard<std::mutex> lock(mu_);
    return parked_.size();
  }
  // The oldest parked token.
  std::unique_ptr<DeferredReply> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    // Callers first wait for Parked() to be nonzero; the deque must not be empty here.
    std::unique_ptr<DeferredReply> token = std::move(parked_.front());
    parked_.pop_front();
    return token;
  }
  // Resumes the oldest parked reply from a thread of its own, putting `prefix`
  // before the echoed body.
  void ResumeFromAnotherThread(const std::string& prefix) {
    // The token moves into the thread and is destroyed there after Resume. Joining makes the call
    // return only once Resume has been called, though the reply itself goes out later on the
    // connection's loop.
    std::thread([token = Take(), prefix] {
      token->Resume([prefix](HttpConnection&, HttpRequest& request, HttpResponse& response) {
        response.body = prefix + request.body;
      });
    }).join();
  }

  // These counters are written on I/O threads and read by the test thread.
  std::atomic<int> completed{0};
  std::atomic<int> sent{0};
  std::atomic<int> closed{0};

 private:
  std::mutex mu_;
  std::deque<std::unique_ptr<DeferredReply>> parked_;
};

class DeferredReplyTest : public ::testing::Test {
 protected:
  explicit DeferredReplyTest(unsigned io_threads = 2) : server_(Limits(io_threads)) {
    // Port 0 lets the system pick a free port; BoundPort reads back the one it chose.
    server_.SetPort(0);
    server_.SetAddress("127.0.0.1");
    server_.AddModule(&module_);
    server_.Listen();
    port_ = server_.BoundPort();
  }
  static HttpLimits Limits(unsigned io_threads) {
    HttpLimits limits;
    limits.io_threads = io_threads;
    return limits;
  }
  // A minimal HTTP/1.1 POST whose Content-Length is the body size, so requests can be concatenated
  // to pipeline them.
  static std::string Post(const std::string& uri, const std::string& body) {
    return "POST " + uri + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
  }

  LaterModule module_;  // outlives the server
  HttpServer server_;
  std::uint16_t port_ = 0;
};

TEST_F(DeferredReplyTest, AParkedReplyIsAnsweredFromAnotherThreadAndTheNextRequestWaitsForIt) {
  RawClient client(port_);
  // Pipelined: the second request must not be read before the first reply.
  ASSERT_TRUE(client.Send(Post("/later", "one") + Post("/now", "two")));
  ASSERT_TRUE(WaitUntil([&] { return module_.Parked() == 1; }));
  // This gives the server time to read and complete the pipelined /now too early, if it would;
  // completed must still be 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(module_.completed.load(), 1);

  module_.ResumeFromAnotherThread("late ");
  // Replies come in request order: first the deferred one, then the /now that was only read after
  // it.
  for (const char* want : {"late one", "two"}) {
    const auto reply = client.ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply->body, want);
  }
  // The same connection goes on as usual.
  ASSERT_TRUE(client.Send(Post("/later", "three")));
  ASSERT_TRUE(WaitUntil([&] { return module_.Parked() == 1; }));
  module_.ResumeFromAnotherThread("late ");
  const auto reply = client.ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "late three");
  // sent is counted after the write, so the test polls for it: two from the pipelined pair plus
  // this one makes 3.
  EXPECT_TRUE(WaitUntil([&] { return module_.sent.load() == 3; }));
}

TEST_F(DeferredReplyTest, ATokenDroppedBeforeTheHandlerReturnsLeavesTheReplyAsItWas) {
  RawClient client(port_);
  ASSERT_TRUE(client.Send(Post("/later?DROP=1", "kept")));
  const auto reply = client.ReadReply();
  ASSERT_TRUE(reply.has_value());
  // The body is the plain echo, because the drop happened while the handler was still running.
  EXPECT_EQ(reply->body, "kept");
}

TEST_F(DeferredReplyTest, ATokenDroppedWhileParkedClosesTheConnectionWithoutAReply) {
  RawClient client(port_);
  ASSERT_TRUE(client.Send(Post("/later", "lost")));
  ASSERT_TRUE(WaitUntil([&] { return module_.Parked() == 1; }));
  // The handler returned long ago, so dropping the token here ends the connection.
  module_.Take().reset();
  std::string received;
  EXPECT_TRUE(client.WaitClosed(&received));
  // Not one byte arrives before the close.
  EXPECT_EQ(received, "");
  EXPECT_TRUE(WaitUntil([&] { return module_.closed.load() == 1; }));
  EXPECT_EQ(module_.sent.load(), 0);
}

TEST_F(DeferredReplyTest, AClientGoneWhileParkedCostsNothingWhenTheAnswerComes) {
  {
    RawClient client(port_);
    ASSERT_TRUE(client.Send(Post("/later", "gone")));
    ASSERT_TRUE(WaitUntil([&] { return module_.Parked() == 1; }));
  }  // the client closes its end while the reply is put off
  // This gives the server time to notice the client's close, should it read while a reply is
  // parked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(HttpServer::OpenCount(), 1);  // nothing is read meanwhile, so the server has not noticed
  module_.ResumeFromAnotherThread("late ");
  // The answer is not delivered; the connection ends and is forgotten.
  EXPECT_TRUE(WaitUntil([&] { return HttpServer::OpenCount() == 0 && module_.closed.load() == 1; }));
  // A new client shows that the listener kept serving after the reply could not be delivered.
  RawClient next(port_);
  ASSERT_TRUE(next.Send(Post("/now", "still serving")));
  const auto reply = next.ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "still serving");
}

TEST_F(DeferredReplyTest, StopListeningWaitsForParkedRepliesAndClosesTheirConnections) {
  struct Case {
    const char* name;
    bool resume;  // answered, or the token dropped
  };
  // Each case calls Listen again, because the previous case's StopListening ended listening; in
  // the first case the listener is already up and the call does nothing.
  for (const Case& c : {Case{"answered", true}, Case{"dropped", false}}) {
    SCOPED_TRACE(c.name);
    server_.Listen();
    port_ = server_.BoundPort();
    RawClient client(port_);
    ASSERT_TRUE(client.Send(Post("/later", "parked")));
    ASSERT_TRUE(WaitUntil([&] { return module_.Parked() == 1; }));
    std::atomic<bool> stopped{false};
    // StopListening blocks, so it runs on a thread of its own while this thread resumes or drops
    // the token.
    std::thread stopper([&] {
      server_.StopListening();
      stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // 100 ms later, StopListening must still be waiting for the parked reply.
    EXPECT_FALSE(stopped.load());
    if (c.resume) {
      module_.ResumeFromAnotherThread("late ");
    } else {
      module_.Take().reset();
    }
    stopper.join();
    // Once StopListening returns, no connection is still registered.
    EXPECT_EQ(HttpServer::OpenCount(), 0);
    EXPECT_TRUE(client.WaitClosed());
  }
}

// The threads of this process.
std::size_t ThreadCount() {
  // Counts the entries of /proc/self/task, one per thread, skipping "." and "..". This works on
  // Linux only, and gives 0 if the directory cannot be opened.
  std::size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

class OneLoopDeferredReplyTest : public DeferredReplyTest {
 protected:
  // A single loop, so any thread lent to it would show plainly in the count.
  OneLoopDeferredReplyTest() : DeferredReplyTest(1) {}
};

TEST_F(OneLoopDeferredReplyTest, ParkedRepliesHoldNoThread) {
  constexpr int kParked = 40;
  // A first request starts the loop's threads.
  RawClient first(port_);
  ASSERT_TRUE(first.Send(Post("/now", "warm")));
  ASSERT_TRUE(first.ReadReply().has_value());
  // Measured after the warm-up, so threads the first request started do not count as growth.
  const std::size_t before = ThreadCount();

  std::vector<std::unique_ptr<RawClient>> parked;
  for (int i = 0; i < kParked; ++i) {
    parked.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(parked.back()->Send(Post("/later", std::to_string(i))));
  }
  ASSERT_TRUE(WaitUntil([&] { return module_.Parked() == kParked; }));
  RawClient quick(port_);
  ASSERT_TRUE(quick.Send(Post("/now", "quick")));
  const auto quick_reply = quick.ReadReply();
  ASSERT_TRUE(quick_reply.has_value());
  // The single loop answers at once even while 40 replies are parked.
  EXPECT_EQ(quick_reply->body, "quick");
  // A held handler would have had the loop lent a thread each; a parked
  // reply holds none (a stray one for a preempted handler is allowed).
  EXPECT_LE(ThreadCount(), before + 2);

  // Each reply carries its own request's body, whatever order the tokens were parked in.
  for (int i = 0; i < kParked; ++i) module_.ResumeFromAnotherThread("late ");
  for (int i = 0; i < kParked; ++i) {
    const auto reply = parked[static_cast<std::size_t>(i)]->ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, "late " + std::to_string(i));
  }
}

TEST_F(DeferredReplyTest, AResumedStepMayPutTheReplyOffAgain) {
  RawClient client(port_);
  ASSERT_TRUE(client.Send(Post("/later", "x")));
  ASSERT_TRUE(WaitUntil([&] { return module_.Parked() == 1; }));
  std::unique_ptr<DeferredReply> again;
  std::mutex again_mu;
  // Resume is called on the test thread. The step runs on the connection's loop and defers the
  // reply again from inside that step.
  module_.Take()->Resume([&](HttpConnection& conn, HttpRequest&, HttpResponse& response) {
    response.body = "first step, ";
    // again is written on the loop thread and read by the test thread, so both sides take
    // again_mu.
    std::lock_guard<std::mutex> lock(again_mu);
    again = conn.DeferReply();
  });
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(again_mu);
    return again != nullptr;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Nothing has been sent yet: the step's new deferral holds the reply past the end of the step.
  EXPECT_EQ(module_.sent.load(), 0);
  {
    std::lock_guard<std::mutex> lock(again_mu);
    again->Resume([](HttpConnection&, HttpRequest&, HttpResponse& response) { response.body += "second step"; });
  }
  const auto reply = client.ReadReply();
  ASSERT_TRUE(reply.has_value());
  // The body builds up across the two steps.
  EXPECT_EQ(reply->body, "first step, second step");
}

}  // namespace
}  // namespace vorn::http
