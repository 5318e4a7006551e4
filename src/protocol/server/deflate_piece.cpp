#include "protocol/server/deflate_piece.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace vorn {

namespace {

// zlib counts in uInt; feed larger buffers in slices of this size.
constexpr std::size_t kSlice = std::size_t{1} << 30;

constexpr int kWindowBits = 15;

// Ends the deflate stream it holds on every path.
class RawDeflater {
 public:
  explicit RawDeflater(int level) {
    const int rc = deflateInit2(&zs_, level, Z_DEFLATED, -kWindowBits, 8, Z_DEFAULT_STRATEGY);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw std::invalid_argument("zlib rejected the compression level");
  }
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;
  ~RawDeflater() { deflateEnd(&zs_); }

  z_stream* get() { return &zs_; }

 private:
  z_stream zs_{};
};

}  // namespace

void AppendZlibHeader(int level, std::string& out) {
  if (level == Z_DEFAULT_COMPRESSION) level = 6;
  const unsigned level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = ((Z_DEFLATED + ((kWindowBits - 8) << 4)) << 8) | (level_flags << 6);
  header += 31 - header % 31;
  out.push_back(static_cast<char>(header >> 8));
  out.push_back(static_cast<char>(header & 0xFF));
}

void AppendDeflatePiece(std::string_view piece, std::string_view dictionary, int level, bool last,
                        std::string& out) {
  RawDeflater deflater(level);
  z_stream* zs = deflater.get();
  if (dictionary.size() > kDeflateWindow) dictionary.remove_prefix(dictionary.size() - kDeflateWindow);
  if (!dictionary.empty()) {
    const int rc = deflateSetDictionary(zs, reinterpret_cast<const Bytef*>(dictionary.data()),
                                        static_cast<uInt>(dictionary.size()));
    if (rc != Z_OK) throw std::logic_error("deflateSetDictionary failed");
  }
  // Code compresses well; start near its usual ratio and grow as needed
  // rather than reserve the worst case, which is more than the input.
  std::size_t out_pos = out.size();
  out.resize(out_pos + std::max<std::size_t>(piece.size() / 4, 4096));
  std::size_t in_pos = 0;
  for (;;) {
    const std::size_t in_len = std::min(piece.size() - in_pos, kSlice);
    const bool final_slice = in_pos + in_len == piece.size();
    const int flush = !final_slice ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data() + in_pos));
    zs->avail_in = static_cast<uInt>(in_len);
    for (;;) {
      if (out_pos == out.size()) out.resize(out.size() + std::max<std::size_t>(out.size() / 2, 4096));
      const std::size_t out_len = std::min(out.size() - out_pos, kSlice);
      zs->next_out = reinterpret_cast<Bytef*>(out.data() + out_pos);
      zs->avail_out = static_cast<uInt>(out_len);
      const int rc = deflate(zs, flush);
      out_pos += out_len - zs->avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::logic_error("deflate failed");
      // A slice is done once its input is taken; a flush also needs room
      // left over, or zlib may hold flushed bytes back for the next call.
      // Z_FINISH ends only with Z_STREAM_END.
      const bool taken = zs->avail_in == 0;
      if (flush == Z_NO_FLUSH && taken) break;
      if (flush == Z_SYNC_FLUSH && taken && zs->avail_out != 0) break;
    }
    in_pos += in_len;
    if (final_slice) break;
  }
  out.resize(out_pos);
}

void AppendFinalBlock(std::string& out) {
  // A fixed-Huffman block marked final that holds only its end code.
  out.push_back('\x03');
  out.push_back('\x00');
}

std::uint32_t Adler32(std::string_view data) {
  return static_cast<std::uint32_t>(
      adler32_z(1, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::uint32_t Adler32Combine(std::uint32_t a, std::uint32_t b, std::size_t b_size) {
  return static_cast<std::uint32_t>(adler32_combine(a, b, static_cast<z_off_t>(b_size)));
}

void AppendAdler32Trailer(std::uint32_t adler, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((adler >> shift) & 0xFF));
  }
}

}  // namespace vorn
