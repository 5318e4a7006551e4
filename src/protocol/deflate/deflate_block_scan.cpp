#include "protocol/deflate/deflate_block_scan.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vorn {

namespace {

constexpr int kMaxCodeBits = 15;

// Reads a deflate stream's bits from least to most significant through a
// 64-bit buffer, refilled a byte at a time (eight at once where eight are
// left). Bits past the end read as zero; callers compare the position with
// the end instead of checking each read.
class BitReader {
 public:
  explicit BitReader(std::string_view data)
      : data_(reinterpret_cast<const unsigned char*>(data.data())),
        size_(data.size()),
        end_bit_(data.size() * 8) {}

  [[nodiscard]] std::size_t pos() const { return next_byte_ * 8 - static_cast<std::size_t>(bits_); }
  [[nodiscard]] bool overrun() const { return pos() > end_bit_; }

  // Makes at least 56 bits ready: enough for a length and a distance with
  // their extra bits, or any header field.
  void Refill() {
    if (std::endian::native == std::endian::little && next_byte_ + 8 <= size_) {
      std::uint64_t word;
      std::memcpy(&word, data_ + next_byte_, 8);
      buffer_ |= word << bits_;
      next_byte_ += static_cast<std::size_t>((63 - bits_) >> 3);
      bits_ |= 56;
      return;
    }
    while (bits_ <= 56) {
      const std::uint64_t byte = next_byte_ < size_ ? data_[next_byte_] : 0;
      buffer_ |= byte << bits_;
      ++next_byte_;
      bits_ += 8;
    }
  }
  // The next `n` bits (n <= 32, and no more than are ready) without
  // consuming them.
  [[nodiscard]] std::uint32_t Peek(int n) const {
    return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
  }
  void Skip(int n) {
    buffer_ >>= n;
    bits_ -= n;
  }
  // Reads `n` bits (n <= 32), refilling first.
  std::uint32_t Read(int n) {
    Refill();
    const std::uint32_t bits = Peek(n);
    Skip(n);
    return bits;
  }
  void AlignToByte() { Skip(bits_ & 7); }
  // Steps over `n` whole bytes; the position must be on a byte boundary.
  void SkipBytes(std::size_t n) {
    const std::size_t buffered = static_cast<std::size_t>(bits_) / 8;
    if (n < buffered) {
      Skip(static_cast<int>(n * 8));
      return;
    }
    next_byte_ += n - buffered;
    buffer_ = 0;
    bits_ = 0;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t end_bit_;
  std::size_t next_byte_ = 0;  // the first byte not yet in the buffer
  std::uint64_t buffer_ = 0;
  int bits_ = 0;  // bits ready in buffer_
};

// A canonical Huffman code as one lookup table indexed by the next bits of
// the stream: entry = symbol << 4 | code length, 0 for no code.
class HuffmanTable {
 public:
  // False when the lengths over-subscribe the code space.
  bool Build(const std::uint8_t* lengths, int count) {
    std::array<int, kMaxCodeBits + 1> per_length{};
    bits_ = 0;
    for (int i = 0; i < count; ++i) {
      ++per_length[lengths[i]];
      if (lengths[i] > bits_) bits_ = lengths[i];
    }
    per_length[0] = 0;  // unused symbols take no code space
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      left = (left << 1) - per_length[len];
      if (left < 0) return false;
    }
    std::array<int, kMaxCodeBits + 2> next{};
    for (int len = 1, code = 0; len <= kMaxCodeBits; ++len) {
      code = (code + per_length[len - 1]) << 1;
      next[len] = code;
    }
    table_.assign(std::size_t{1} << bits_, 0);
    for (int sym = 0; sym < count; ++sym) {
      const int len = lengths[sym];
      if (len == 0) continue;
      const int code = next[len]++;
      int reversed = 0;
      for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
      const auto entry = static_cast<std::uint16_t>(sym << 4 | len);
      for (std::size_t k = static_cast<std::size_t>(reversed); k < table_.size();
           k += std::size_t{1} << len) {
        table_[k] = entry;
      }
    }
    return true;
  }

