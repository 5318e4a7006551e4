/*
 * Opens a blocking TCP connection over Winsock and moves bytes through it, with send and receive
 * timeouts. The constructor starts Winsock once per process and resolves the host to IPv4 or IPv6
 * stream addresses. It then tries each address in turn until one connects and keeps the socket in
 * socket_ as an integer. The destructor closes that socket unless it holds -1. SendAll loops until
 * every byte has gone, Receive returns what one recv yields, and both turn Winsock failures into
 * TransportError carrying the system's message text.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tools/http_post.h"
#include "tools/tcp_stream.h"

namespace vorn::cli {

namespace {

// Winsock is started once for the process and never stopped: the program
// ends soon after its one call.
void StartWinsock() {
  // The lambda runs only on the first call, since function-local statics are initialised once. A
  // failed start is therefore remembered, and every later call throws again without retrying.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw TransportError("can not start Winsock");
}

// FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which is why the pointer's
// address is passed cast to char* and why buffer is released with LocalFree.
std::string SocketErrorText(int code) {
  char* buffer = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? std::string(buffer, n) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // When the system has no text for the code, the number is used instead, e.g. code 12345 gives
  // "socket error 12345".
  return text.empty() ? "socket error " + std::to_string(code) : text;
}

}  // namespace

TcpStream::TcpStream(const std::string& host, std::uint16_t port, int timeout_seconds)
    : timeout_seconds_(timeout_seconds) {
  StartWinsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // getaddrinfo returns its error code directly rather than through WSAGetLastError, so rc is the
  // code that gets described.
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    throw TransportError("can not resolve " + host + ": " + SocketErrorText(rc));
  }
  SOCKET s = INVALID_SOCKET;
  // Stays "no address" when no entry reached connect, that is when the list was empty or socket
  // failed for every entry.
  std::string last_error = "no address";
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    // Set on each socket before connect, so later send and recv calls time out; e.g. 30 seconds
    // becomes 30000 ms.
    const DWORD timeout_ms = static_cast<DWORD>(timeout_seconds) * 1000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof(timeout_ms));
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof(timeout_ms));
    // On success the loop stops with s still open. On failure the error is read before closesocket
    // can overwrite WSAGetLastError.
    if (connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0) break;
    last_error = SocketErrorText(WSAGetLastError());
    closesocket(s);
    s = INVALID_SOCKET;
  }
  freeaddrinfo(found);
  if (s == INVALID_SOCKET) throw TransportError("can not connect to " + host + ":" + service + ": " + last_error);
  BOOL one = TRUE;
  // TCP_NODELAY turns off Nagle's algorithm, so small writes go out without waiting for earlier
  // data to be acknowledged.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
  socket_ = static_cast<std::intptr_t>(s);
}

TcpStream::~TcpStream() {
  if (socket_ != -1) closesocket(static_cast<SOCKET>(socket_));
}

// send may accept fewer bytes than offered, so the view is advanced by n and the loop repeats.
// Chunks are capped at 2^30 because send takes an int length. A return of 0 or less, including a
// send timeout, throws.
void TcpStream::SendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const int chunk = static_cast<int>(bytes.size() > (1u << 30) ? (1u << 30) : bytes.size());
    const int n = send(static_cast<SOCKET>(socket_), bytes.data(), chunk, 0);
    if (n <= 0) throw TransportError("sending failed: " + SocketErrorText(WSAGetLastError()));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Returns after a single recv, so the result may be smaller than size. A result of 0 means the
// peer closed the connection. Sizes above 2^30 are capped to fit recv's int length.
std::size_t TcpStream::Receive(char* buffer, std::size_t size) {
  const int chunk = static_cast<int>(size > (1u << 30) ? (1u << 30) : size);
  const int n = recv(static_cast<SOCKET>(socket_), buffer, chunk, 0);
  if (n >= 0) return static_cast<std::size_t>(n);
  const int code = WSAGetLastError();
  // A receive timeout set in the constructor arrives as WSAETIMEDOUT and is reported using the
  // configured number of seconds.
  throw TransportError(code == WSAETIMEDOUT ? "no reply within " + std::to_string(timeout_seconds_) + " s"
                                            : "receiving failed: " + SocketErrorText(code));
}

}  // namespace vorn::cli
