#ifndef VORN_PROTOCOL_VALUE_MEMORY_STREAM_H_
#define VORN_PROTOCOL_VALUE_MEMORY_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

// An in-memory byte stream with a read/write position: the payload of a
// byte-stream value. Owned by one call; no locks.
class TRpcMemoryStream {
 public:
  TRpcMemoryStream() = default;
  explicit TRpcMemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  [[nodiscard]] std::size_t Size() const { return bytes_.size(); }
  [[nodiscard]] std::size_t Position() const { return position_; }
  // A position beyond the end is allowed; the next write fills the gap with zeros.
  void SetPosition(std::size_t position) { position_ = position; }

  // Writes at the position, growing the stream as needed; the position moves on.
  void Write(const void* data, std::size_t count);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // Reads up to `count` bytes from the position; returns how many were read.
  std::size_t Read(void* data, std::size_t count);

  // Empties the stream and puts the position at 0.
  void Clear() {
    bytes_.clear();
    position_ = 0;
  }

  // The whole content, one char per byte, regardless of the position.
  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  [[nodiscard]] std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_MEMORY_STREAM_H_
