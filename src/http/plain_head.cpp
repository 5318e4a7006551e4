#include "http/plain_head.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "http/ascii_case.h"

namespace vorn::http {

namespace {

using ByteSet = std::array<bool, 256>;

// tchar: what a method and a field name are made of.
constexpr ByteSet MakeTokenSet() {
  ByteSet set{};
  for (int c = '0'; c <= '9'; ++c) set[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) set[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) set[c] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) set[static_cast<unsigned char>(c)] = true;
  return set;
}
// Printable ASCII, and in a value blanks: other bytes are the full parser's
// to judge.
constexpr ByteSet MakeRangeSet(int first, int last, bool tab) {
  ByteSet set{};
  for (int c = first; c <= last; ++c) set[c] = true;
  set['\t'] = tab;
  return set;
}
constexpr ByteSet kToken = MakeTokenSet();
constexpr ByteSet kTargetChar = MakeRangeSet('!', '~', false);
constexpr ByteSet kValueChar = MakeRangeSet(' ', '~', true);

// Every byte of [first, last) is in `set`. Checked to the end without a
// branch a byte: a plain head passes whole.
bool AllIn(const ByteSet& set, const char* first, const char* last) {
  bool all = true;
  for (; first != last; ++first) all &= set[static_cast<unsigned char>(*first)];
  return all;
}

// Whether every byte of an eight-byte word lies from `low` to '~'. A byte
// below `low` borrows into its high bit, one above '~' carries into it and
// one above 127 has it set; a borrow or carry reaching a neighbour only
// comes from a byte that failed already.
bool AllFromTo(std::uint64_t word, char low) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  return (((word - kOnes * static_cast<std::uint64_t>(low)) | (word + kOnes) | word) & kHigh) == 0;
}

// AllIn for a set that holds every byte from `low` to '~': a word of such
// bytes passes at once, the rest are looked up.
bool AllInWide(const ByteSet& set, char low, const char* first, const char* last) {
  bool all = true;
  for (; last - first >= 8; first += 8) {
    std::uint64_t word;
    std::memcpy(&word, first, sizeof word);
    if (!AllFromTo(word, low)) all &= AllIn(set, first, first + 8);
  }
  return AllIn(set, first, last) && all;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The fields that frame the message or change the connection.
enum class Field { kOther, kContentLength, kConnection, kExpect, kFullParsers };

Field Classify(std::string_view name) {
  switch (name.size()) {
    case 6:
      return EqualsIgnoringAsciiCase(name, "expect") ? Field::kExpect : Field::kOther;
    case 7:
      return EqualsIgnoringAsciiCase(name, "upgrade") ? Field::kFullParsers : Field::kOther;
    case 10:
      return EqualsIgnoringAsciiCase(name, "connection") ? Field::kConnection : Field::kOther;
    case 14:
      return EqualsIgnoringAsciiCase(name, "content-length") ? Field::kContentLength : Field::kOther;
    case 16:
      return EqualsIgnoringAsciiCase(name, "proxy-connection") ? Field::kFullParsers : Field::kOther;
    case 17:
      return EqualsIgnoringAsciiCase(name, "transfer-encoding") ? Field::kFullParsers : Field::kOther;
    default:
      return Field::kOther;
  }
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

// Reads the head line by line; false at the first thing that is not of the
// plain shape. The head ends in its blank line, so every line has its CR.
class HeadReader {
 public:
  HeadReader(std::string_view head, HttpRequest& request)
      : p_(head.data()), end_(head.data() + head.size()), request_(request) {}

  bool Read(PlainHead& result) {
    if (!ReadRequestLine(result)) return false;
    bool close = false;
    bool keep_alive = false;
    bool has_length = false;
    for (;;) {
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
      // Anything but one plain Content-Length or a single Connection option
      // is the full parser's.
      switch (Classify(name)) {
        case Field::kContentLength: {
          std::uint64_t length = 0;
          if (has_length || !ReadLength(value, length)) return false;
          has_length = true;
          request_.declared_length = length;
          break;
        }
        case Field::kConnection:
          if (EqualsIgnoringAsciiCase(value, "close")) {
            close = true;
          } else if (EqualsIgnoringAsciiCase(value, "keep-alive")) {
            keep_alive = true;
          } else {
            return false;
          }
          break;
        case Field::kExpect:
          if (EqualsIgnoringAsciiCase(value, "100-continue")) result.expects_continue = true;
          break;
        case Field::kFullParsers:
          return false;
        case Field::kOther:
          break;
      }
      request_.headers.emplace_back(name, value);
    }
  }

 private:
  // The line's CR, once it is known to be followed by LF.
  const char* LineEnd() const {
    const char* cr = static_cast<const char*>(std::memchr(p_, '\r', static_cast<std::size_t>(end_ - p_)));
    return cr != nullptr && cr[1] == '\n' ? cr : nullptr;
  }

  // method SP target SP "HTTP/1.0" or "HTTP/1.1" CRLF
  bool ReadRequestLine(PlainHead& result) {
    const char* const cr = LineEnd();
    constexpr std::string_view kVersion = " HTTP/1.";
    constexpr std::size_t kVersionSize = kVersion.size() + 1;
    if (cr == nullptr || cr - p_ < static_cast<std::ptrdiff_t>(kVersionSize + 2)) return false;
    const char* const version = cr - kVersionSize;
    if (std::memcmp(version, kVersion.data(), kVersion.size()) != 0 || (cr[-1] != '0' && cr[-1] != '1')) {
      return false;
    }
    const char* const space =
        static_cast<const char*>(std::memchr(p_, ' ', static_cast<std::size_t>(version - p_)));
    if (space == nullptr || space == p_ || space + 1 == version || !AllIn(kToken, p_, space) ||
        !AllInWide(kTargetChar, '!', space + 1, version)) {
      return false;
    }
    result.version = cr[-1] == '0' ? 10 : 11;
    request_.method.assign(p_, space);
    const std::string_view uri(space + 1, static_cast<std::size_t>(version - space - 1));
    request_.uri.assign(uri);
    const std::size_t q = uri.find('?');
    request_.file_name.assign(uri.substr(0, q));
    if (q != std::string_view::npos) request_.query.assign(uri.substr(q + 1));
    p_ = cr + 2;
    return true;
  }

  // name ":" OWS value OWS CRLF, not followed by a folded line.
  bool ReadField(std::string_view& name, std::string_view& value) {
    const char* const cr = LineEnd();
    if (cr == nullptr || IsBlank(cr[2])) return false;
    const char* const colon =
        static_cast<const char*>(std::memchr(p_, ':', static_cast<std::size_t>(cr - p_)));
    if (colon == nullptr || colon == p_ || !AllIn(kToken, p_, colon)) return false;
    const char* first = colon + 1;
    const char* last = cr;
    while (first < last && IsBlank(*first)) ++first;
    while (last > first && IsBlank(last[-1])) --last;
    if (!AllInWide(kValueChar, ' ', first, last)) return false;
    name = std::string_view(p_, static_cast<std::size_t>(colon - p_));
    value = std::string_view(first, static_cast<std::size_t>(last - first));
    p_ = cr + 2;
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
