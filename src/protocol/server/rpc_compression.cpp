#include "protocol/server/rpc_compression.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "protocol/server/deflate_piece.h"
#include "protocol/server/parallel_deflate.h"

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

bool ZlibDecompress(std::string_view stream, std::size_t max_output, std::string& out) {
  out.clear();
  z_stream zs{};
  if (inflateInit2(&zs, 15) != Z_OK) throw std::bad_alloc();
  // Grow the output as data arrives rather than trusting any size hint: a
  // small stream can claim to expand without bound.
  std::size_t out_pos = 0;
  std::size_t in_pos = 0;
  int rc = Z_OK;
  bool ok = false;
  for (;;) {
    if (out_pos == out.size()) {
      if (out.size() >= max_output) break;  // would exceed the cap
      std::size_t grow = std::max<std::size_t>(out.size(), stream.size() * 2 + 256);
      out.resize(std::min(out.size() + grow, max_output));
    }
    const std::size_t in_len = std::min(stream.size() - in_pos, kSlice);
    const std::size_t out_len = std::min(out.size() - out_pos, kSlice);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + in_pos));
    zs.avail_in = static_cast<uInt>(in_len);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + out_pos);
    zs.avail_out = static_cast<uInt>(out_len);
    rc = inflate(&zs, Z_NO_FLUSH);
    in_pos += in_len - zs.avail_in;
    out_pos += out_len - zs.avail_out;
    if (rc == Z_STREAM_END) {
      ok = in_pos == stream.size();  // trailing bytes are not part of a body
      break;
    }
    if (rc == Z_BUF_ERROR) {
      // No progress possible: either the input ran out (cut-off stream) or
      // the output is full, which the next round handles.
      if (in_pos == stream.size() && zs.avail_out != 0) break;
      if (zs.avail_out != 0) break;
      continue;
    }
    if (rc != Z_OK) break;
    if (in_pos == stream.size() && zs.avail_out != 0) break;  // cut off
  }
  inflateEnd(&zs);
  out.resize(out_pos);
  return ok;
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
  if (stream.size() + 1 >= code_size) return false;
  stream.push_back('\0');
  return true;
}

bool UncompressBody(std::string_view body, std::size_t max_output, std::string& out) {
  if (!HasCompressionMarker(body)) {
    out.assign(body);
    return true;
  }
  std::string_view stream = body.size() == 1 ? body : body.substr(0, body.size() - 1);
  return ZlibDecompress(stream, max_output, out);
}

}  // namespace vorn
