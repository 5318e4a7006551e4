#ifndef VORN_PROTOCOL_VALUE_CODED_ROWS_H_
#define VORN_PROTOCOL_VALUE_CODED_ROWS_H_

// Dataset rows held as their code instead of as objects.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "protocol/value/code_buffer.h"

namespace vorn {

class TRpcArray;

// The rows of a dataset as the bytes its code writes for them (each an
// array's code, or the null element for a null row), in chunks of about
// kChunkBytes so that growing never copies what is already held. A big
// result costs its code's size rather than an object per cell, and writing
// it out is one copy. A row's code never straddles two chunks. Owned by one
// dataset; no locks.
class TRpcCodedRows {
 public:
  // 256 KiB less room for the string's terminator and the allocator's
  // header, so that a chunk takes whole pages.
  static constexpr std::size_t kChunkBytes = 256 * 1024 - 64;

  TRpcCodedRows() = default;
  TRpcCodedRows(const TRpcCodedRows&) = delete;
  TRpcCodedRows& operator=(const TRpcCodedRows&) = delete;

  [[nodiscard]] std::size_t Count() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  // Bytes of code held: exactly what AppendCodeTo appends.
  [[nodiscard]] std::size_t Bytes() const { return bytes_; }

  // Appends the code of `row`; an array with no members is a null row.
  void Append(const TRpcArray& row);
  // Appends every row's code, in order.
  void AppendCodeTo(std::string& out) const;
  // The same, freeing each chunk once it is copied; no rows are left.
  void MoveCodeTo(std::string& out);
  // Reads every row back with the code reader, as a dataset read from code
  // would hold it, and appends them to `rows` in order (nullptr for a null
  // row). On failure `rows` is as it was and the exception passes on.
  void Decode(std::vector<std::unique_ptr<TRpcArray>>& rows) const;
  // Drops every row and frees the chunks.
  void Clear();

 private:
  std::vector<std::string> chunks_;  // each filled up to its reserved capacity at most
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  TRpcHugeString scratch_;  // one row's code on its way into a chunk
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_CODED_ROWS_H_
