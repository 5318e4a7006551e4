/*
 * Thin inline wrappers that hand ConnectionSocket's read, write, wait, shutdown and close calls
 * straight to a Boost.Asio TCP socket. Reads and waits complete on the socket's executor, while
 * writes return at once with however many bytes went out. Errors from shutdown and close are
 * discarded.
 */
#ifndef VORN_HTTP_ASIO_SOCKET_CALLS_H_
#define VORN_HTTP_ASIO_SOCKET_CALLS_H_

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "http/connection_socket.h"

namespace vorn::http::asio_socket_calls {

// ConnectionSocket's calls on an Asio socket that stays with its loop: on
// Windows always, on Linux where no readiness set could take the socket.

inline void AsyncRead(boost::asio::ip::tcp::socket& socket, boost::asio::mutable_buffer buffer,
                      std::shared_ptr<ConnectionSocket::Reader> reader) {
  // Moving the reader into the handler keeps it, and the object behind it, alive until the read
  // completes.
  socket.async_read_some(buffer, [reader = std::move(reader)](boost::system::error_code ec, std::size_t n) {
    reader->OnRead(ec, n);
  });
}

inline std::size_t WriteSome(boost::asio::ip::tcp::socket& socket,
                             const std::array<boost::asio::const_buffer, 2>& pieces,
                             boost::system::error_code& ec) {
  // With an empty second piece (a small body, or the body already sent), only the first buffer
  // goes out.
  return pieces[1].size() == 0 ? socket.write_some(pieces[0], ec) : socket.write_some(pieces, ec);
}

template <typename Waiter>
void WaitWritable(boost::asio::ip::tcp::socket& socket, Waiter waiter) {
  socket.async_wait(boost::asio::socket_base::wait_write, std::move(waiter));
}

inline void ShutdownSend(boost::asio::ip::tcp::socket& socket) {
  // Failures are ignored because the peer may already have gone.
  boost::system::error_code ignored;
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
}

inline void Close(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace vorn::http::asio_socket_calls

#endif  // VORN_HTTP_ASIO_SOCKET_CALLS_H_
