#ifndef VORN_HTTP_READ_READINESS_H_
#define VORN_HTTP_READ_READINESS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace vorn::http {

// Tells the connections of one event loop when data has come on their
// sockets, each socket registered once, so that a keep-alive connection
// waits for its next request instead of first trying a read that, right
// after its reply, nearly always finds nothing. A read started through the
// loop costs that empty try or, waiting first, a re-registration of the
// socket: a system call per request either way. Thread-safe; waiters run on
// the loop. One implementation per platform: read_readiness_posix.cpp
// (Linux epoll), read_readiness_win.cpp (none: reads start as usual).
class ReadReadiness {
 public:
  using Token = std::uint64_t;
  using Socket = boost::asio::ip::tcp::socket::native_handle_type;
  // Called on the loop with no error once the socket has data, its peer
  // has closed or it has failed (a read then tells which), or with
  // operation_aborted once the socket is removed.
  using Waiter = std::function<void(boost::system::error_code)>;

  // Nothing where the platform has no such service.
  [[nodiscard]] static std::unique_ptr<ReadReadiness> Make(boost::asio::io_context& loop);

  virtual ~ReadReadiness() = default;

  // Registers `socket` (a native handle of `loop`'s). Nothing when it cannot
  // be registered: its reads then start as usual.
  [[nodiscard]] virtual std::optional<Token> Add(Socket socket) = 0;
  // Calls `waiter` once `token`'s socket has data that came after the last
  // wait ended, at once when some came while nobody waited. One waiter per
  // token at a time.
  virtual void Wait(Token token, Waiter waiter) = 0;
  // Forgets `token`, before its socket is closed; a waiter gets
  // operation_aborted.
  virtual void Remove(Token token) = 0;
};

}  // namespace vorn::http

#endif  // VORN_HTTP_READ_READINESS_H_
