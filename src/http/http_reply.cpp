/*
 * Builds the wire text of reply heads and of refusals that end the connection. Status lines and
 * module texts go through helpers that force the status to three digits and strip CR and LF. The
 * common 200 OK case appends its status line and the start of Content-Length as a single literal.
 */
#include "http/http_reply.h"

#include <charconv>

namespace vorn::http {

namespace {

void AppendNumber(std::string& out, unsigned long long value) {
  // 24 chars hold the at most 20 decimal digits of a 64-bit unsigned value, so to_chars always
  // fits.
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof(buf), value);
  out.append(buf, result.ptr);
}

void AppendHeaderText(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
}

void AppendStatusLine(std::string& out, int status, std::string_view text) {
  out.append("HTTP/1.1 ");
  // Three digits always: a status outside 100..999 would not parse at the client.
  AppendNumber(out, static_cast<unsigned long long>(status >= 100 && status <= 999 ? status : 500));
  out.push_back(' ');
  AppendHeaderText(out, text);
  out.append("\r\n");
}

}  // namespace

void AppendReplyHead(const HttpResponse& response, const ReplyFraming& framing, std::string& out) {
  // Nearly every reply: its first line and a half in one piece.
  if (response.status == 200 && response.status_text == "OK") {
    out.append("HTTP/1.1 200 OK\r\nContent-Length: ");
  } else {
    AppendStatusLine(out, response.status, response.status_text);
    out.append("Content-Length: ");
  }
  // framing.head does not change the head: a HEAD reply still states the length of the body.
  AppendNumber(out, response.body.size());
  out.append("\r\n");
  for (const auto& [name, value] : response.cookies) {
    out.append("Set-Cookie: ");
    AppendHeaderText(out, name);
    out.push_back('=');
    AppendHeaderText(out, value);
    out.append("\r\n");
  }
  // Close takes precedence over keep-alive. An HTTP/1.1 client keeps the connection by default, so
  // it gets no Connection header.
  if (!framing.keep_alive) {
    out.append("Connection: close\r\n");
  } else if (framing.http10) {
    out.append("Connection: keep-alive\r\n");
  }
  out.append("\r\n");
}

std::string SerializeRefusal(int status, std::string_view status_text) {
  std::string out;
  AppendStatusLine(out, status, status_text);
  out.append("Content-Length: 0\r\nConnection: close\r\n\r\n");
  return out;
}

}  // namespace vorn::http
