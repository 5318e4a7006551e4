#ifndef VORN_PROTOCOL_DEFLATE_DEFLATE_BLOCK_SCAN_H_
#define VORN_PROTOCOL_DEFLATE_DEFLATE_BLOCK_SCAN_H_

#include <cstddef>
#include <optional>
#include <string_view>

// Finds the block structure of a raw deflate stream (RFC 1951) without
// inflating it: the Huffman codes are read to step over each block, nothing
// is written. A compressor that only writes whole streams marks its last
// block final; knowing where that block starts and ends lets the stream be
// reopened and followed by more blocks. Free function; no state.
namespace vorn {

struct DeflateLastBlock {
  std::size_t final_bit = 0;  // the stream's bit offset of the last block's BFINAL bit
  std::size_t end_bit = 0;    // the bit offset just past the last block
};

// Where the final block of `stream` lies, or nothing when `stream` is not a
// well-formed raw deflate stream that ends, but for the padding of its last
// byte, with that block. Bits count from the least significant bit of the
// first byte, as deflate packs them.
[[nodiscard]] std::optional<DeflateLastBlock> ScanDeflateBlocks(std::string_view stream);

}  // namespace vorn

#endif  // VORN_PROTOCOL_DEFLATE_DEFLATE_BLOCK_SCAN_H_
