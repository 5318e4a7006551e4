#ifndef VORN_TOOLS_TCP_STREAM_H_
#define VORN_TOOLS_TCP_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A blocking TCP connection with send and receive timeouts, for vorn-call.
// One implementation per platform (tcp_stream_posix.cpp with BSD sockets,
// tcp_stream_win.cpp with Winsock). Not thread-safe.
namespace vorn::cli {

class TcpStream {
 public:
  // Connects to the first address of `host` that answers. Throws
  // TransportError (http_post.h).
  TcpStream(const std::string& host, std::uint16_t port, int timeout_seconds);
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Sends all of `bytes`. Throws TransportError.
  void SendAll(std::string_view bytes);

  // Receives up to `size` bytes into `buffer`; 0 when the peer has closed.
  // Throws TransportError, also when nothing arrives within the timeout.
  [[nodiscard]] std::size_t Receive(char* buffer, std::size_t size);

 private:
  std::intptr_t socket_ = -1;  // a file descriptor or a SOCKET
  int timeout_seconds_;
};

}  // namespace vorn::cli

#endif  // VORN_TOOLS_TCP_STREAM_H_
