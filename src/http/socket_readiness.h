#ifndef VORN_HTTP_SOCKET_READINESS_H_
#define VORN_HTTP_SOCKET_READINESS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace vorn::http {

// Tells the connections of one event loop when their sockets can be read or
// written, each socket registered once. A keep-alive connection then waits
// for its next request instead of first trying a read that, right after its
// reply, nearly always finds nothing; and a socket heard of here is left out
// of the loop's own reactor, so that data coming wakes one watcher, not two.
// A read started through the loop costs that empty try or, waiting first, a
// re-registration of the socket: a system call per request either way.
// Thread-safe; waiters run on the loop. One implementation per platform:
// socket_readiness_posix.cpp (Linux epoll), socket_readiness_win.cpp (none:
// sockets stay with the loop's completion port).
class SocketReadiness {
 public:
  using Token = std::uint64_t;
  using Socket = boost::asio::ip::tcp::socket::native_handle_type;
  // Called on the loop with no error once the socket can go on (has data,
  // has room, or its peer has closed or it has failed: the next call tells
  // which), or with operation_aborted once the socket is removed.
  using Waiter = std::function<void(boost::system::error_code)>;
  enum class Direction { kRead, kWrite };
  // Memory a waiter goes through first. When a wake finds several waiters,
  // the next one's is fetched into the cache while the one before it runs:
  // with a thousand connections a connection's state has left the cache by
  // its next request, and meeting it a line at a time costs about as much
  // as reading the request's head.
  using WarmRegions = std::array<std::span<const std::byte>, 4>;

  // Nothing where the platform has no such service.
  [[nodiscard]] static std::unique_ptr<SocketReadiness> Make(boost::asio::io_context& loop);

  virtual ~SocketReadiness() = default;

  // Registers `socket` (a native handle, non-blocking). Nothing when it
  // cannot be registered.
  [[nodiscard]] virtual std::optional<Token> Add(Socket socket) = 0;
  // Calls `waiter` once `token`'s socket can be read (or written) again
  // after the last wait that way ended, at once when it became so while
  // nobody waited. One waiter per token and direction at a time. A wake
  // may be stale: the caller tries, and waits again on would_block.
  virtual void Wait(Token token, Direction direction, Waiter waiter, const WarmRegions& warm) = 0;
  void Wait(Token token, Direction direction, Waiter waiter) {
    Wait(token, direction, std::move(waiter), WarmRegions{});
  }
  // Forgets `token`, before its socket is closed; its waiters get
  // operation_aborted.
  virtual void Remove(Token token) = 0;
  // Run on the loop by a thread lent to it: that thread goes on with the
  // waiters of a wake that one held in a long call had not reached yet, and
  // with the sockets' next wakes.
  virtual void Lent() = 0;
};

}  // namespace vorn::http

#endif  // VORN_HTTP_SOCKET_READINESS_H_
