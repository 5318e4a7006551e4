#include "http/socket_readiness.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/defer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace vorn::http {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

constexpr int kEventsPerLook = 256;
// While each look finds more, a turn looks again this many times before the
// loop's other work gets its go.
constexpr int kLooksPerTurn = 4;
// The most of one warm region fetched ahead: a connection's own state, not
// whatever large thing a caller names.
constexpr std::size_t kMaxWarmBytes = 1280;
constexpr std::size_t kCacheLine = 64;

void Prefetch(const SocketReadiness::WarmRegions& regions) {
  for (const std::span<const std::byte>& region : regions) {
    const std::size_t bytes = std::min(region.size(), kMaxWarmBytes);
    for (std::size_t at = 0; at < bytes; at += kCacheLine) __builtin_prefetch(region.data() + at);
  }
}

// An epoll set of the loop's sockets, edge-triggered, itself watched by the
// loop as one more descriptor: a wake of the loop hands out the readiness of
// every socket that got data or room, and re-arming that one watch is the
// only registration a request costs.
//
// A wake runs the waiters it finds in place, one after another, and looks
// again while the set keeps reporting: handing each to the loop as a handler
// of its own would have the loop poll its own reactor once more for every
// batch, and re-arming the watch after each batch costs another call; under
// load a look of the set is then the one call a batch makes. The waiters
// found but not yet run stay in due_, where a thread lent to the loop takes
// them up (Lent) if one of them holds its thread.
class EpollReadiness final : public SocketReadiness {
 public:
  // Takes `epoll_fd` over.
  EpollReadiness(asio::io_context& loop, int epoll_fd) : loop_(loop), watch_(loop, epoll_fd) {}