  // The next symbol, or -1 when the bits are no code of this table. The
  // reader must have kMaxCodeBits ready.
  int Decode(BitReader& in) const {
    const std::uint16_t entry = table_[in.Peek(bits_)];
    const int len = entry & 15;
    if (len == 0) return -1;
    in.Skip(len);
    return entry >> 4;
  }

 private:
  int bits_ = 0;
  std::vector<std::uint16_t> table_;
};

// Extra bits after each length symbol (257 .. 285) and distance symbol.
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Steps over the symbols of one Huffman-coded block up to its end code.
bool SkipSymbols(BitReader& in, const HuffmanTable& literals, const HuffmanTable& distances) {
  for (;;) {
    // 56 bits cover a length (15 + 5) and a distance (15 + 13).
    in.Refill();
    const int sym = literals.Decode(in);
    if (sym < 256) {
      if (sym < 0 || in.overrun()) return false;
      continue;
    }
    if (sym == 256) return !in.overrun();
    if (sym > 285) return false;
    in.Skip(kLengthExtra[sym - 257]);
    const int dist = distances.Decode(in);
    if (dist < 0 || dist > 29) return false;
    in.Skip(kDistanceExtra[dist]);
    if (in.overrun()) return false;
  }
}

struct FixedTables {
  HuffmanTable literals;
  HuffmanTable distances;
  FixedTables() {
    std::uint8_t lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    literals.Build(lengths, 288);
    std::memset(lengths, 5, 30);
    distances.Build(lengths, 30);
  }
};

// Reads a dynamic block's code lengths and builds its two tables.
bool ReadDynamicTables(BitReader& in, HuffmanTable& literals, HuffmanTable& distances) {
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
  const int nlit = static_cast<int>(in.Read(5)) + 257;
  const int ndist = static_cast<int>(in.Read(5)) + 1;
  const int nclen = static_cast<int>(in.Read(4)) + 4;
  if (nlit > 286 || ndist > 30) return false;
  std::uint8_t clen[19] = {};
  for (int i = 0; i < nclen; ++i) clen[kOrder[i]] = static_cast<std::uint8_t>(in.Read(3));
  HuffmanTable lengths_code;
  if (!lengths_code.Build(clen, 19)) return false;
  std::uint8_t lengths[286 + 30] = {};
  for (int i = 0; i < nlit + ndist;) {
    in.Refill();
    const int sym = lengths_code.Decode(in);
    if (sym < 0 || in.overrun()) return false;
    if (sym < 16) {
      lengths[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    std::uint8_t value = 0;
    int repeat = 0;
    if (sym == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(in.Read(2));
    } else if (sym == 17) {
      repeat = 3 + static_cast<int>(in.Read(3));
    } else {
      repeat = 11 + static_cast<int>(in.Read(7));
    }
    if (i + repeat > nlit + ndist) return false;
    std::memset(lengths + i, value, static_cast<std::size_t>(repeat));
    i += repeat;
  }
  if (lengths[256] == 0) return false;  // a block needs its end code
  return literals.Build(lengths, nlit) && distances.Build(lengths + nlit, ndist);
}

}  // namespace

std::optional<DeflateLastBlock> ScanDeflateBlocks(std::string_view stream) {
  static const FixedTables fixed;
  BitReader in(stream);
  HuffmanTable literals;
  HuffmanTable distances;
  for (;;) {
    const std::size_t start = in.pos();
    const bool final = in.Read(1) != 0;
    const std::uint32_t type = in.Read(2);
    if (type == 0) {
      in.AlignToByte();
      const std::uint32_t len = in.Read(16);
      const std::uint32_t nlen = in.Read(16);
      if ((len ^ 0xFFFF) != nlen) return std::nullopt;
      in.SkipBytes(len);
    } else if (type == 1) {
      if (!SkipSymbols(in, fixed.literals, fixed.distances)) return std::nullopt;
    } else if (type == 2) {
      if (!ReadDynamicTables(in, literals, distances)) return std::nullopt;
      if (!SkipSymbols(in, literals, distances)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (in.overrun()) return std::nullopt;
    if (final) {
      // Only the padding of the last byte may follow.
      if ((in.pos() + 7) / 8 != stream.size()) return std::nullopt;
      return DeflateLastBlock{start, in.pos()};
    }
  }
}

}  // namespace vorn
