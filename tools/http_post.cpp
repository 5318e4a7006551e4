/*
 * Sends one HTTP/1.1 POST over a TcpStream and turns the raw reply bytes into an HttpReply.
 * HttpPost builds the request with Content-Length and Connection: close, then receives until the
 * announced body is complete or the server closes. ParseHttpReply splits the status line, headers
 * and body, trimming the body to Content-Length. DeclaredLength is used both to decide when to
 * stop reading and to cut the body.
 */
#include "tools/http_post.h"

#include <cctype>
#include <cstdlib>

#include "tools/tcp_stream.h"

namespace vorn::cli {

namespace {

// ASCII case-insensitive equality. The chars are cast to unsigned char so std::tolower never gets
// a negative value.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The body length the headers announce, or -1 when none.
long long DeclaredLength(std::string_view head) {
  // The search starts at the first CRLF, so the status line is never read as a header. The first
  // Content-Length header wins.
  std::size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string_view::npos) {
    pos += 2;
    const std::size_t end = head.find("\r\n", pos);
    const std::string_view line = head.substr(pos, end == std::string_view::npos ? head.npos : end - pos);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && SameName(line.substr(0, colon), "Content-Length")) {
      // strtoll skips the blank after the colon itself.
      return std::strtoll(std::string(line.substr(colon + 1)).c_str(), nullptr, 10);
    }
  }
  return -1;
}

}  // namespace

// Only the first Set-Cookie line whose name before '=' matches `name` exactly (case-sensitive) is
// used. For "ID=abc; Path=/", Cookie("ID") returns "abc".
std::string HttpReply::Cookie(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (!SameName(key, "Set-Cookie")) continue;
    const std::size_t eq = value.find('=');
    if (eq == std::string::npos || std::string_view(value).substr(0, eq) != name) continue;
    const std::size_t end = value.find(';', eq);
    return value.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
  }
  return {};
}

HttpReply ParseHttpReply(std::string_view bytes) {
  const std::size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) throw TransportError("incomplete HTTP reply");
  const std::string_view head = bytes.substr(0, head_end);
  HttpReply reply;
  std::size_t line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  // 12 is the length of the shortest usable status line, such as "HTTP/1.1 200".
  if (status_line.size() < 12 || status_line.substr(0, 5) != "HTTP/") {
    throw TransportError("not an HTTP reply: " + std::string(status_line.substr(0, 80)));
  }
  const std::size_t sp = status_line.find(' ');
  // The three characters after the first space are the status code. The reason text starts after
  // the code and its trailing space, at sp + 5.
  reply.status = std::atoi(std::string(status_line.substr(sp + 1, 3)).c_str());
  if (status_line.size() > sp + 5) reply.status_text = std::string(status_line.substr(sp + 5));
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line =
        head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
    const std::size_t colon = line.find(':');
    // Lines without a colon are ignored rather than rejected.
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  std::string_view body = bytes.substr(head_end + 4);
  const long long length = DeclaredLength(head);
  // With Content-Length, extra bytes after the body are dropped and a shorter body throws. Without
  // it, everything after the blank line is the body.
  if (length >= 0) {
    if (static_cast<unsigned long long>(length) > body.size()) {
      throw TransportError("the reply ended after " + std::to_string(body.size()) + " of " +
                           std::to_string(length) + " body bytes");
    }
    body = body.substr(0, static_cast<std::size_t>(length));
  }
  reply.body = std::string(body);
  return reply;
}

HttpReply HttpPost(const std::string& host, std::uint16_t port, const std::string& target,
                   std::string_view body, int timeout_seconds) {
  TcpStream stream(host, port, timeout_seconds);
  const std::string service = std::to_string(port);

  // The Host header always carries the port explicitly, even for port 80.
  std::string request = "POST " + target + " HTTP/1.1\r\nHost: " + host + ":" + service +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n";
  request.append(body);
  stream.SendAll(request);

  std::string received;
  char buf[65536];
  for (;;) {
    // Stop as soon as the announced body is complete: the server need not close.
    const std::size_t head_end = received.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const long long length = DeclaredLength(std::string_view(received).substr(0, head_end));
      // received.size() - head_end - 4 is the number of body bytes received so far. The check runs
      // before every Receive, so a complete reply never waits for a close or a timeout.
      if (length >= 0 && received.size() - head_end - 4 >= static_cast<unsigned long long>(length)) {
        break;
      }
    }
    const std::size_t n = stream.Receive(buf, sizeof(buf));
    // Without Content-Length, the loop ends only when the peer closes.
    if (n == 0) break;
    received.append(buf, n);
  }
  if (received.empty()) throw TransportError("the server closed the connection without a reply");
  return ParseHttpReply(received);
}

}  // namespace vorn::cli
