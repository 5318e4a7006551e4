#include "http/plain_head.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorn::http {

namespace {

// tchar: what a method and a field name are made of.
constexpr std::array<bool, 256> MakeTokenTable() {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kToken = MakeTokenTable();

bool IsToken(char c) { return kToken[static_cast<unsigned char>(c)]; }
// Printable ASCII only: other bytes are the full parser's to judge.
bool IsTargetChar(char c) { return c > ' ' && c < 0x7f; }
bool IsValueChar(char c) { return (c >= ' ' && c < 0x7f) || c == '\t'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `lower` is written in lower case.
bool IEquals(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (AsciiLower(text[i]) != lower[i]) return false;
  }
  return true;
}

// Reads "1*DIGIT" short enough not to overflow.
bool ReadLength(std::string_view text, std::uint64_t& length) {
  if (text.empty() || text.size() > 18) return false;
  length = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Reads the head; false at the first thing that is not of the plain shape.
class HeadReader {
 public:
  HeadReader(std::string_view head, HttpRequest& request) : p_(head.data()), end_(head.data() + head.size()),
                                                            request_(request) {}

  bool Read(PlainHead& result) {
    if (!ReadRequestLine(result)) return false;
    bool close = false;
    bool keep_alive = false;
    bool has_length = false;
    for (;;) {
      if (end_ - p_ < 2) return false;
      if (p_[0] == '\r') {
        if (p_[1] != '\n' || p_ + 2 != end_) return false;
        // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless
        // told to stay: the full parser's rule, so that the two agree.
        result.keep_alive = result.version == 11 ? !close : keep_alive;
        return true;
      }
      std::string_view name;
      std::string_view value;
      if (!ReadField(name, value)) return false;
      // The fields that frame the message or change the connection. An
      // Upgrade, a Transfer-Encoding and anything but one plain
      // Content-Length or a single Connection option are the full parser's.
      if (IEquals(name, "content-length")) {
        std::uint64_t length = 0;
        if (has_length || !ReadLength(value, length)) return false;
        has_length = true;
        request_.declared_length = length;
      } else if (IEquals(name, "connection")) {
        if (IEquals(value, "close")) {
          close = true;
        } else if (IEquals(value, "keep-alive")) {
          keep_alive = true;
        } else {
          return false;
        }
      } else if (IEquals(name, "transfer-encoding") || IEquals(name, "upgrade") ||
                 IEquals(name, "proxy-connection")) {
        return false;
      } else if (IEquals(name, "expect") && IEquals(value, "100-continue")) {
        result.expects_continue = true;
      }
      request_.headers.emplace_back(name, value);
    }
  }

 private:
  bool ReadRequestLine(PlainHead& result) {
    const char* const method = p_;
    while (p_ < end_ && IsToken(*p_)) ++p_;
    if (p_ == method || p_ == end_ || *p_ != ' ') return false;
    request_.method.assign(method, static_cast<std::size_t>(p_ - method));
    const char* const target = ++p_;
    while (p_ < end_ && IsTargetChar(*p_)) ++p_;
    if (p_ == target || p_ == end_ || *p_ != ' ') return false;
    const std::string_view uri(target, static_cast<std::size_t>(p_ - target));
    ++p_;
    constexpr std::string_view kHttp1 = "HTTP/1.";
    if (end_ - p_ < 10 || std::memcmp(p_, kHttp1.data(), kHttp1.size()) != 0) return false;
    const char minor = p_[kHttp1.size()];
    if ((minor != '0' && minor != '1') || p_[8] != '\r' || p_[9] != '\n') return false;
    result.version = minor == '0' ? 10 : 11;
    p_ += 10;
    request_.uri.assign(uri);
    const std::size_t q = uri.find('?');
    request_.file_name.assign(uri.substr(0, q));
    if (q != std::string_view::npos) request_.query.assign(uri.substr(q + 1));
    return true;
  }

  // name ":" OWS value OWS CRLF, not followed by a folded line.
  bool ReadField(std::string_view& name, std::string_view& value) {
    const char* const first = p_;
    while (p_ < end_ && IsToken(*p_)) ++p_;
    if (p_ == first || p_ == end_ || *p_ != ':') return false;
    name = std::string_view(first, static_cast<std::size_t>(p_ - first));
    ++p_;
    while (p_ < end_ && IsBlank(*p_)) ++p_;
    const char* const start = p_;
    while (p_ < end_ && IsValueChar(*p_)) ++p_;
    const char* last = p_;
    while (last > start && IsBlank(last[-1])) --last;
    if (end_ - p_ < 3 || p_[0] != '\r' || p_[1] != '\n' || IsBlank(p_[2])) return false;
    p_ += 2;
    value = std::string_view(start, static_cast<std::size_t>(last - start));
    return true;
  }

  const char* p_;
  const char* const end_;
  HttpRequest& request_;
};

}  // namespace

std::size_t FindHeadEnd(std::string_view data, std::size_t from) {
  std::size_t i = from;
  while (i + 4 <= data.size()) {
    const void* cr = std::memchr(data.data() + i, '\r', data.size() - i);
    if (cr == nullptr) return std::string_view::npos;
    i = static_cast<std::size_t>(static_cast<const char*>(cr) - data.data());
    if (i + 4 > data.size()) return std::string_view::npos;
    if (data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') return i + 4;
    ++i;
  }
  return std::string_view::npos;
}

std::optional<PlainHead> ReadPlainHead(std::string_view head, HttpRequest& request) {
  PlainHead result;
  if (HeadReader(head, request).Read(result)) return result;
  request.Clear();
  return std::nullopt;
}

}  // namespace vorn::http
