/*
 * Parses one request into an HttpRequest. It reads the common plain head itself and hands every
 * other request to a Beast basic_parser. Put first looks for the head's end. A plain head is read
 * by ReadPlainHead, and its body is then copied up to the declared length by PutPlainBody.
 * Otherwise a FullParser is made and fed from the first byte, and every later call goes to it. The
 * state queries answer from full_ when it is set, else from plain_. Until a head is taken, Put
 * uses nothing and returns need_more, expecting the same bytes again with more appended.
 */
#include "http/request_parser.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

namespace vorn::http {

namespace beast = boost::beast;

namespace {

// A declared length is a promise, not a fact: memory grows with what arrives.
constexpr std::uint64_t kMaxBodyReserve = 1 << 20;

// The reservation is capped at 1 MiB: a declared length of 5,000,000,000 reserves 1,048,576 bytes,
// and the body grows past that only as bytes arrive.
void ReserveBody(HttpRequest& request, std::uint64_t declared) {
  request.body.reserve(static_cast<std::size_t>(std::min(declared, kMaxBodyReserve)));
}

}  // namespace

// Beast's parser, filling the request as its callbacks come.
class RequestParser::FullParser final : public beast::http::basic_parser<true> {
 public:
  FullParser(HttpRequest& request, std::size_t max_header_bytes) : request_(request) {
    // Beast's limit is 32-bit, so a larger maximum is clamped instead of being cut short by the
    // cast.
    header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(max_header_bytes, std::numeric_limits<std::uint32_t>::max())));
    // No body limit at first; LimitBody sets one once the caller knows it.
    body_limit(boost::none);
  }

  [[nodiscard]] bool ExpectsContinue() const { return expects_continue_; }
  [[nodiscard]] int Version() const { return version_; }

 private:
  void on_request_impl(beast::http::verb, beast::string_view method_str, beast::string_view target,
                       int version, beast::error_code&) override {
    request_.method.assign(method_str.data(), method_str.size());
    request_.uri.assign(target.data(), target.size());
    // Split at the first '?' exactly as the plain reader does, so both paths give the same file
    // name and query.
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

  void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override {
    ec = beast::http::error::bad_method;  // never called for requests
  }

  void on_field_impl(beast::http::field name, beast::string_view name_string, beast::string_view value,
                     beast::error_code&) override {
    request_.headers.emplace_back(std::string_view(name_string.data(), name_string.size()),
                                  std::string_view(value.data(), value.size()));
    // Expect counts only as the single value "100-continue", in any case, which is the same test
    // that the plain reader applies.
    if (name == beast::http::field::expect && beast::iequals(value, "100-continue")) {
      expects_continue_ = true;
    }
  }

  void on_header_impl(beast::error_code&) override {
    // Runs once the whole header is in; a request with no Content-Length, such as a chunked one,
    // keeps declared_length empty.
    request_.declared_length = content_length() ? std::optional<std::uint64_t>(*content_length())
                                                : std::nullopt;
  }

  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length, beast::error_code&) override {
    if (content_length) ReserveBody(request_, *content_length);
  }

  // Returning the full size tells Beast that every byte was taken; received_length counts body
  // bytes only, chunked or not.
  std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    request_.body.append(body.data(), body.size());
    request_.received_length += body.size();
    return body.size();
  }

  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}

  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override {
    request_.body.append(body.data(), body.size());
    request_.received_length += body.size();
    return body.size();
  }

  void on_finish_impl(beast::error_code&) override {}

  HttpRequest& request_;
  bool expects_continue_ = false;
  // Beast reports 10 or 11; 11 stands until the request line has been read.
  int version_ = 11;
};

RequestParser::RequestParser(HttpRequest& request, std::size_t max_header_bytes)
    : request_(request), max_header_bytes_(max_header_bytes) {}

RequestParser::~RequestParser() = default;

std::size_t RequestParser::Put(std::string_view data, boost::system::error_code& ec) {
  ec = {};
  if (full_) return full_->put(boost::asio::const_buffer(data.data(), data.size()), ec);
  if (plain_) return PutPlainBody(data, ec);
  const std::size_t end = FindHeadEnd(data, scanned_);
  // No blank line yet and still under the limit: wait for more. A text that reaches the limit
  // without one falls through, so that Beast reports the header limit.
  if (end == std::string_view::npos && data.size() < max_header_bytes_) {
    // Looked at again when more comes, from where this look stopped.
    scanned_ = data.size() < 3 ? 0 : data.size() - 3;
    ec = beast::http::error::need_more;
    return 0;
  }
  // A plain head longer than the limit still goes to Beast, which enforces the limit itself.
  if (end != std::string_view::npos && end <= max_header_bytes_) {
    plain_ = ReadPlainHead(data.substr(0, end), request_);
    if (plain_) {
      // No Content-Length means no body, so Done holds at once. Only the head is used here; its
      // body, even when already in `data`, comes through later Put calls.
      body_left_ = request_.declared_length.value_or(0);
      if (body_left_ > 0) ReserveBody(request_, body_left_);
      return end;
    }
  }
  // Not of the plain shape, or longer than a head may be: Beast's parser
  // reads it from its first byte and judges it.
  full_ = std::make_unique<FullParser>(request_, max_header_bytes_);
  // On a decline ReadPlainHead has cleared the request, so Beast refills it from the first byte
  // without duplicate fields.
  return full_->put(boost::asio::const_buffer(data.data(), data.size()), ec);
}

std::size_t RequestParser::PutPlainBody(std::string_view data, boost::system::error_code& ec) {
  // Once LimitBody found the declared body too long, each call fails with body_limit and uses
  // nothing.
  if (body_too_long_) {
    ec = beast::http::error::body_limit;
    return 0;
  }
  // Bytes past the declared body belong to the next request and are left unused: with 4 left and
  // 10 given, 4 are taken.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, data.size()));
  request_.body.append(data.data(), n);
  request_.received_length += n;
  body_left_ -= n;
  return n;
}

bool RequestParser::GotSome() const {
  if (full_) return full_->got_some();
  return plain_.has_value();
}

bool RequestParser::HeaderDone() const {
  if (full_) return full_->is_header_done();
  return plain_.has_value();
}

bool RequestParser::Done() const {
  if (full_) return full_->is_done();
  // A plain request is done once its declared body has fully arrived.
  return plain_.has_value() && body_left_ == 0;
}

bool RequestParser::KeepAlive() const {
  if (full_) return full_->keep_alive();
  return plain_ && plain_->keep_alive;
}

bool RequestParser::ExpectsContinue() const {
  if (full_) return full_->ExpectsContinue();
  return plain_ && plain_->expects_continue;
}

int RequestParser::Version() const {
  if (full_) return full_->Version();
  return plain_ ? plain_->version : 11;
}

// On the full path it sets Beast's limit and makes it eager, so that put goes on into the body. On
// the plain path it compares the declared length still to come, so it judges only when called
// after the head: with 2000 left and a maximum of 1000, the next Put fails.
void RequestParser::LimitBody(std::uint64_t max_bytes) {
  if (full_) {
    full_->body_limit(max_bytes);
    full_->eager(true);
  } else {
    body_too_long_ = body_left_ > max_bytes;
  }
}

}  // namespace vorn::http
