/*
 * Copies bytes in or out at the current position, moving it past the bytes handled.
 */
#include "protocol/value/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace vorn {

void TRpcMemoryStream::Write(const void* data, std::size_t count) {
  if (count == 0) return;
  // Resizes only past the end: size 4, position 6, count 2 gives size 8, bytes 4 and 5 zero.
  if (position_ + count > bytes_.size()) bytes_.resize(position_ + count, '\0');
  std::memcpy(bytes_.data() + position_, data, count);
  position_ += count;
}

std::size_t TRpcMemoryStream::Read(void* data, std::size_t count) {
  // At or past the end nothing is read and the position stays.
  if (position_ >= bytes_.size()) return 0;
  std::size_t n = std::min(count, bytes_.size() - position_);
  std::memcpy(data, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

}  // namespace vorn
