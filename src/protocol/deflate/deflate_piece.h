#ifndef VORN_PROTOCOL_DEFLATE_DEFLATE_PIECE_H_
#define VORN_PROTOCOL_DEFLATE_DEFLATE_PIECE_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

// The parts of a zlib stream (RFC 1950) that is deflated as separate pieces,
// on several threads or at several times: the header, raw deflate pieces that
// each end on a byte boundary, and the Adler-32 trailer. Joined in order they
// make one ordinary stream that any inflater reads. Pieces are deflated with
// libdeflate, which is about twice as fast as zlib and a little tighter at
// the same level, but knows no dictionary: each piece starts afresh. Free
// functions, and PieceDeflateJob, which shares the pieces of one stream
// among threads.
struct libdeflate_compressor;

namespace vorn {

// libdeflate's level for zlib's default (-1). libdeflate's 5 already writes
// less than zlib's 6 (on a 10,000-row select's code 14% less) in about half
// zlib's time; its 6 saves another 3% at half as much time again.
inline constexpr int kLibdeflateDefaultLevel = 5;

// A libdeflate compressor for zlib level `level` (-1, zlib's default, means
// kLibdeflateDefaultLevel; 0 to 9 the same number), lent from a small
// process-wide store and given back when the lease ends: setting one up
// (about 670 KiB) costs more than deflating a small reply, yet a server with
// dozens of request threads must not keep one for each. Thread-safe.
class DeflateCompressor {
 public:
  // Throws std::invalid_argument for a level outside -1 .. 9 and
  // std::bad_alloc when memory runs out.
  explicit DeflateCompressor(int level);
  ~DeflateCompressor();
  DeflateCompressor(const DeflateCompressor&) = delete;
  DeflateCompressor& operator=(const DeflateCompressor&) = delete;

  [[nodiscard]] libdeflate_compressor* get() const { return compressor_; }

 private:
  int level_;  // libdeflate's
  libdeflate_compressor* compressor_;
};

// Appends the two header bytes deflateInit2 writes for window 15 at zlib
// level `level` (-1 or 0 to 9).
void AppendZlibHeader(int level, std::string& out);

// Appends the raw deflate of `piece` at `level` (as DeflateCompressor).
// Unless `last`, the piece ends byte-aligned with an empty stored block and
// the stream goes on; `last` closes it. Throws as DeflateCompressor.
void AppendDeflatePiece(std::string_view piece, int level, bool last, std::string& out);

// Appends an empty final block: closes a stream whose pieces all went on.
void AppendFinalBlock(std::string& out);

// The Adler-32 of `data`, and of two parts joined (the second `b_size`
// bytes long).
[[nodiscard]] std::uint32_t Adler32(std::string_view data);
[[nodiscard]] std::uint32_t Adler32Combine(std::uint32_t a, std::uint32_t b, std::size_t b_size);

// Appends the stream's trailer: the Adler-32 of all the input, big-endian.
void AppendAdler32Trailer(std::uint32_t adler, std::string& out);

// The pieces of one zlib stream, deflated by whichever threads claim them:
// the caller and any helpers it offered the work to. Pieces may be added
// while others are being deflated. A piece claimed while another already
// waits behind it, or by Finish, is deflated at the job's catch-up level
// (its level unless told otherwise): speed over size once the deflate is
// behind the code or holds up the reply. Shared (std::shared_ptr) with the helpers' tasks, which may run after the
// caller has finished. Thread-safe.
class PieceDeflateJob {
 public:
  // Zlib levels, -1 or 0 to 9.
  explicit PieceDeflateJob(int level) : PieceDeflateJob(level, level) {}
  PieceDeflateJob(int level, int catch_up_level)
      : level_(level), catch_up_level_(catch_up_level) {}
  PieceDeflateJob(const PieceDeflateJob&) = delete;
  PieceDeflateJob& operator=(const PieceDeflateJob&) = delete;

  // Adds the next piece of input. `last` closes the stream with this piece;
  // otherwise Finish closes it. `text` must stay readable until Finish or
  // Cancel returns, or until the job owns it (Own).
  void Add(std::string_view text, bool last);
  // Takes over `bytes`, which holds the text of pieces already added, and
  // hands it to `give_back` (on whichever thread) as soon as those pieces
  // are deflated, or at Cancel: a large input is then held no longer than
  // its deflate takes, rather than until the whole stream is done.
  using GiveBack = void (*)(std::string&&);
  void Own(std::string&& bytes, GiveBack give_back);
  // Claims the first piece nobody has claimed and deflates it; false when
  // there was none.
  bool WorkOne();
  // Whether any piece has been added since the last Cancel.
  [[nodiscard]] bool Empty();
  // Drops the pieces nobody has claimed, waits for the claimed ones, and
  // forgets them all: no input is read after this returns.
  void Cancel();
  // The stream: header, `head` (when not empty) and the pieces in order, a
  // closing block unless the last piece closed it, and the check value. The
  // caller deflates what nobody has claimed and waits for the rest. Rethrows
  // a piece's failure. The result has room for one more byte (the marker).
  [[nodiscard]] std::string Finish(std::string_view head);

 private:
  static constexpr std::size_t kNoOwner = static_cast<std::size_t>(-1);
  struct Piece {
    std::string_view text;
    bool last = false;
    bool done = false;               // Guarded by mu_
    std::size_t owner = kNoOwner;    // Guarded by mu_; index in owned_
    std::string out;  // written by the claimer, read once done
    std::uint32_t adler = 0;
    std::exception_ptr error;
  };
  struct Owned {
    std::string bytes;
    GiveBack give_back = nullptr;
    std::size_t pending = 0;  // its pieces not yet deflated
  };

  // Marks `piece` deflated; the bytes it was the last reader of, if any,
  // are moved to `freed` for the caller to give back outside the lock.
  void MarkDone(Piece& piece, Owned& freed);

  const int level_;
  const int catch_up_level_;
  std::mutex mu_;
  std::condition_variable done_cv_;
  std::deque<Piece> pieces_;  // Guarded by mu_ (a claimed piece's outcome: by its claimer)
  std::deque<Owned> owned_;   // Guarded by mu_
  std::size_t owned_up_to_ = 0;  // Guarded by mu_; pieces before it were looked at by Own
  std::size_t next_ = 0;      // Guarded by mu_; pieces before it are claimed
  std::size_t done_ = 0;      // Guarded by mu_; claimed pieces finished
  bool finishing_ = false;    // Guarded by mu_; Finish has begun
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_DEFLATE_DEFLATE_PIECE_H_
