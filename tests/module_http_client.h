#ifndef VORN_TESTS_MODULE_HTTP_CLIENT_H_
#define VORN_TESTS_MODULE_HTTP_CLIENT_H_

// A blocking HTTP/1.1 client for the end-to-end tests: the listener's raw
// test client plus POST requests and the session cookie.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http_test_client.h"

namespace vorn::e2e {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply : http::testing::RawReply {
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
class Client : public http::testing::RawClient {
 public:
  // Connects to 127.0.0.1:`port` from `source` (any 127.x.y.z address).
  explicit Client(std::uint16_t port, const char* source = "127.0.0.1")
      : RawClient(port, source) {}

  // Sends a POST and reads its reply.
  std::optional<Reply> Post(std::string_view target, std::string_view body,
                            const Headers& headers = {}) {
    if (!Send(PostRequest(target, body, headers))) return std::nullopt;
    return Read();
  }

  // Reads one reply; nullopt when the connection ends first or nothing comes
  // within a generous limit.
  std::optional<Reply> Read(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::optional<http::testing::RawReply> raw = ReadReply(limit);
    if (!raw) return std::nullopt;
    return Reply{std::move(*raw)};
  }

  // True when the server closes the connection within a generous limit;
  // `received` gets whatever it sent before.
  bool WaitClosed(std::string* received = nullptr) {
    return RawClient::WaitClosed(received, std::chrono::seconds(30));
  }
};

}  // namespace vorn::e2e

#endif  // VORN_TESTS_MODULE_HTTP_CLIENT_H_
