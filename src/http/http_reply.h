#ifndef VORN_HTTP_HTTP_REPLY_H_
#define VORN_HTTP_HTTP_REPLY_H_

#include <string>
#include <string_view>

#include "http/http_server.h"

namespace vorn::http {

// How the reply closes the exchange.
struct ReplyFraming {
  bool keep_alive = true;   // false: "Connection: close"
  bool http10 = false;      // an HTTP/1.0 client that keeps the connection gets "Connection: keep-alive"
  bool head = false;        // reply to HEAD: headers only, the length still that of the body
};

// Appends the head of a reply to `out`: the status line with the module's own
// text, Content-Length, one Set-Cookie line per cookie ("name=value"), the
// connection header when needed, and the empty line; the body (none for HEAD)
// follows it on the wire. Line breaks in module texts are dropped so that a
// text can never add a header line.
void AppendReplyHead(const HttpResponse& response, const ReplyFraming& framing, std::string& out);

// A refusal with an empty body that ends the connection, e.g. 400 "Bad Request".
[[nodiscard]] std::string SerializeRefusal(int status, std::string_view status_text);

}  // namespace vorn::http

#endif  // VORN_HTTP_HTTP_REPLY_H_
