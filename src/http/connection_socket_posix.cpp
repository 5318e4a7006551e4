#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "http/asio_socket_calls.h"
#include "http/connection_socket.h"

namespace vorn::http {

namespace asio = boost::asio;
namespace calls = asio_socket_calls;
using boost::system::error_code;

// A request's head is read from the start of the buffer; most fit in this.
constexpr std::size_t kWarmBufferBytes = 128;

// The socket as a plain descriptor heard through the loop's readiness set,
// out of the loop's reactor; or, where the set could not take it, the Asio
// socket as it came. The descriptor is closed only with this object, so
// that a read running beside Close() cannot reach a socket that has reused
// its number: Close() shuts it down, and the read fails.
struct ConnectionSocket::Impl {
  explicit Impl(asio::any_io_executor e) : executor(std::move(e)) {}

  // Reads once; waits for data on would_block and tries again. The waits
  // capture only this object, so that they cost no allocation: the pending
  // read's buffer and handler are kept here meanwhile.
  void OnReadable(error_code ec) {
    std::size_t n = 0;
    if (!ec) {
      n = Receive(read_buffer, ec);
      if (ec == asio::error::would_block) {
        WaitReadable();
        return;
      }
    }
    std::shared_ptr<Reader> reader = std::move(pending_reader);
    reader->OnRead(ec, n);
  }

  void WaitReadable() {
    // This object, the reader's state and the start of the buffer the read
    // fills are what the wake touches first.
    const std::span<const char> buffer_start(static_cast<const char*>(read_buffer.data()),
                                             std::min(read_buffer.size(), kWarmBufferBytes));
    const SocketReadiness::WarmRegions warm{std::as_bytes(std::span(this, 1)), reader_state[0],
                                            reader_state[1], std::as_bytes(buffer_start)};
    readiness->Wait(token, SocketReadiness::Direction::kRead, [this](error_code ec) { OnReadable(ec); },
                    warm);
  }

  std::size_t Receive(asio::mutable_buffer buffer, error_code& ec) const {
    for (;;) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n > 0) {
        ec = {};
        return static_cast<std::size_t>(n);
      }
      if (n == 0) {
        ec = buffer.size() == 0 ? error_code() : error_code(asio::error::eof);
        return 0;
      }
      if (errno != EINTR) {
        ec = LastError();
        return 0;
      }
    }
  }

  static error_code LastError() {
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) return asio::error::would_block;
    return error_code(error, asio::error::get_system_category());
  }

  const asio::any_io_executor executor;
  SocketReadiness* readiness = nullptr;
  SocketReadiness::Token token = 0;  // stale once closed: a wait then ends at once
  int fd = -1;
  std::atomic<bool> closed{false};
  std::optional<asio::ip::tcp::socket> fallback;
  // The read in progress; its reader keeps the connection, and so this
  // object, alive until it is told.
  asio::mutable_buffer read_buffer;
  std::shared_ptr<Reader> pending_reader;
  ReaderState reader_state;
};

ConnectionSocket::ConnectionSocket(asio::ip::tcp::socket socket, SocketReadiness* readiness)
    : impl_(std::make_unique<Impl>(socket.get_executor())) {
  std::optional<SocketReadiness::Token> token;
  if (readiness != nullptr) token = readiness->Add(socket.native_handle());
  if (token) {
    error_code ec;
    const int fd = socket.release(ec);  // leaves the reactor, stays open
    if (!ec) {
      impl_->readiness = readiness;
      impl_->token = *token;
      impl_->fd = fd;
      return;
    }
    readiness->Remove(*token);
  }
  impl_->fallback.emplace(std::move(socket));
}

ConnectionSocket::~ConnectionSocket() {
  if (impl_->fallback) {
    calls::Close(*impl_->fallback);
  } else if (impl_->fd >= 0) {
    // Out of the readiness set already (Close), or taken out by the close:
    // the set may be gone when a loop drops a connection it still held.
    ::close(impl_->fd);
  }
}

void ConnectionSocket::AsyncRead(asio::mutable_buffer buffer, bool drained, std::shared_ptr<Reader> reader,
                                 const ReaderState& reader_state) {
  if (impl_->fallback) {
    calls::AsyncRead(*impl_->fallback, buffer, std::move(reader));
    return;
  }
  Impl* impl = impl_.get();
  impl->read_buffer = buffer;
  impl->pending_reader = std::move(reader);
  impl->reader_state = reader_state;
  if (drained) {
    impl->WaitReadable();
    return;
  }
  // More may be there already: read at once, from the loop rather than
  // inside the caller's step.
  asio::post(impl->executor, [impl] { impl->OnReadable(error_code()); });
}

std::size_t ConnectionSocket::WriteSome(const std::array<asio::const_buffer, 2>& pieces, error_code& ec) {
  if (impl_->fallback) return calls::WriteSome(*impl_->fallback, pieces, ec);
  iovec parts[2];
  msghdr message{};
  message.msg_iov = parts;
  for (const asio::const_buffer& piece : pieces) {
    if (piece.size() == 0) continue;
    parts[message.msg_iovlen].iov_base = const_cast<void*>(piece.data());
    parts[message.msg_iovlen].iov_len = piece.size();
    ++message.msg_iovlen;
  }
  for (;;) {
    // No SIGPIPE for a client that has gone: the error says so.
    const ssize_t n = ::sendmsg(impl_->fd, &message, MSG_NOSIGNAL);
    if (n >= 0) {
      ec = {};
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      ec = Impl::LastError();
      return 0;
    }
  }
}

void ConnectionSocket::WaitWritable(Waiter waiter) {
  if (impl_->fallback) {
    calls::WaitWritable(*impl_->fallback, std::move(waiter));
    return;
  }
  impl_->readiness->Wait(impl_->token, SocketReadiness::Direction::kWrite, std::move(waiter));
}

void ConnectionSocket::ShutdownSend() {
  if (impl_->fallback) {
    calls::ShutdownSend(*impl_->fallback);
  } else if (!impl_->closed.load()) {
    ::shutdown(impl_->fd, SHUT_WR);
  }
}

void ConnectionSocket::Close() {
  if (impl_->fallback) {
    calls::Close(*impl_->fallback);
    return;
  }
  if (impl_->closed.exchange(true)) return;
  // Out of the set before the descriptor can go, so that its number, when
  // reused, is free there; a waiting read ends with operation_aborted.
  impl_->readiness->Remove(impl_->token);
  ::shutdown(impl_->fd, SHUT_RDWR);
}

}  // namespace vorn::http
