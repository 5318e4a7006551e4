// libdeflate's calls through zlib, for the Windows build (see
// libdeflate_on_zlib/libdeflate.h).

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "libdeflate.h"

struct libdeflate_compressor {
  int level;  // zlib's, 0 .. 9
};

namespace {

// One whole deflate of `in` into `out` with zlib's window bits `window_bits`
// (negative: raw deflate; 15: a zlib stream). 0 when `out` is too small.
std::size_t Deflate(const libdeflate_compressor* c, int window_bits, const void* in,
                    std::size_t in_nbytes, void* out, std::size_t out_nbytes_avail) {
  // zlib counts in uInt; the replies this serves stay far below 4 GiB.
  if (in_nbytes > UINT_MAX || out_nbytes_avail == 0) return 0;
  z_stream zs{};
  if (deflateInit2(&zs, c->level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(in));
  zs.avail_in = static_cast<uInt>(in_nbytes);
  zs.next_out = static_cast<Bytef*>(out);
  zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out_nbytes_avail, UINT_MAX));
  const int rc = deflate(&zs, Z_FINISH);
  const std::size_t written = zs.total_out;
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? written : 0;
}

}  // namespace

extern "C" {

libdeflate_compressor* libdeflate_alloc_compressor(int compression_level) {
  if (compression_level < 0 || compression_level > 12) return nullptr;
  return new (std::nothrow) libdeflate_compressor{std::min(compression_level, 9)};
}

void libdeflate_free_compressor(libdeflate_compressor* compressor) { delete compressor; }

std::size_t libdeflate_deflate_compress(libdeflate_compressor* compressor, const void* in,
                                        std::size_t in_nbytes, void* out,
                                        std::size_t out_nbytes_avail) {
  return Deflate(compressor, -15, in, in_nbytes, out, out_nbytes_avail);
}

std::size_t libdeflate_zlib_compress(libdeflate_compressor* compressor, const void* in,
                                     std::size_t in_nbytes, void* out,
                                     std::size_t out_nbytes_avail) {
  return Deflate(compressor, 15, in, in_nbytes, out, out_nbytes_avail);
}

std::size_t libdeflate_deflate_compress_bound(libdeflate_compressor*, std::size_t in_nbytes) {
  // zlib's bound for a whole stream covers the raw one, which lacks the
  // header and trailer.
  return compressBound(static_cast<uLong>(in_nbytes)) + 16;
}

std::size_t libdeflate_zlib_compress_bound(libdeflate_compressor*, std::size_t in_nbytes) {
  return compressBound(static_cast<uLong>(in_nbytes)) + 16;
}

std::uint32_t libdeflate_adler32(std::uint32_t adler, const void* buffer, std::size_t len) {
  const Bytef* p = static_cast<const Bytef*>(buffer);
  uLong a = adler;
  while (len > 0) {
    const uInt step = static_cast<uInt>(std::min<std::size_t>(len, UINT_MAX));
    a = adler32(a, p, step);
    p += step;
    len -= step;
  }
  return static_cast<std::uint32_t>(a);
}

}  // extern "C"
