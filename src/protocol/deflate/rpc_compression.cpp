#include "protocol/deflate/rpc_compression.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "protocol/deflate/deflate_piece.h"
#include "protocol/deflate/parallel_deflate.h"

namespace vorn {

namespace {

// zlib counts in uInt; feed larger buffers in slices of this size.
constexpr std::size_t kSlice = std::size_t{1} << 30;

}  // namespace

int ZlibLevel(TRpcCompressLevel level) {
  switch (level) {
    case TRpcCompressLevel::cFast:
      return 1;
    case TRpcCompressLevel::cDefault:
      return Z_DEFAULT_COMPRESSION;
    case TRpcCompressLevel::cMax:
      return 9;
    case TRpcCompressLevel::cNone:
      break;
  }
  return 0;
}

std::string ZlibCompress(std::string_view data, int zlib_level) {
  // A large reply is one request's work, yet deflating it costs as much as
  // fetching it; spread it over the cores.
  if (data.size() >= kParallelDeflateMin) {
    return ParallelDeflate(data, zlib_level, DeflatePieceCount(data.size()));
  }
  const DeflateCompressor lease(zlib_level);
  libdeflate_compressor* compressor = lease.get();
  std::string out;
  // The extra byte leaves room for the compression marker.
  out.resize(libdeflate_zlib_compress_bound(compressor, data.size()) + 1);
  const std::size_t written =
      libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size());
  if (written == 0) throw std::logic_error("deflate failed");
  out.resize(written);
  // libdeflate marks the stream with the level it ran at; the header says
  // what the caller asked for, as zlib's would.
  std::string header;
  AppendZlibHeader(zlib_level, header);
  out.replace(0, 2, header);
  return out;
}

namespace {

// The first output buffer: enough for the bodies clients send, so most
// inflate in one pass; a body that runs past it is measured before more
// memory is taken. At most 1 MiB: the allocator keeps a freed block of that
// size for the thread that had it rather than giving it back, and a refused
// body should leave nothing much behind.
std::size_t FirstOutputGuess(std::size_t stream_size, std::size_t max_output) {
  const std::size_t guess =
      std::clamp<std::size_t>(stream_size * 8, std::size_t{64} << 10, std::size_t{1} << 20);
  return std::min(guess, max_output);
}

// Feeds `zs` from stream[in_pos...] into `dst` until the stream ends, `dst`
// (dst_len bytes, at least one) is full or no progress is possible. Returns
// zlib's last code: Z_OK when `dst` is full, Z_STREAM_END at the end,
// Z_BUF_ERROR when the input ran out, another code for a corrupt stream.
int Pump(z_stream& zs, std::string_view stream, std::size_t& in_pos, char* dst, std::size_t dst_len,
         std::size_t& written) {
  written = 0;
  int rc = Z_OK;
  while (written < dst_len) {
    const std::size_t in_len = std::min(stream.size() - in_pos, kSlice);
    const std::size_t out_len = std::min(dst_len - written, kSlice);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + in_pos));
    zs.avail_in = static_cast<uInt>(in_len);
    zs.next_out = reinterpret_cast<Bytef*>(dst + written);
    zs.avail_out = static_cast<uInt>(out_len);
    rc = inflate(&zs, Z_NO_FLUSH);
    in_pos += in_len - zs.avail_in;
    written += out_len - zs.avail_out;
    if (rc != Z_OK) return rc;
    if (in_len == zs.avail_in && out_len == zs.avail_out) return Z_BUF_ERROR;
  }
  return rc;
}

