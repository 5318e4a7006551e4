// Reads a request head both ways the listener can: in one pass when it has
// the plain shape, and by Beast's parser. Whatever the one-pass reading
// takes, Beast must take too and make the same request of it.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>

#include "fuzz/fuzz_fail.h"
#include "http/plain_head.h"

namespace {

namespace beast = boost::beast;
using vorn::fuzz::Fail;

// Beast's message keeps the fields of one name together, in their order;
// the connection sees them in the order they came. Compared in Beast's order.
std::string Fields(vorn::http::HttpRequest request) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::stable_sort(request.headers.begin(), request.headers.end(),
                   [&](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });
  std::string out;
  for (const auto& [name, value] : request.headers) out += name + "=" + value + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t end = vorn::http::FindHeadEnd(text, 0);
  if (end == std::string_view::npos) return 0;
  const std::string_view head = text.substr(0, end);
  vorn::http::HttpRequest plain;
  const std::optional<vorn::http::PlainHead> facts = vorn::http::ReadPlainHead(head, plain);
  if (!facts) return 0;

  beast::http::request_parser<beast::http::empty_body> parser;
  parser.eager(false);
  parser.header_limit(1 << 20);
  beast::error_code ec;
  const std::size_t used = parser.put(boost::asio::buffer(head.data(), head.size()), ec);
  if (ec || !parser.is_header_done() || used != head.size()) Fail("Beast refuses a plain head", head, ec.message());
  const auto& message = parser.get();
  vorn::http::HttpRequest full;
  for (const auto& field : message) {
    full.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  if (plain.method != message.method_string()) Fail("method", plain.method, message.method_string());
  if (plain.uri != message.target()) Fail("target", plain.uri, message.target());
  if (Fields(plain) != Fields(full)) Fail("fields", Fields(plain), Fields(full));
  if (facts->version != static_cast<int>(message.version())) Fail("version", head, "");
  if (facts->keep_alive != parser.keep_alive()) Fail("keep-alive", head, "");
  const auto length = parser.content_length();
  if (plain.declared_length.has_value() != length.has_value() ||
      (length && *plain.declared_length != *length)) {
    Fail("content length", head, "");
  }
  bool expects_continue = false;
  for (const auto& field : message) {
    if (field.name() == beast::http::field::expect && beast::iequals(field.value(), "100-continue")) {
      expects_continue = true;
    }
  }
  if (facts->expects_continue != expects_continue) Fail("expect", head, "");
  return 0;
}
