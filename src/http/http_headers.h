#ifndef VORN_HTTP_HTTP_HEADERS_H_
#define VORN_HTTP_HTTP_HEADERS_H_

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::http {

// The header lines of a request as received: a list of (name, value) pairs
// that reads like the vector it wraps. Cleared for a keep-alive
// connection's next request it keeps its strings, so that a client sending
// heads of one shape allocates nothing for them; a list that has grown
// large lets its memory go instead. One thread at a time.
class HttpHeaders {
 public:
  using Line = std::pair<std::string, std::string>;
  using iterator = std::vector<Line>::iterator;
  using const_iterator = std::vector<Line>::const_iterator;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Line> lines) : lines_(lines), size_(lines_.size()) {}

  [[nodiscard]] iterator begin() { return lines_.begin(); }
  [[nodiscard]] iterator end() { return lines_.begin() + static_cast<std::ptrdiff_t>(size_); }
  [[nodiscard]] const_iterator begin() const { return lines_.begin(); }
  [[nodiscard]] const_iterator end() const { return lines_.begin() + static_cast<std::ptrdiff_t>(size_); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  void emplace_back(std::string_view name, std::string_view value) {
    if (size_ == lines_.size()) lines_.emplace_back();
    Line& line = lines_[size_++];
    line.first.assign(name);
    line.second.assign(value);
  }

  void clear() {
    std::size_t kept = 0;
    for (const Line& line : lines_) kept += line.first.capacity() + line.second.capacity();
    if (kept > kMaxKeptBytes) lines_ = std::vector<Line>();
    size_ = 0;
  }

  // Where the lines are kept, those of earlier heads included.
  [[nodiscard]] std::span<const std::byte> Memory() const { return std::as_bytes(std::span(lines_)); }

  friend bool operator==(const HttpHeaders& a, const HttpHeaders& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // What an idle connection may keep of its last head.
  static constexpr std::size_t kMaxKeptBytes = 8 * 1024;

  std::vector<Line> lines_;  // the first size_ are the request's, the rest kept for reuse
  std::size_t size_ = 0;
};

}  // namespace vorn::http

#endif  // VORN_HTTP_HTTP_HEADERS_H_
