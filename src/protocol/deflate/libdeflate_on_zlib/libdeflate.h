#ifndef VORN_PROTOCOL_SERVER_LIBDEFLATE_ON_ZLIB_LIBDEFLATE_H_
#define VORN_PROTOCOL_SERVER_LIBDEFLATE_ON_ZLIB_LIBDEFLATE_H_

// The few libdeflate calls the reply compression makes, for builds where no
// libdeflate is packaged (mingw-w64): libdeflate_on_zlib_win.cpp gives them
// through zlib. Same signatures and the same output formats (raw deflate
// closed by a final block; a whole zlib stream), so the code above needs no
// second path; only speed and exact bytes differ.

#include <cstddef>
#include <cstdint>

extern "C" {

struct libdeflate_compressor;

// nullptr for a level outside 0 .. 12 (zlib takes at most 9) or without memory.
libdeflate_compressor* libdeflate_alloc_compressor(int compression_level);
void libdeflate_free_compressor(libdeflate_compressor* compressor);

// Each returns the bytes written, or 0 when `out_nbytes_avail` is too small.
std::size_t libdeflate_deflate_compress(libdeflate_compressor* compressor, const void* in,
                                        std::size_t in_nbytes, void* out,
                                        std::size_t out_nbytes_avail);
std::size_t libdeflate_zlib_compress(libdeflate_compressor* compressor, const void* in,
                                     std::size_t in_nbytes, void* out,
                                     std::size_t out_nbytes_avail);
// Room that always suffices for `in_nbytes` of input.
std::size_t libdeflate_deflate_compress_bound(libdeflate_compressor* compressor,
                                              std::size_t in_nbytes);
std::size_t libdeflate_zlib_compress_bound(libdeflate_compressor* compressor, std::size_t in_nbytes);

std::uint32_t libdeflate_adler32(std::uint32_t adler, const void* buffer, std::size_t len);

}  // extern "C"

#endif  // VORN_PROTOCOL_SERVER_LIBDEFLATE_ON_ZLIB_LIBDEFLATE_H_
