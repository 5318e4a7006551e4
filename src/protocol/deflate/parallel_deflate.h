#ifndef VORN_PROTOCOL_DEFLATE_PARALLEL_DEFLATE_H_
#define VORN_PROTOCOL_DEFLATE_PARALLEL_DEFLATE_H_

#include <cstddef>
#include <string>
#include <string_view>

// Deflate of one large input on several cores into one ordinary zlib stream
// (RFC 1950). The input is cut into consecutive pieces that the caller and
// the free helper threads (helper_threads.h) deflate at the same time; each
// piece starts afresh, so the first few KiB after a cut find fewer matches.
// Any inflater reads the stream back. Free functions; a call owns its own
// state.
namespace vorn {

// Inputs from this size on are worth cutting into pieces.
inline constexpr std::size_t kParallelDeflateMin = 128 * 1024;

// No piece is smaller than this, so that the work of a thread outweighs the
// cost of handing it out and of the matches lost at the cut.
inline constexpr std::size_t kDeflatePieceMin = 64 * 1024;

// How many pieces to cut `size` bytes into: one for each helper thread and
// one for the caller, but no more than pieces of kDeflatePieceMin allow, and
// at least one.
[[nodiscard]] std::size_t DeflatePieceCount(std::size_t size);

// The zlib stream of `data` at zlib level `zlib_level` (-1 or 0 to 9; window
// 15), deflated as `pieces` pieces of nearly equal size (`pieces` is
// clamped to 1 .. data.size()). The caller deflates pieces itself until none
// is left, so it never waits for a helper to become free, only for pieces a
// helper has already started. The result
// has spare capacity for one more byte, the compression marker. Throws
// std::bad_alloc when memory runs out and std::invalid_argument for a level
// outside -1 .. 9.
[[nodiscard]] std::string ParallelDeflate(std::string_view data, int zlib_level,
                                          std::size_t pieces);

}  // namespace vorn

#endif  // VORN_PROTOCOL_DEFLATE_PARALLEL_DEFLATE_H_
