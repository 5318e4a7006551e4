#ifndef VORN_TESTS_MODULE_HTTP_CLIENT_H_
#define VORN_TESTS_MODULE_HTTP_CLIENT_H_

// A blocking HTTP/1.1 client for the end-to-end tests. It connects to
// 127.0.0.1 from a chosen loopback source address (so a test can play a
// second client machine) and reads replies by their Content-Length.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::e2e {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
  std::string status_line;  // e.g. "HTTP/1.1 410 Session locked"
  int status = 0;
  Headers headers;
  std::string body;

  // Values of every header of that name, ASCII case ignored.
  [[nodiscard]] std::vector<std::string> All(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [key, value] : headers) {
      if (key.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < key.size() && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(key[i])) ==
               std::tolower(static_cast<unsigned char>(name[i]));
      }
      if (same) out.push_back(value);
    }
    return out;
  }
  // The value of the "ID" cookie, or "".
  [[nodiscard]] std::string SessionCookie() const {
    for (const std::string& v : All("Set-Cookie")) {
      if (v.rfind("ID=", 0) == 0) return v.substr(3);
    }
    return {};
  }
};

// The bytes of a POST request with a Content-Length.
inline std::string PostRequest(std::string_view target, std::string_view body,
                               const Headers& headers = {}) {
  std::string r = "POST ";
  r.append(target);
  r += " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [k, v] : headers) r += k + ": " + v + "\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  r.append(body);
  return r;
}

// One client connection. Owned by one thread; no locks.
class Client {
 public:
  // Connects to 127.0.0.1:`port` from `source` (any 127.x.y.z address).
  explicit Client(std::uint16_t port, const char* source = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  [[nodiscard]] bool connected() const { return connected_; }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Sends a POST and reads its reply.
  std::optional<Reply> Post(std::string_view target, std::string_view body,
                            const Headers& headers = {}) {
    if (!Send(PostRequest(target, body, headers))) return std::nullopt;
    return Read();
  }

  // Reads one reply; nullopt when the connection ends first or nothing comes
  // within a generous limit.
  std::optional<Reply> Read(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::size_t head_end;
    while ((head_end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(end)) return std::nullopt;
    }
    Reply reply;
    const std::string head = buf_.substr(0, head_end);
    buf_.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    reply.status_line = head.substr(0, line_end);
    if (reply.status_line.size() >= 12) reply.status = std::atoi(reply.status_line.c_str() + 9);
    while (line_end != std::string::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line =
          head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value[0] == ' ') value.erase(0, 1);
      reply.headers.emplace_back(line.substr(0, colon), value);
    }
    const auto lengths = reply.All("Content-Length");
    const std::size_t length = lengths.empty() ? 0 : std::strtoull(lengths[0].c_str(), nullptr, 10);
    while (buf_.size() < length) {
      if (!Fill(end)) return std::nullopt;
    }
    reply.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return reply;
  }

  // True when the server closes the connection within a generous limit;
  // `received` gets whatever it sent before.
  bool WaitClosed(std::string* received = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Fill(end)) {
    }
    if (received) *received = buf_;
    return eof_;
  }

 private:
  bool Fill(std::chrono::steady_clock::time_point end) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int r = poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      char tmp[16384];
      const ssize_t n = recv(fd_, tmp, sizeof(tmp), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        eof_ = true;
        return false;
      }
      buf_.append(tmp, static_cast<std::size_t>(n));
      return true;
    }
  }

  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::string buf_;
};

}  // namespace vorn::e2e

#endif  // VORN_TESTS_MODULE_HTTP_CLIENT_H_
