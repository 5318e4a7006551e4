// A connection that waits for data or room must hear of it exactly when it
// comes, whatever came before the wait, and must never be left waiting on a
// socket that is gone.

#include "http/socket_readiness.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>

namespace vorn::http {
namespace {

using boost::system::error_code;
namespace asio = boost::asio;

// One end of a local stream pair for the readiness to watch, the other for
// the test to write to or close.
struct Pair {
  int watched = -1;
  int peer = -1;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    watched = fds[0];
    peer = fds[1];
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
  ~Pair() {
    if (watched >= 0) ::close(watched);
    if (peer >= 0) ::close(peer);
  }
  void Send() const { EXPECT_EQ(::write(peer, "x", 1), 1); }
  void ClosePeer() {
    ::close(peer);
    peer = -1;
  }
};

// What a waiter was called with, once run.
struct Outcome {
  int calls = 0;
  error_code ec;
};

SocketReadiness::Waiter Record(Outcome& outcome) {
  return [&outcome](error_code ec) {
    ++outcome.calls;
    outcome.ec = ec;
  };
}

// A loop, its readiness set and one socket pair registered in it.
struct OneSocket {
  asio::io_context loop;
  std::unique_ptr<SocketReadiness> readiness = SocketReadiness::Make(loop);
  Pair pair;
  std::optional<SocketReadiness::Token> token =
      readiness ? readiness->Add(pair.watched) : std::optional<SocketReadiness::Token>();
};

// Runs the loop's ready handlers, long enough for the kernel to have told.
void RunFor(asio::io_context& loop, std::chrono::milliseconds time) {
  loop.restart();
  loop.run_for(time);
}

TEST(SocketReadinessTest, AReadWaiterIsCalledOnceDataComesOrTheSocketGoes) {
  enum class Step { kNone, kSend, kClosePeer, kRemove };
  struct Case {
    const char* name;
    Step before_wait;
    Step after_wait;
    bool called;
    bool aborted;
  };
  const Case cases[] = {
      {"nothing comes", Step::kNone, Step::kNone, false, false},
      {"data comes while waiting", Step::kNone, Step::kSend, true, false},
      {"data came before the wait", Step::kSend, Step::kNone, true, false},
      {"the peer closes while waiting", Step::kNone, Step::kClosePeer, true, false},
      {"removed while waiting", Step::kNone, Step::kRemove, true, true},
      {"waiting on a removed socket", Step::kRemove, Step::kNone, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneSocket one;
    ASSERT_TRUE(one.token.has_value());
    SocketReadiness& readiness = *one.readiness;
    Pair& pair = one.pair;
    const SocketReadiness::Token token = *one.token;
    auto act = [&](Step step) {
      switch (step) {
        case Step::kNone: break;
        case Step::kSend: pair.Send(); break;
        case Step::kClosePeer: pair.ClosePeer(); break;
        case Step::kRemove: readiness.Remove(token); break;
      }
    };
    Outcome outcome;
    act(c.before_wait);
    RunFor(one.loop, std::chrono::milliseconds(20));
    readiness.Wait(token, SocketReadiness::Direction::kRead, Record(outcome));
    act(c.after_wait);
    RunFor(one.loop, std::chrono::milliseconds(100));
    EXPECT_EQ(outcome.calls, c.called ? 1 : 0);
    if (c.called) {
      EXPECT_EQ(outcome.ec == asio::error::operation_aborted, c.aborted) << outcome.ec.message();
    }
    // Removing the socket ends a wait still pending, and only such a one.
    readiness.Remove(token);
    RunFor(one.loop, std::chrono::milliseconds(5));
    EXPECT_EQ(outcome.calls, 1);
    if (!c.called) {
      EXPECT_EQ(outcome.ec, asio::error::operation_aborted);
    }
  }
}

// Data and the peer's end that come before one wake are told once; a reader
// that takes the data alone must still hear of the end, or it would wait
// for an edge that never comes.
TEST(SocketReadinessTest, TheEndOfTheStreamIsToldToEveryLaterWait) {
  OneSocket one;
  ASSERT_TRUE(one.token.has_value());
  SocketReadiness& readiness = *one.readiness;
  const SocketReadiness::Token token = *one.token;
  Outcome first;
  readiness.Wait(token, SocketReadiness::Direction::kRead, Record(first));
  one.pair.Send();
  one.pair.ClosePeer();
  RunFor(one.loop, std::chrono::milliseconds(50));
  ASSERT_EQ(first.calls, 1);
  char byte = 0;
  ASSERT_EQ(::read(one.pair.watched, &byte, 1), 1);  // the data, not yet the end
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Outcome later;
    readiness.Wait(token, SocketReadiness::Direction::kRead, Record(later));
    RunFor(one.loop, std::chrono::milliseconds(50));
    EXPECT_EQ(later.calls, 1);
    EXPECT_FALSE(later.ec) << later.ec.message();
  }
  EXPECT_EQ(::read(one.pair.watched, &byte, 1), 0);
  readiness.Remove(token);
}

// A reply larger than the socket takes waits for room, and is woken by the
// client reading, not before; a wait to read meanwhile is not woken by it.
TEST(SocketReadinessTest, AWriteWaiterIsCalledOnceTheSocketHasRoomAgain) {
  OneSocket one;
  ASSERT_TRUE(one.token.has_value());
  SocketReadiness& readiness = *one.readiness;
  Pair& pair = one.pair;
  const SocketReadiness::Token token = *one.token;
  const std::vector<char> block(64 * 1024, 'x');
  std::size_t written = 0;
  for (;;) {
    const ssize_t n = ::write(pair.watched, block.data(), block.size());
    if (n < 0) break;
    written += static_cast<std::size_t>(n);
  }
  ASSERT_GT(written, 0u);
  Outcome wrote;
  Outcome read;
  readiness.Wait(token, SocketReadiness::Direction::kWrite, Record(wrote));
  readiness.Wait(token, SocketReadiness::Direction::kRead, Record(read));
  RunFor(one.loop, std::chrono::milliseconds(20));
  EXPECT_EQ(wrote.calls, 0);
  std::vector<char> sink(written);
  std::size_t drained = 0;
  while (drained < written) {
    const ssize_t n = ::read(pair.peer, sink.data(), sink.size());
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(drained, written);
  RunFor(one.loop, std::chrono::milliseconds(100));
  EXPECT_EQ(wrote.calls, 1);
  EXPECT_FALSE(wrote.ec) << wrote.ec.message();
  EXPECT_EQ(read.calls, 0);
  readiness.Remove(token);
  RunFor(one.loop, std::chrono::milliseconds(5));
  EXPECT_EQ(read.calls, 1);
  EXPECT_EQ(read.ec, asio::error::operation_aborted);
  EXPECT_EQ(wrote.calls, 1);
}

// Of many sockets, only those that got data wake their waiters, and the
// others are still heard of later.
TEST(SocketReadinessTest, OnlyTheSocketsWithDataWakeTheirWaiters) {
  asio::io_context loop;
  std::unique_ptr<SocketReadiness> readiness = SocketReadiness::Make(loop);
  ASSERT_NE(readiness, nullptr);
  constexpr int kSockets = 300;  // more than one look at the set takes
  std::vector<Pair> pairs(kSockets);
  std::vector<SocketReadiness::Token> tokens;
  std::vector<Outcome> outcomes(kSockets);
  for (int i = 0; i < kSockets; ++i) {
    std::optional<SocketReadiness::Token> token = readiness->Add(pairs[static_cast<std::size_t>(i)].watched);
    ASSERT_TRUE(token.has_value());
    tokens.push_back(*token);
    readiness->Wait(*token, SocketReadiness::Direction::kRead, Record(outcomes[static_cast<std::size_t>(i)]));
  }
  for (int i = 0; i < kSockets; i += 2) pairs[static_cast<std::size_t>(i)].Send();
  RunFor(loop, std::chrono::milliseconds(200));
  for (int i = 0; i < kSockets; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[static_cast<std::size_t>(i)].calls, i % 2 == 0 ? 1 : 0);
  }
  for (int i = 1; i < kSockets; i += 2) pairs[static_cast<std::size_t>(i)].Send();
  RunFor(loop, std::chrono::milliseconds(200));
  for (int i = 0; i < kSockets; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[static_cast<std::size_t>(i)].calls, 1);
    EXPECT_FALSE(outcomes[static_cast<std::size_t>(i)].ec);
  }
  for (SocketReadiness::Token token : tokens) readiness->Remove(token);
}

// Two sockets with data, heard in one look of the set.
struct TwoSockets {
  asio::io_context loop;
  std::unique_ptr<SocketReadiness> readiness = SocketReadiness::Make(loop);
  Pair pairs[2];
  SocketReadiness::Token tokens[2] = {};

