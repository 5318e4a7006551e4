#include "http/request_parser.h"

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace vorn::http {

namespace beast = boost::beast;

namespace {

// A declared length is a promise, not a fact: memory grows with what arrives.
constexpr std::uint64_t kMaxBodyReserve = 1 << 20;

}  // namespace

RequestParser::RequestParser(HttpRequest& request, std::size_t max_header_bytes) : request_(request) {
  header_limit(static_cast<std::uint32_t>(
      std::min<std::size_t>(max_header_bytes, std::numeric_limits<std::uint32_t>::max())));
  body_limit(boost::none);
}

void RequestParser::on_request_impl(beast::http::verb, beast::string_view method_str,
                                    beast::string_view target, int version, beast::error_code&) {
  request_.method.assign(method_str.data(), method_str.size());
  request_.uri.assign(target.data(), target.size());
  const std::size_t q = request_.uri.find('?');
  if (q == std::string::npos) {
    request_.file_name.assign(request_.uri);
    request_.query.clear();
  } else {
    request_.file_name.assign(request_.uri, 0, q);
    request_.query.assign(request_.uri, q + 1);
  }
  version_ = version;
}

void RequestParser::on_response_impl(int, beast::string_view, int, beast::error_code& ec) {
  ec = beast::http::error::bad_method;  // never called for requests
}

void RequestParser::on_field_impl(beast::http::field name, beast::string_view name_string,
                                  beast::string_view value, beast::error_code&) {
  request_.headers.emplace_back(std::piecewise_construct,
                                std::forward_as_tuple(name_string.data(), name_string.size()),
                                std::forward_as_tuple(value.data(), value.size()));
  if (name == beast::http::field::expect && beast::iequals(value, "100-continue")) {
    expects_continue_ = true;
  }
}

void RequestParser::on_header_impl(beast::error_code&) {
  request_.declared_length = content_length() ? std::optional<std::uint64_t>(*content_length())
                                              : std::nullopt;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                                      beast::error_code&) {
  if (content_length) {
    request_.body.reserve(static_cast<std::size_t>(std::min(*content_length, kMaxBodyReserve)));
  }
}

std::size_t RequestParser::on_body_impl(beast::string_view body, beast::error_code&) {
  request_.body.append(body.data(), body.size());
  request_.received_length += body.size();
  return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, beast::string_view body,
                                              beast::error_code&) {
  request_.body.append(body.data(), body.size());
  request_.received_length += body.size();
  return body.size();
}

void RequestParser::on_finish_impl(beast::error_code&) {}

}  // namespace vorn::http
