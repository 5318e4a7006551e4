#ifndef VORN_HTTP_PLAIN_HEAD_H_
#define VORN_HTTP_PLAIN_HEAD_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "http/http_server.h"

namespace vorn::http {

// The request heads nearly every client sends, read in one pass: an HTTP/1.0
// or 1.1 request line and plain header lines, the body framed by a single
// Content-Length or absent. Anything else (chunked or upgraded requests,
// folded or repeated framing lines, bytes outside printable ASCII) is not
// read here but left to the full parser, so that every request the two could
// both read comes out the same, and every other one is judged by the full
// parser alone. Stateless; any thread.

// What a plain head says about its own exchange.
struct PlainHead {
  int version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1
  bool keep_alive = true;
  bool expects_continue = false;  // "Expect: 100-continue"
};

// Where the head that starts `data` ends (just past its blank line), looking
// from `from` on; npos while the blank line has not come. `from` lets a
// caller that looked before skip what it saw.
[[nodiscard]] std::size_t FindHeadEnd(std::string_view data, std::size_t from);

// Fills `request`'s line, headers and declared length from `head` (a whole
// head, up to and including its blank line) when it has the plain shape.
// Otherwise nullopt, and `request` is as Clear() leaves it.
[[nodiscard]] std::optional<PlainHead> ReadPlainHead(std::string_view head, HttpRequest& request);

}  // namespace vorn::http

#endif  // VORN_HTTP_PLAIN_HEAD_H_