  bool Add() {
    if (!readiness) return false;
    for (int i = 0; i < 2; ++i) {
      std::optional<SocketReadiness::Token> token = readiness->Add(pairs[i].watched);
      if (!token) return false;
      tokens[i] = *token;
    }
    return true;
  }
  ~TwoSockets() {
    if (!readiness) return;
    for (SocketReadiness::Token token : tokens) readiness->Remove(token);
  }
};

// A waiter held in a long call must not hold up the others of its wake: a
// thread lent to the loop runs them meanwhile.
TEST(SocketReadinessTest, AThreadLentToTheLoopRunsTheWaitersAHeldOneHadNotReached) {
  TwoSockets sockets;
  ASSERT_TRUE(sockets.Add());
  std::atomic<int> started{0};
  std::promise<void> held;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> other_ran_on;
  for (SocketReadiness::Token token : sockets.tokens) {
    sockets.readiness->Wait(token, SocketReadiness::Direction::kRead, [&](error_code) {
      if (started++ == 0) {
        held.set_value();
        released.wait();
      } else {
        other_ran_on.set_value(std::this_thread::get_id());
      }
    });
  }
  for (Pair& pair : sockets.pairs) pair.Send();
  auto guard = asio::make_work_guard(sockets.loop);
  std::thread own([&] { sockets.loop.run(); });
  ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  asio::post(sockets.loop, [&] { sockets.readiness->Lent(); });
  std::future<std::thread::id> other = other_ran_on.get_future();
  for (int i = 0; i < 50 && other.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++i) {
    sockets.loop.run_one_for(std::chrono::milliseconds(100));
  }
  const bool ran_meanwhile = other.wait_for(std::chrono::seconds(0)) == std::future_status::ready;

  release.set_value();
  guard.reset();
  sockets.loop.stop();
  own.join();
  ASSERT_TRUE(ran_meanwhile);
  EXPECT_EQ(other.get(), std::this_thread::get_id());
}

// A waiter that throws out of the loop leaves the rest of its wake to run
// and the sockets still heard.
TEST(SocketReadinessTest, AWaiterThatThrowsLeavesTheOthersAndLaterWakesToRun) {
  TwoSockets sockets;
  ASSERT_TRUE(sockets.Add());
  int ran = 0;
  for (SocketReadiness::Token token : sockets.tokens) {
    sockets.readiness->Wait(token, SocketReadiness::Direction::kRead, [&](error_code) {
      if (ran++ == 0) throw std::runtime_error("out of memory");
    });
  }
  for (Pair& pair : sockets.pairs) pair.Send();
  sockets.loop.restart();
  EXPECT_THROW(sockets.loop.run_for(std::chrono::milliseconds(200)), std::runtime_error);
  RunFor(sockets.loop, std::chrono::milliseconds(200));
  EXPECT_EQ(ran, 2);

  Outcome later;
  char drained[8];
  ASSERT_EQ(::read(sockets.pairs[0].watched, drained, sizeof drained), 1);
  sockets.readiness->Wait(sockets.tokens[0], SocketReadiness::Direction::kRead, Record(later));
  sockets.pairs[0].Send();
  RunFor(sockets.loop, std::chrono::milliseconds(200));
  EXPECT_EQ(later.calls, 1);
}

}  // namespace
}  // namespace vorn::http
