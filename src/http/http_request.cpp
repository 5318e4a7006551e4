/*
 * Header and query lookups on a received request, and the resets that make a request and a
 * response ready for the next exchange on a connection.
 */
#include <cstddef>
#include <string>
#include <string_view>

#include "http/ascii_case.h"
#include "http/http_server.h"

namespace vorn::http {

std::string HttpRequest::Header(std::string_view name) const { return std::string(HeaderView(name)); }

std::string_view HttpRequest::HeaderView(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first line whose name matches, ignoring ASCII case, wins; a missing header reads as an
    // empty view.
    if (EqualsIgnoringAsciiCase(key, name)) return value;
  }
  return {};
}

std::string HttpRequest::QueryParam(std::string_view name) const {
  std::string_view rest(query);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // Names must match exactly. Values come back as sent, with no decoding. A name without "="
    // gives an empty string, and only the first "=" splits the pair.
    if (pair.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

void HttpRequest::Clear() {
  method.clear();
  uri.clear();
  file_name.clear();
  query.clear();
  headers.clear();
  body.clear();
  declared_length.reset();
  received_length = 0;
}

void HttpResponse::Clear() {
  status = 200;
  status_text.assign("OK");
  cookies.clear();
  body.clear();
}

}  // namespace vorn::http
