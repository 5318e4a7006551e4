/*
 * The POSIX TcpStream over BSD sockets. The constructor resolves the host and connects to the
 * first address that accepts. It sets SO_RCVTIMEO and SO_SNDTIMEO on each socket, so SendAll and
 * Receive fail with TransportError instead of blocking forever. The destructor closes the
 * descriptor.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/http_post.h"
#include "tools/tcp_stream.h"

namespace vorn::cli {

TcpStream::TcpStream(const std::string& host, std::uint16_t port, int timeout_seconds)
    : timeout_seconds_(timeout_seconds) {
  addrinfo hints{};
  // AF_UNSPEC lets getaddrinfo return both IPv4 and IPv6 addresses, which are tried in the order
  // returned.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    throw TransportError("can not resolve " + host + ": " + gai_strerror(rc));
  }
  int fd = -1;
  // Holds the error text from the last failed connect. It stays "no address" when nothing was
  // resolved or every socket() call failed.
  std::string last_error = "no address";
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    timeval tv{};
    tv.tv_sec = timeout_seconds;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) break;
    last_error = std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) throw TransportError("can not connect to " + host + ":" + service + ": " + last_error);
  int one = 1;
  // Disables Nagle's algorithm, so small requests are sent without waiting for more data.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  socket_ = fd;
}

TcpStream::~TcpStream() {
  if (socket_ >= 0) close(static_cast<int>(socket_));
}

void TcpStream::SendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes writing to a closed peer return an error instead of raising SIGPIPE.
    const ssize_t n = send(static_cast<int>(socket_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw TransportError(std::string("sending failed: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::size_t TcpStream::Receive(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = recv(static_cast<int>(socket_), buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    // EAGAIN or EWOULDBLOCK here means SO_RCVTIMEO ran out before any data arrived.
    throw TransportError(errno == EAGAIN || errno == EWOULDBLOCK
                             ? "no reply within " + std::to_string(timeout_seconds_) + " s"
                             : std::string("receiving failed: ") + std::strerror(errno));
  }
}

}  // namespace vorn::cli