  std::optional<Token> Add(Socket socket) override {
    std::lock_guard<std::mutex> lock(mu_);
    std::size_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = slots_.size();
      slots_.emplace_back();
    }
    Slot& slot = slots_[index];
    const Token token = Token{slot.generation} << 32 | index;
    epoll_event event{};
    // Room to write comes as an edge only after a write found none, so
    // replies that fit cost no wake.
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = token;
    if (::epoll_ctl(watch_.native_handle(), EPOLL_CTL_ADD, socket, &event) != 0) {
      free_.push_back(index);
      return std::nullopt;
    }
    slot.socket = socket;
    slot.used = true;
    // What the socket could do before it was added is reported by the add.
    for (Side& side : slot.sides) side = Side();
    return token;
  }

  void Wait(Token token, Direction direction, Waiter waiter, const WarmRegions& warm) override {
    std::unique_lock<std::mutex> lock(mu_);
    Slot* slot = Find(token);
    if (slot == nullptr) {
      lock.unlock();
      asio::post(loop_, [waiter = std::move(waiter)] { waiter(asio::error::operation_aborted); });
      return;
    }
    Side& side = slot->sides[static_cast<std::size_t>(direction)];
    if (side.ready || side.ended) {
      side.ready = false;
      lock.unlock();
      // Run after the caller's step, not inside it: a client that sends
      // request after request must not deepen the stack.
      asio::defer(loop_, [waiter = std::move(waiter)] { waiter(error_code()); });
      return;
    }
    side.waiter = std::move(waiter);
    side.warm = warm;
    ++waiting_;
    ArmLocked();
  }

  void Remove(Token token) override {
    Waiter orphans[2];
    {
      std::lock_guard<std::mutex> lock(mu_);
      Slot* slot = Find(token);
      if (slot == nullptr) return;
      epoll_event unused{};
      ::epoll_ctl(watch_.native_handle(), EPOLL_CTL_DEL, slot->socket, &unused);
      for (std::size_t i = 0; i < 2; ++i) {
        if (!slot->sides[i].waiter) continue;
        orphans[i] = std::move(slot->sides[i].waiter);
        slot->sides[i].waiter = nullptr;
        --waiting_;
      }
      slot->used = false;
      ++slot->generation;
      free_.push_back(static_cast<std::size_t>(token & 0xFFFFFFFF));
    }
    for (Waiter& orphan : orphans) {
      if (orphan) asio::post(loop_, [orphan = std::move(orphan)] { orphan(asio::error::operation_aborted); });
    }
  }

  void Lent() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ArmLocked();
    }
    RunDue();
  }

 private:
  struct Side {
    bool ready = false;  // became so while nobody waited
    // The peer has finished (for reads) or the socket has failed: no edge
    // may come again, and every wait from now on ends at once. A read that
    // took the last data and left the end unread must still hear of it.
    bool ended = false;
    Waiter waiter;
    WarmRegions warm;
  };
  struct Due {
    Waiter waiter;
    WarmRegions warm;
  };
  struct Slot {
    int socket = -1;
    std::uint32_t generation = 0;  // tokens of earlier sockets in this slot are stale
    bool used = false;
    Side sides[2];  // by Direction
  };

  // Requires mu_.
  Slot* Find(Token token) {
    const auto index = static_cast<std::size_t>(token & 0xFFFFFFFF);
    if (index >= slots_.size()) return nullptr;
    Slot& slot = slots_[index];
    return slot.used && slot.generation == static_cast<std::uint32_t>(token >> 32) ? &slot : nullptr;
  }

  // Requires mu_.
  void ArmLocked() {
    if (armed_ || waiting_ == 0) return;
    watch_.async_wait(asio::posix::stream_descriptor::wait_read, [this](const error_code& ec) { OnEvents(ec); });
    armed_ = true;  // only once the wait is in: a failed one is tried again by the next Wait
  }

  // Requires mu_.
  void WakeLocked(Side& side) {
    if (side.waiter) {
      due_.push_back(Due{std::move(side.waiter), side.warm});
      side.waiter = nullptr;
      --waiting_;
    } else {
      side.ready = true;
    }
  }

  void OnEvents(const error_code& ec) {
    if (ec == asio::error::operation_aborted) return;  // the loop is going away
    {
      std::lock_guard<std::mutex> lock(mu_);
      armed_ = false;
    }
    // Watches again however the turn ends; a waiter that throws leaves the
    // rest of its batch to a later handler.
    struct WatchAgain {
      EpollReadiness& self;
      const int unwinding = std::uncaught_exceptions();
      ~WatchAgain() {
        try {
          bool rest;
          {
            std::lock_guard<std::mutex> lock(self.mu_);
            self.ArmLocked();
            rest = !self.due_.empty() && std::uncaught_exceptions() > unwinding;
          }
          if (rest) asio::post(self.loop_, [&self = self] { self.RunDue(); });
        } catch (...) {
          // Out of memory: the next Wait arms the watch, and the next turn
          // runs what is still due.
        }
      }
    } watch_again{*this};
    for (int look = 0; look < kLooksPerTurn; ++look) {
      if (!Look()) break;
      RunDue();
    }
  }

  // Takes what the set reports into due_; false when it reported nothing.
  bool Look() {
    epoll_event events[kEventsPerLook];
    const int n = ::epoll_wait(watch_.native_handle(), events, kEventsPerLook, 0);
    if (n <= 0) return false;
    std::lock_guard<std::mutex> lock(mu_);
    for (int i = 0; i < n; ++i) {
      Slot* slot = Find(events[i].data.u64);
      if (slot == nullptr) continue;
      // A failed or hung-up socket wakes both ways: the next call says why.
      const std::uint32_t what = events[i].events;
      Side& read = slot->sides[static_cast<std::size_t>(Direction::kRead)];
      Side& write = slot->sides[static_cast<std::size_t>(Direction::kWrite)];
      if ((what & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) read.ended = true;
      if ((what & (EPOLLHUP | EPOLLERR)) != 0) write.ended = true;
      if ((what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) WakeLocked(read);
      if ((what & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0) WakeLocked(write);
    }
    return true;
  }

  // Runs the due waiters, taking one at a time so that a lent thread can
  // share them; the memory of the one after is fetched meanwhile.
  void RunDue() {
    for (;;) {
      Waiter waiter;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (due_.empty()) return;
        waiter = std::move(due_.front().waiter);
        due_.pop_front();
        if (!due_.empty()) Prefetch(due_.front().warm);
      }
      waiter(error_code());
    }
  }

  asio::io_context& loop_;
  std::mutex mu_;
  asio::posix::stream_descriptor watch_;  // owns the epoll set; waits on it start under mu_
  std::vector<Slot> slots_;               // Guarded by mu_
  std::vector<std::size_t> free_;         // Guarded by mu_
  std::size_t waiting_ = 0;               // Guarded by mu_; waiters over all slots
  bool armed_ = false;                    // Guarded by mu_; a wait on watch_ is pending
  std::deque<Due> due_;                   // Guarded by mu_; woken, not yet run
};

}  // namespace

std::unique_ptr<SocketReadiness> SocketReadiness::Make(boost::asio::io_context& loop) {
  const int fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) return nullptr;
  try {
    return std::make_unique<EpollReadiness>(loop, fd);
  } catch (...) {
    ::close(fd);
    return nullptr;
  }
}

}  // namespace vorn::http
