#ifndef VORN_HTTP_REQUEST_PARSER_H_
#define VORN_HTTP_REQUEST_PARSER_H_

#include <cstddef>
#include <cstdint>

#include <boost/beast/http/basic_parser.hpp>

#include "http/http_server.h"

namespace vorn::http {

// Parses one request into an HttpRequest: the request line and headers
// first (the parser stops there so that the caller can decide whether to take
// the request), then the body, sent with a length or in chunks. Bodies of any
// declared size are accepted here; the caller sets the limit after the
// header. One parser per request. Owned by one connection; no locks.
class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  // `request` must outlive the parser; it is filled as bytes arrive.
  RequestParser(HttpRequest& request, std::size_t max_header_bytes);

  // The client sent "Expect: 100-continue" and waits before sending the body.
  [[nodiscard]] bool ExpectsContinue() const { return expects_continue_; }
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  [[nodiscard]] int Version() const { return version_; }

 private:
  void on_request_impl(boost::beast::http::verb method, boost::beast::string_view method_str,
                       boost::beast::string_view target, int version,
                       boost::beast::error_code& ec) override;
  void on_response_impl(int code, boost::beast::string_view reason, int version,
                        boost::beast::error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::beast::error_code& ec) override;
  void on_header_impl(boost::beast::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                         boost::beast::error_code& ec) override;
  std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions,
                            boost::beast::error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view body,
                                 boost::beast::error_code& ec) override;
  void on_finish_impl(boost::beast::error_code& ec) override;

  HttpRequest& request_;
  bool expects_continue_ = false;
  int version_ = 11;
};

}  // namespace vorn::http

#endif  // VORN_HTTP_REQUEST_PARSER_H_
