#ifndef VORN_HTTP_REQUEST_PARSER_H_
#define VORN_HTTP_REQUEST_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "http/http_server.h"
#include "http/plain_head.h"

namespace vorn::http {

// Parses one request into an HttpRequest: the request line and headers
// first (the parser stops there so that the caller can decide whether to take
// the request), then the body, sent with a length or in chunks. Bodies of any
// declared size are accepted here; the caller sets the limit after the
// header. A head of the plain shape is read in one pass (plain_head.h);
// every other request goes through Beast's parser. One parser per request.
// Owned by one connection; no locks.
class RequestParser {
 public:
  // `request` must outlive the parser; it is filled as bytes arrive.
  RequestParser(HttpRequest& request, std::size_t max_header_bytes);
  ~RequestParser();
  RequestParser(const RequestParser&) = delete;
  RequestParser& operator=(const RequestParser&) = delete;

  // Takes what it can of `data` and returns how much it used. Before the
  // header is done it stops there. beast::http::error::need_more: nothing
  // more can be done until more bytes come; any other error ends the request
  // (header_limit, body_limit, or a malformed request).
  [[nodiscard]] std::size_t Put(std::string_view data, boost::system::error_code& ec);

  [[nodiscard]] bool GotSome() const;
  [[nodiscard]] bool HeaderDone() const;
  [[nodiscard]] bool Done() const;
  [[nodiscard]] bool KeepAlive() const;
  // The client sent "Expect: 100-continue" and waits before sending the body.
  [[nodiscard]] bool ExpectsContinue() const;
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  [[nodiscard]] int Version() const;

  // After the header: the body may be at most `max_bytes`, and is taken as
  // it comes from now on.
  void LimitBody(std::uint64_t max_bytes);

 private:
  class FullParser;

  [[nodiscard]] std::size_t PutPlainBody(std::string_view data, boost::system::error_code& ec);

  HttpRequest& request_;
  const std::size_t max_header_bytes_;
  std::optional<PlainHead> plain_;    // a plain head was read
  std::uint64_t body_left_ = 0;       // of a plain head's body
  bool body_too_long_ = false;        // for the limit set after the head
  std::size_t scanned_ = 0;           // of the head, searched for its end
  std::unique_ptr<FullParser> full_;  // the head was not of the plain shape
};

}  // namespace vorn::http

#endif  // VORN_HTTP_REQUEST_PARSER_H_
