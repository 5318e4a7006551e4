/*
 * Builds one zlib stream out of pieces deflated apart: a two-byte header, raw deflate pieces that
 * each end byte-aligned, an empty final block when no piece closed the stream, and an Adler-32
 * trailer combined from each piece's own checksum. PieceDeflateJob keeps a queue of pieces under a
 * mutex: WorkOne claims the next unclaimed piece by index and deflates it outside the lock. Finish
 * drains what is left on its own thread, waits until every piece is done, then joins the outputs
 * in order. Cancel stops further claims and waits for claimed pieces before dropping them all.
 */
#include "protocol/server/deflate_piece.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace vorn {

namespace {

// zlib counts in uInt; feed larger buffers in slices of this size.
constexpr std::size_t kSlice = std::size_t{1} << 30;

// Passed negated to deflateInit2 for raw deflate, so zlib writes no header or trailer of its own;
// those are appended separately.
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
  // FLEVEL bits: levels 0–1 give 0, 2–5 give 1, 6 gives 2, 7–9 give 3.
  const unsigned level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = ((Z_DEFLATED + ((kWindowBits - 8) << 4)) << 8) | (level_flags << 6);
  // Rounds up so the 16-bit header is a multiple of 31; e.g. level 6: 0x7880 is 30848, remainder
  // 3, plus 28 gives 0x789C.
  header += 31 - header % 31;
  out.push_back(static_cast<char>(header >> 8));
  out.push_back(static_cast<char>(header & 0xFF));
}

void AppendDeflatePiece(std::string_view piece, std::string_view dictionary, int level, bool last,
                        std::string& out) {
  RawDeflater deflater(level);
  z_stream* zs = deflater.get();
  // Deflate cannot refer back further than the window, so only the dictionary's tail is of use.
  if (dictionary.size() > kDeflateWindow) dictionary.remove_prefix(dictionary.size() - kDeflateWindow);
  if (!dictionary.empty()) {
    const int rc = deflateSetDictionary(zs, reinterpret_cast<const Bytef*>(dictionary.data()),
                                        static_cast<uInt>(dictionary.size()));
    if (rc != Z_OK) throw std::logic_error("deflateSetDictionary failed");
  }
  // Code compresses well; start near its usual ratio and grow as needed
  // rather than reserve the worst case, which is more than the input.
  std::size_t out_pos = out.size();
  // A 64 KiB piece starts with 16 KiB of room.
  out.resize(out_pos + std::max<std::size_t>(piece.size() / 4, 4096));
  std::size_t in_pos = 0;
  for (;;) {
    // avail_in is a uInt, so input goes in at most 1 GiB at a time.
    const std::size_t in_len = std::min(piece.size() - in_pos, kSlice);
    const bool final_slice = in_pos + in_len == piece.size();
    // Only the piece's last slice flushes: a sync flush ends it byte-aligned so the next piece's
    // bytes can simply follow.
    const int flush = !final_slice ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data() + in_pos));
    zs->avail_in = static_cast<uInt>(in_len);
    for (;;) {
      if (out_pos == out.size()) out.resize(out.size() + std::max<std::size_t>(out.size() / 2, 4096));
      const std::size_t out_len = std::min(out.size() - out_pos, kSlice);
      zs->next_out = reinterpret_cast<Bytef*>(out.data() + out_pos);
      zs->avail_out = static_cast<uInt>(out_len);
      const int rc = deflate(zs, flush);
      // Counts what deflate wrote; the buffer is cut back to this at the end.
      out_pos += out_len - zs->avail_out;
      if (rc == Z_STREAM_END) break;
      // Z_BUF_ERROR only means no progress was possible this call; the loop adds room and goes on.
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
  // Starts from 1, the Adler-32 initial value, so an empty input yields 1.
  return static_cast<std::uint32_t>(
      adler32_z(1, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::uint32_t Adler32Combine(std::uint32_t a, std::uint32_t b, std::size_t b_size) {
  return static_cast<std::uint32_t>(adler32_combine(a, b, static_cast<z_off_t>(b_size)));
}

void AppendAdler32Trailer(std::uint32_t adler, std::string& out) {
  // Most significant byte first, as the trailer is big-endian.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((adler >> shift) & 0xFF));
  }
}

void PieceDeflateJob::Add(std::string_view text, std::string_view dictionary, bool last) {
  std::lock_guard<std::mutex> lock(mu_);
  Piece& piece = pieces_.emplace_back();
  piece.text = text;
  piece.dictionary = dictionary;
  piece.last = last;
}

bool PieceDeflateJob::WorkOne() {
  Piece* piece = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (next_ == pieces_.size()) return false;
    // The piece is deflated outside the lock so helpers work in parallel.
    piece = &pieces_[next_++];  // a deque: the element stays put as others are added
  }
  try {
    AppendDeflatePiece(piece->text, piece->dictionary, level_, piece->last, piece->out);
    piece->adler = Adler32(piece->text);
  } catch (...) {
    // Kept for Finish to rethrow.
    piece->error = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Counted under the lock so a waiter in Cancel or Finish cannot miss it.
    ++done_;
  }
  done_cv_.notify_all();
  return true;
}

bool PieceDeflateJob::Empty() {
  std::lock_guard<std::mutex> lock(mu_);
  return pieces_.empty();
}

void PieceDeflateJob::Cancel() {
  std::unique_lock<std::mutex> lock(mu_);
  const std::size_t claimed = next_;
  // Every later WorkOne now finds nothing to claim.
  next_ = pieces_.size();
  // Pieces a helper has claimed are not freed while it is still deflating them.
  done_cv_.wait(lock, [&] { return done_ == claimed; });
  pieces_.clear();
  next_ = 0;
  done_ = 0;
}

std::string PieceDeflateJob::Finish(std::string_view head) {
  std::string out;
  AppendZlibHeader(level_, out);
  if (!head.empty()) AppendDeflatePiece(head, {}, level_, false, out);
  std::uint32_t adler = Adler32(head);
  while (WorkOne()) {
  }
  std::unique_lock<std::mutex> lock(mu_);
  // Waits for pieces the helpers are still deflating.
  done_cv_.wait(lock, [&] { return done_ == pieces_.size(); });
  std::size_t total = out.size() + 2 + 4 + 1;  // closing block, check value, marker
  for (const Piece& piece : pieces_) {
    if (piece.error) std::rethrow_exception(piece.error);
    total += piece.out.size();
  }
  out.reserve(total);
  for (Piece& piece : pieces_) {
    out.append(piece.out);
    // Frees each piece's output as it is copied, so the whole result is not held twice.
    std::string().swap(piece.out);
    adler = Adler32Combine(adler, piece.adler, piece.text.size());
  }
  // A piece added as last has already closed the stream with Z_FINISH.
  if (pieces_.empty() || !pieces_.back().last) AppendFinalBlock(out);
  AppendAdler32Trailer(adler, out);
  return out;
}

}  // namespace vorn
