#ifndef VORN_PROTOCOL_VALUE_CODE_BUFFER_H_
#define VORN_PROTOCOL_VALUE_CODE_BUFFER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vorn {

// Append-only byte buffer that value code is written into (one char per
// byte). Owned by one call; no locks.
class TRpcHugeString {
 public:
  TRpcHugeString() = default;

  void Append(std::string_view bytes) { bytes_.append(bytes); }
  void Append(char c) { bytes_.push_back(c); }
  void Reserve(std::size_t n) { bytes_.reserve(n); }

  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  [[nodiscard]] bool empty() const { return bytes_.empty(); }
  [[nodiscard]] std::string_view view() const { return bytes_; }
  // Direct access for writers that append through helpers taking std::string&.
  [[nodiscard]] std::string& bytes() { return bytes_; }
  // Moves the code out; the buffer is empty afterwards.
  [[nodiscard]] std::string Take() { return std::exchange(bytes_, std::string()); }

 private:
  std::string bytes_;
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_CODE_BUFFER_H_
