#ifndef VORN_PROTOCOL_SERVER_DEFLATE_PIECE_H_
#define VORN_PROTOCOL_SERVER_DEFLATE_PIECE_H_

#include <cstdint>
#include <string>
#include <string_view>

// The parts of a zlib stream (RFC 1950) that is deflated as separate pieces,
// on several threads or at several times: the header, raw deflate pieces that
// each end on a byte boundary, and the Adler-32 trailer. Joined in order they
// make one ordinary stream that any inflater reads. Free functions; no state.
namespace vorn {

// The window of such streams: 15 bits, the most an inflater is sure to accept.
inline constexpr std::size_t kDeflateWindow = std::size_t{1} << 15;

// Appends the two header bytes deflateInit2 writes for window 15 at zlib
// level `level` (-1 or 0 to 9).
void AppendZlibHeader(int level, std::string& out);

// Appends the raw deflate of `piece` at `level` (memory level 8, default
// strategy). `dictionary` is the input just before the piece (at most its
// last kDeflateWindow bytes are used), so that matches across the cut are
// still found; it may be empty. Unless `last`, the piece ends byte-aligned
// with an empty stored block and the stream goes on; `last` closes it.
// Throws std::bad_alloc when memory runs out and std::invalid_argument for a
// level zlib does not know.
void AppendDeflatePiece(std::string_view piece, std::string_view dictionary, int level, bool last,
                        std::string& out);

// Appends an empty final block: closes a stream whose pieces all went on.
void AppendFinalBlock(std::string& out);

// The Adler-32 of `data`, and of two parts joined (the second `b_size`
// bytes long).
[[nodiscard]] std::uint32_t Adler32(std::string_view data);
[[nodiscard]] std::uint32_t Adler32Combine(std::uint32_t a, std::uint32_t b, std::size_t b_size);

// Appends the stream's trailer: the Adler-32 of all the input, big-endian.
void AppendAdler32Trailer(std::uint32_t adler, std::string& out);

}  // namespace vorn

#endif  // VORN_PROTOCOL_SERVER_DEFLATE_PIECE_H_
