/*
 * Drives a real AdminListener on an ephemeral loopback port, serving the figure routes of a
 * Registry. Each exchange is a blocking asio socket that sends raw bytes and reads until end of
 * stream. Small helpers cut the status, one header and the body out of the raw reply text. The
 * listener's log lines arrive on its own thread and are gathered under a mutex for the logging
 * test.
 */
#include "admin/admin_listener.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "admin/figure_routes.h"
#include "figures/prometheus_text.h"
#include "figures/registry.h"

namespace vorn::admin {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Sends `raw` on a new connection and reads until the server closes it.
std::string Exchange(std::uint16_t port, const std::string& raw) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  asio::write(socket, asio::buffer(raw));
  std::string out;
  boost::system::error_code ec;
  // End of stream arrives as an error in ec and is ignored. out holds everything received up to
  // then.
  asio::read(socket, asio::dynamic_buffer(out), ec);
  return out;
}

std::string Get(std::uint16_t port, const std::string& method, const std::string& target) {
  return Exchange(port, method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

// In "HTTP/1.1 200 OK", the status digits sit at offsets 9 to 11. A reply of 12 characters or
// fewer, including an empty one, gives 0.
int Status(const std::string& reply) { return reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0; }

std::string Header(const std::string& reply, const std::string& name) {
  // The leading "\r\n" keeps the status line from matching. The match is case-sensitive, and the
  // value starts at at + 2 + name + 2.
  const std::size_t at = reply.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  const std::size_t start = at + name.size() + 4;
  return reply.substr(start, reply.find("\r\n", start) - start);
}

// Everything after the first blank line; no chunked decoding is done.
std::string Body(const std::string& reply) {
  const std::size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

class AdminListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AdminRoutes routes;
    AddFigureRoutes(routes, registry_);
    AdminLimits limits;
    // A 1024-byte limit makes the 2000-byte header case below exceed it.
    limits.max_header_bytes = 1024;
    listener_ = std::make_unique<AdminListener>(
        std::move(routes),
        [this](std::string_view line) {
          std::lock_guard<std::mutex> lock(mu_);
          log_.emplace_back(line);
        },
        limits);
    std::string error;
    // Port 0 lets the system choose; BoundPort reports which port it chose.
    ASSERT_TRUE(listener_->Start("127.0.0.1", 0, &error)) << error;
    port_ = listener_->BoundPort();
  }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
  }

  figures::Registry registry_;
  std::unique_ptr<AdminListener> listener_;
  std::uint16_t port_ = 0;
  std::mutex mu_;
  std::vector<std::string> log_;
};

TEST_F(AdminListenerTest, AnswersItsPathsAndRefusesTheRest) {
  // A failing probe makes /ready answer 503, with the probe's message as the body (checked below).
  registry_.health.SetProbe(false, "không mở được cơ sở dữ liệu");
  const struct {
    std::string method, target;
    int status;
    std::string content_type;
  } cases[] = {
      {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8"},
      {"GET", "/metrics?x=1", 200, "text/plain; version=0.0.4; charset=utf-8"},
      {"GET", "/stat", 200, "application/json; charset=utf-8"},
      {"GET", "/live", 503, "text/plain; charset=utf-8"},  // no client loop watched here
      {"GET", "/ready", 503, "text/plain; charset=utf-8"},
      {"GET", "/biolife", 404, "text/plain; charset=utf-8"},
      {"GET", "/biolife?ID=NEW", 404, "text/plain; charset=utf-8"},
      {"GET", "/nothing", 404, "text/plain; charset=utf-8"},
      {"POST", "/metrics", 405, "text/plain; charset=utf-8"},
      {"DELETE", "/stat", 405, "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const std::string reply = Get(port_, c.method, c.target);
    EXPECT_EQ(Status(reply), c.status) << reply;
    EXPECT_EQ(Header(reply, "Content-Type"), c.content_type);
    // Only 405 answers carry Allow.
    if (c.status == 405) {
      EXPECT_EQ(Header(reply, "Allow"), "GET, HEAD");
    }
  }
  EXPECT_EQ(Body(Get(port_, "GET", "/ready")), "không mở được cơ sở dữ liệu\n");
  registry_.health.SetProbe(true, "");
  EXPECT_EQ(Status(Get(port_, "GET", "/ready")), 200);
  // With one loop registered, /live turns 200. Removing the loop afterwards restores the registry.
  const std::size_t loop = registry_.health.AddLoop();
  EXPECT_EQ(Status(Get(port_, "GET", "/live")), 200);
  registry_.health.RemoveLoop(loop);
}

TEST_F(AdminListenerTest, MetricsAreTheRegistrysText) {
  // A single call recorded on entry 2 must appear with count 1 under the label the test expects.
  registry_.functions[2].Record(std::chrono::milliseconds(4), false);
  const std::string body = Body(Get(port_, "GET", "/metrics"));
  EXPECT_NE(body.find("vorn_function_calls_total{function=\"select\"} 1\n"), std::string::npos) << body;
  EXPECT_NE(body.find("# TYPE vorn_function_duration_seconds histogram\n"), std::string::npos);
}

// HEAD keeps the GET body's Content-Length (not 0), but sends no body.
TEST_F(AdminListenerTest, HeadAnswersWithoutABody) {
  const std::string reply = Get(port_, "HEAD", "/stat");
  EXPECT_EQ(Status(reply), 200);
  EXPECT_EQ(Body(reply), "");
  EXPECT_NE(Header(reply, "Content-Length"), "0");
}

// The body case fails because the listener sets the body limit to 0. The oversized case exceeds
// the 1024-byte limit set in SetUp.
TEST_F(AdminListenerTest, MalformedAndOversizedRequestsGet400) {
  const struct {
    std::string name, raw;
  } cases[] = {
      {"garbage", "HELLO\r\n\r\n"},
      {"headers past the limit", "GET /metrics HTTP/1.1\r\nX: " + std::string(2000, 'a') + "\r\n\r\n"},
      {"a body", "GET /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Status(Exchange(port_, c.raw)), 400);
  }
}

TEST_F(AdminListenerTest, EachKindOfRefusalIsLoggedAtMostOncePerMinute) {
  // Three refusals of each kind are sent well within log_every, yet only the first of each is
  // logged. The logged 404 path also shows that the query string is cut off.
  for (int i = 0; i < 3; ++i) {
    (void)Get(port_, "GET", "/nothing?secret=1");
    (void)Get(port_, "PUT", "/stat");
  }
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "ADMIN 404 GET /nothing from 127.0.0.1");
  EXPECT_EQ(log[1], "ADMIN 405 PUT /stat from 127.0.0.1");
}

TEST_F(AdminListenerTest, KeepsAConnectionForSeveralRequests) {
  // Two pipelined requests on one connection. The first, without Connection: close, must be
  // answered (503) and the connection kept, so that the second is also answered (200). rfind(...,
  // 0) == 0 checks that the reply starts with the first status line.
  const std::string reply =
      Exchange(port_, "GET /live HTTP/1.1\r\nHost: x\r\n\r\nGET /stat HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
  EXPECT_NE(reply.find("HTTP/1.1 200 OK"), std::string::npos) << reply;
}

TEST(AdminListenerStartTest, AnAddressThatIsNoneIsReported) {
  // An empty LogFn makes Note return early. Start fails before anything is bound.
  AdminListener listener(AdminRoutes{}, {});
  std::string error;
  EXPECT_FALSE(listener.Start("not-an-address", 0, &error));
  EXPECT_EQ(error, "not an IP address: not-an-address");
}

}  // namespace
}  // namespace vorn::admin
