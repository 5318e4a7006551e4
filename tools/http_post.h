#ifndef VORN_TOOLS_HTTP_POST_H_
#define VORN_TOOLS_HTTP_POST_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A one-shot HTTP/1.1 POST over a plain TCP socket, for vorn-call.
namespace vorn::cli {

// No connection, a broken reply or a timeout; the message says which.
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HttpReply {
  int status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Value of the cookie `name` from the Set-Cookie lines, or "".
  [[nodiscard]] std::string Cookie(std::string_view name) const;
};

// Sends `body` to http://host:port`target` and reads the whole reply
// (Content-Length or until the server closes). Throws TransportError.
[[nodiscard]] HttpReply HttpPost(const std::string& host, std::uint16_t port,
                                 const std::string& target, std::string_view body,
                                 int timeout_seconds);

// Parses a complete reply (status line, headers, body). Throws TransportError.
[[nodiscard]] HttpReply ParseHttpReply(std::string_view bytes);

}  // namespace vorn::cli

#endif  // VORN_TOOLS_HTTP_POST_H_
