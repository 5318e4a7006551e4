#include "protocol/server/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "protocol/server/helper_threads.h"

namespace vorn {

namespace {

// zlib counts in uInt; feed larger buffers in slices of this size.
constexpr std::size_t kSlice = std::size_t{1} << 30;

// The window of the stream: 15 bits, the most an inflater is sure to accept.
constexpr int kWindowBits = 15;
constexpr std::size_t kWindow = std::size_t{1} << kWindowBits;

// The two header bytes deflateInit2 writes for window 15 and `level`, so
// that the stream looks like any other zlib stream of that level.
void AppendHeader(int level, std::string& out) {
  if (level == Z_DEFAULT_COMPRESSION) level = 6;
  const unsigned level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = ((Z_DEFLATED + ((kWindowBits - 8) << 4)) << 8) | (level_flags << 6);
  header += 31 - header % 31;
  out.push_back(static_cast<char>(header >> 8));
  out.push_back(static_cast<char>(header & 0xFF));
}

void AppendBigEndian32(uLong value, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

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

// Appends the raw deflate of data[begin, end) to `out`: primed with the
// window of input before `begin`, ended byte-aligned with an empty stored
// block (Z_SYNC_FLUSH) unless `last`, in which case it closes the stream.
void DeflatePiece(std::string_view data, std::size_t begin, std::size_t end, int level, bool last,
                  std::string& out) {
  RawDeflater deflater(level);
  z_stream* zs = deflater.get();
  if (begin > 0) {
    const std::size_t dict_len = std::min(begin, kWindow);
    const int rc = deflateSetDictionary(
        zs, reinterpret_cast<const Bytef*>(data.data() + begin - dict_len),
        static_cast<uInt>(dict_len));
    if (rc != Z_OK) throw std::logic_error("deflateSetDictionary failed");
  }
  // Code compresses well; start near its usual ratio and grow as needed
  // rather than reserve the worst case, which is more than the input.
  std::size_t out_pos = out.size();
  out.resize(out_pos + std::max<std::size_t>((end - begin) / 4, 4096));
  std::size_t in_pos = begin;
  for (;;) {
    const std::size_t in_len = std::min(end - in_pos, kSlice);
    const bool final_slice = in_pos + in_len == end;
    const int flush = !final_slice ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_pos));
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

// One piece's outcome. Written by whoever claimed the piece, read by the
// caller once every piece is done.
struct Piece {
  std::string out;
  uLong adler = 0;
  std::exception_ptr error;
};

// The pieces of one input, shared by the caller and the helpers that took
// its offer. Thread-safe.
class Job {
 public:
  // `data` must outlive every claimed piece: the caller waits for them all
  // (WaitAll) before it lets go of the input.
  Job(std::string_view data, int level, std::size_t count)
      : data_(data), level_(level), pieces_(count) {}

  // Claims and deflates pieces until none is left unclaimed.
  void Work() {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= pieces_.size()) return;
      Piece& piece = pieces_[i];
      const std::size_t begin = Begin(i);
      const std::size_t end = Begin(i + 1);
      try {
        if (i == 0) AppendHeader(level_, piece.out);
        DeflatePiece(data_, begin, end, level_, i + 1 == pieces_.size(), piece.out);
        piece.adler = adler32_z(1, reinterpret_cast<const Bytef*>(data_.data() + begin),
                                end - begin);
      } catch (...) {
        piece.error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mu_);
      if (++done_ == pieces_.size()) done_cv_.notify_all();
    }
  }

  // Waits until every piece has been deflated (or failed).
  void WaitAll() {
    std::unique_lock<std::mutex> lock(mu_);
    done_cv_.wait(lock, [this] { return done_ == pieces_.size(); });
  }

  // The whole stream: header, pieces, Adler-32 of the input. Call after
  // WaitAll; rethrows the first piece's failure.
  std::string Assemble() {
    std::size_t total = 4;
    for (const Piece& piece : pieces_) {
      if (piece.error) std::rethrow_exception(piece.error);
      total += piece.out.size();
    }
    std::string out = std::move(pieces_[0].out);
    out.reserve(total + 1);  // the compression marker goes in without a new buffer
    uLong adler = pieces_[0].adler;
    for (std::size_t i = 1; i < pieces_.size(); ++i) {
      out.append(pieces_[i].out);
      std::string().swap(pieces_[i].out);
      adler = adler32_combine(adler, pieces_[i].adler, static_cast<z_off_t>(Begin(i + 1) - Begin(i)));
    }
    AppendBigEndian32(adler, out);
    return out;
  }

 private:
  std::size_t Begin(std::size_t i) const {
    // Spread the remainder so that no piece is more than a byte longer than
    // another; computed without the overflow of i * size.
    const std::size_t n = pieces_.size();
    const std::size_t base = data_.size() / n;
    const std::size_t extra = data_.size() % n;
    return i * base + std::min(i, extra);
  }

  const std::string_view data_;
  const int level_;
  std::vector<Piece> pieces_;  // Each element written by the one thread that claimed it
  std::atomic<std::size_t> next_{0};
  std::mutex mu_;
  std::condition_variable done_cv_;
  std::size_t done_ = 0;  // Guarded by mu_
};

}  // namespace

std::size_t DeflatePieceCount(std::size_t size) {
  const std::size_t by_size = std::max<std::size_t>(1, size / kDeflatePieceMin);
  return std::min(HelperThreads::Count() + 1, by_size);
}

std::string ParallelDeflate(std::string_view data, int zlib_level, std::size_t pieces) {
  pieces = std::clamp<std::size_t>(pieces, 1, std::max<std::size_t>(1, data.size()));
  auto job = std::make_shared<Job>(data, zlib_level, pieces);
  if (pieces > 1) {
    // A helper that gets to this offer late finds no piece left and only
    // drops its reference.
    try {
      HelperThreads::Post([job] { job->Work(); }, pieces - 1);
    } catch (...) {
      // No help to be had (out of memory): the caller does every piece, and
      // any offer that did get queued only shares the work.
    }
  }
  job->Work();
  job->WaitAll();
  return job->Assemble();
}

}  // namespace vorn
