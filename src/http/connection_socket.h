#ifndef VORN_HTTP_CONNECTION_SOCKET_H_
#define VORN_HTTP_CONNECTION_SOCKET_H_

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "http/socket_readiness.h"

namespace vorn::http {

// A client connection's socket, for the calls a connection makes: reads,
// writes that never block, a wait for room, and its end. On Linux the socket
// leaves the loop's reactor and is heard through the loop's readiness set
// alone (connection_socket_posix.cpp); on Windows it stays an Asio socket on
// the loop's completion port (connection_socket_win.cpp). Its connection
// calls it under its own lock; a read in progress may run beside Close().
class ConnectionSocket {
 public:
  // Told of the end of a read. Held by shared pointer for the read's
  // length, which keeps its owner alive without an allocation a read.
  class Reader {
   public:
    virtual void OnRead(boost::system::error_code ec, std::size_t bytes) = 0;

   protected:
    ~Reader() = default;
  };
  using Waiter = std::function<void(boost::system::error_code)>;
  // The memory a reader goes through first when told of a read.
  using ReaderState = std::array<std::span<const std::byte>, 2>;

  // Takes `socket` (accepted, non-blocking) over. `readiness` is its loop's,
  // nullptr where the platform has none, and outlives it.
  ConnectionSocket(boost::asio::ip::tcp::socket socket, SocketReadiness* readiness);
  ~ConnectionSocket();
  ConnectionSocket(const ConnectionSocket&) = delete;
  ConnectionSocket& operator=(const ConnectionSocket&) = delete;

  // Reads into `buffer` (which stays valid until the read ends) once data
  // comes, and tells `reader` on the loop: the bytes, eof when the peer has
  // finished, operation_aborted once closed. `drained`: the last read
  // emptied the socket, so this one waits for data rather than trying
  // first. `reader_state` is fetched ahead where the platform can
  // (SocketReadiness::WarmRegions). One read at a time.
  void AsyncRead(boost::asio::mutable_buffer buffer, bool drained, std::shared_ptr<Reader> reader,
                 const ReaderState& reader_state = {});
  // What fits of `pieces` now; would_block when nothing does.
  [[nodiscard]] std::size_t WriteSome(const std::array<boost::asio::const_buffer, 2>& pieces,
                                      boost::system::error_code& ec);
  // Calls `waiter` on the loop once the socket may have room, with
  // operation_aborted once it is closed.
  void WaitWritable(Waiter waiter);
  // No more writes: the peer reads the end of the stream.
  void ShutdownSend();
  // Ends the exchange; pending calls end with an error. Again: nothing.
  void Close();

 private:
  struct Impl;  // per platform
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::http

#endif  // VORN_HTTP_CONNECTION_SOCKET_H_
