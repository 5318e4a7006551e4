/*
 * Windows form of the connection's socket: it keeps the asio TCP socket behind a pimpl and hands
 * each operation to the shared asio_socket_calls helpers. The readiness pointer, the read flag and
 * the reader state are taken only to match the common interface and are never used here.
 */
#include <utility>

#include "http/asio_socket_calls.h"
#include "http/connection_socket.h"

namespace vorn::http {

namespace calls = asio_socket_calls;

// A read completes when data comes: no empty try to save here.
struct ConnectionSocket::Impl {
  explicit Impl(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
  boost::asio::ip::tcp::socket socket;
};

ConnectionSocket::ConnectionSocket(boost::asio::ip::tcp::socket socket, SocketReadiness*)
    : impl_(std::make_unique<Impl>(std::move(socket))) {}

// Destroying the socket object closes the socket through the same Close path, so an owner does not
// have to close it first.
ConnectionSocket::~ConnectionSocket() { Close(); }

void ConnectionSocket::AsyncRead(boost::asio::mutable_buffer buffer, bool, std::shared_ptr<Reader> reader,
                                 const ReaderState&) {
  calls::AsyncRead(impl_->socket, buffer, std::move(reader));
}

std::size_t ConnectionSocket::WriteSome(const std::array<boost::asio::const_buffer, 2>& pieces,
                                        boost::system::error_code& ec) {
  return calls::WriteSome(impl_->socket, pieces, ec);
}

void ConnectionSocket::WaitWritable(Waiter waiter) { calls::WaitWritable(impl_->socket, std::move(waiter)); }

void ConnectionSocket::ShutdownSend() { calls::ShutdownSend(impl_->socket); }

void ConnectionSocket::Close() { calls::Close(impl_->socket); }

}  // namespace vorn::http