// Owns one inflate state (window 15).
class Inflater {
 public:
  struct CopyOf {};
  Inflater() {
    if (inflateInit2(&zs_, 15) != Z_OK) throw std::bad_alloc();
  }
  // `other` as it stands, window included, to go on from there later.
  Inflater(CopyOf, Inflater& other) {
    if (inflateCopy(&zs_, &other.zs_) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&zs_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  [[nodiscard]] z_stream& get() { return zs_; }

 private:
  z_stream zs_{};
};

InflateOutcome Refuse(InflateOutcome outcome, std::string& out) {
  std::string().swap(out);  // what a refused body took goes back at once
  return outcome;
}

}  // namespace

InflateOutcome ZlibInflate(std::string_view stream, std::size_t max_output, std::string& out) {
  // A small stream can claim to expand without bound, so no size hint is
  // trusted. The output buffer never grows past what has been inflated
  // already: a stream that overruns the first guess is inflated on into a
  // scratch buffer only to count, and one past `max_output` is refused there,
  // having held no more than the guess.
  out.clear();
  Inflater inflater;
  z_stream& zs = inflater.get();
  std::size_t in_pos = 0;
  out.resize(FirstOutputGuess(stream.size(), max_output));
  std::size_t first = 0;
  int rc = out.empty() ? Z_OK : Pump(zs, stream, in_pos, out.data(), out.size(), first);
  if (rc == Z_STREAM_END) {
    if (in_pos != stream.size()) return Refuse(InflateOutcome::kMalformed, out);  // bytes after the end
    out.resize(first);
    return InflateOutcome::kDone;
  }
  if (rc != Z_OK) return Refuse(InflateOutcome::kMalformed, out);  // corrupt or cut off

  // The first buffer is full and the stream may go on: count the rest.
  Inflater resume(Inflater::CopyOf{}, inflater);
  const std::size_t resume_in = in_pos;
  std::size_t total = first;
  char scratch[32 * 1024];
  for (;;) {
    std::size_t n = 0;
    rc = Pump(zs, stream, in_pos, scratch, sizeof scratch, n);
    total += n;
    if (total > max_output) return Refuse(InflateOutcome::kPastLimit, out);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) return Refuse(InflateOutcome::kMalformed, out);
  }
  if (in_pos != stream.size()) return Refuse(InflateOutcome::kMalformed, out);
  if (total == first) return InflateOutcome::kDone;  // it ended right at the buffer's end

  // It fits: inflate the rest a second time, straight into its place.
  out.resize(total);
  std::size_t rest = 0;
  std::size_t again_pos = resume_in;
  rc = Pump(resume.get(), stream, again_pos, out.data() + first, total - first, rest);
  // The bytes that inflated once inflate the same again; only a fault could
  // end otherwise (the stream end comes with the last byte or on the next call).
  if (rc == Z_OK && rest == total - first) {
    char probe = 0;
    std::size_t none = 0;
    rc = Pump(resume.get(), stream, again_pos, &probe, 1, none);
    if (none != 0) rc = Z_DATA_ERROR;
  }
  if (rc != Z_STREAM_END || rest != total - first) return Refuse(InflateOutcome::kMalformed, out);
  return InflateOutcome::kDone;
}

bool ZlibDecompress(std::string_view stream, std::size_t max_output, std::string& out) {
  return ZlibInflate(stream, max_output, out) == InflateOutcome::kDone;
}

std::string CompressResult(std::string code, TRpcCompressLevel level) {
  if (level == TRpcCompressLevel::cNone || code.size() < kCompressThreshold) return code;
  std::string z = ZlibCompress(code, ZlibLevel(level));
  if (MarkIfShorter(z, code.size())) {
    // The caller gave the code up; a large reply must not hold both forms
    // while it goes out.
    std::string().swap(code);
    return z;
  }
  return code;
}

bool MarkIfShorter(std::string& stream, std::size_t code_size) {
  DeflateTally& tally = DeflateTally::Global();
  tally.input_bytes.fetch_add(code_size, std::memory_order_relaxed);
  if (stream.size() + 1 >= code_size) {
    tally.stored_replies.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  stream.push_back('\0');
  tally.output_bytes.fetch_add(stream.size(), std::memory_order_relaxed);
  return true;
}

DeflateTally& DeflateTally::Global() {
  static DeflateTally tally;
  return tally;
}

InflateOutcome InflateBody(std::string_view body, std::size_t max_output, std::string& out) {
  if (!HasCompressionMarker(body)) {
    out.assign(body);
    return InflateOutcome::kDone;
  }
  std::string_view stream = body.size() == 1 ? body : body.substr(0, body.size() - 1);
  return ZlibInflate(stream, max_output, out);
}

bool UncompressBody(std::string_view body, std::size_t max_output, std::string& out) {
  return InflateBody(body, max_output, out) == InflateOutcome::kDone;
}

}  // namespace vorn
