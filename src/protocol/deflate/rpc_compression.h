#ifndef VORN_PROTOCOL_DEFLATE_RPC_COMPRESSION_H_
#define VORN_PROTOCOL_DEFLATE_RPC_COMPRESSION_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Body compression of the remote call protocol. A compressed body (or a
// compressed result) is a zlib stream (RFC 1950) followed by one 0x00 byte;
// the marker is what tells a reader that the bytes before it are compressed.
// Free functions; no state, no locks.
namespace vorn {

// How strongly response bodies are compressed. cNone sends plain code.
enum class TRpcCompressLevel { cNone, cFast, cDefault, cMax };

// Results shorter than this are never compressed.
inline constexpr std::size_t kCompressThreshold = 256;

// The zlib level of `level`: cFast 1, cDefault -1 (zlib's default, 6),
// cMax 9. cNone gives 0 (stored), though callers never compress with it.
[[nodiscard]] int ZlibLevel(TRpcCompressLevel level);

// The zlib stream of `data` (window 15) at zlib level `zlib_level`, written
// by libdeflate (zlib's default, -1, as kLibdeflateDefaultLevel in
// deflate_piece.h): any inflater reads it, though its bytes are not zlib's
// own, and usually fewer. Inputs of kParallelDeflateMin bytes or more are
// deflated in pieces on several threads (parallel_deflate.h). The result has
// room for one more byte (the marker) without a new buffer. Throws
// std::bad_alloc when memory runs out and std::invalid_argument for a level
// outside -1 .. 9.
[[nodiscard]] std::string ZlibCompress(std::string_view data, int zlib_level);

// How an inflate ended.
enum class InflateOutcome {
  kDone,
  kMalformed,  // not a zlib stream, cut short, or bytes after its end
  kPastLimit,  // would inflate to more than the limit
};

// Inflates the zlib stream `stream` into `out`. The limit is checked while
// inflating: a stream past `max_output` is refused having taken no more
// than 1 MiB of output memory, however far it would expand. On failure `out` is empty and its memory is
// given back.
[[nodiscard]] InflateOutcome ZlibInflate(std::string_view stream, std::size_t max_output,
                                         std::string& out);
// ZlibInflate that tells only success.
[[nodiscard]] bool ZlibDecompress(std::string_view stream, std::size_t max_output,
                                  std::string& out);

// The body to send for the code bytes `code` of a result (or of gathered
// results): `code` unchanged when it is shorter than kCompressThreshold, when
// `level` is cNone, or when compressing saves fewer than two bytes;
// otherwise the zlib stream followed by 0x00. `code` is freed as soon as the
// compressed form replaces it.
[[nodiscard]] std::string CompressResult(std::string code, TRpcCompressLevel level);

// The saving rule's last step: when `stream` (the zlib stream of
// `code_size` bytes of code) plus its marker is shorter than the code,
// appends the marker and returns true; otherwise leaves it as it is.
[[nodiscard]] bool MarkIfShorter(std::string& stream, std::size_t code_size);

// What compression did to replies, for the operator's figures: the code
// bytes it was tried on, the bytes sent for those it shortened (marker
// included), and the replies it could not shorten (sent stored). Counted by
// MarkIfShorter; relaxed atomics.
struct DeflateTally {
  std::atomic<std::uint64_t> input_bytes{0};
  std::atomic<std::uint64_t> output_bytes{0};
  std::atomic<std::uint64_t> stored_replies{0};

  [[nodiscard]] static DeflateTally& Global();
};

// True when `body` carries the compression marker (its last byte is 0x00).
[[nodiscard]] inline bool HasCompressionMarker(std::string_view body) {
  return !body.empty() && body.back() == '\0';
}

// Undoes the marker rule on a body: when it ends in 0x00, everything before
// that byte is inflated into `out` as ZlibInflate does (a body of the single
// byte 0x00 is handed to the inflater whole, which fails); otherwise `out`
// is `body` as is.
[[nodiscard]] InflateOutcome InflateBody(std::string_view body, std::size_t max_output,
                                         std::string& out);
// InflateBody that tells only success.
[[nodiscard]] bool UncompressBody(std::string_view body, std::size_t max_output, std::string& out);

}  // namespace vorn

#endif  // VORN_PROTOCOL_DEFLATE_RPC_COMPRESSION_H_
