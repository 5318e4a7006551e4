#include "protocol/server/parallel_deflate.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "protocol/server/deflate_piece.h"
#include "protocol/server/helper_threads.h"

namespace vorn {

namespace {

// One piece's outcome. Written by whoever claimed the piece, read by the
// caller once every piece is done.
struct Piece {
  std::string out;
  std::uint32_t adler = 0;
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
        if (i == 0) AppendZlibHeader(level_, piece.out);
        const std::size_t dict_begin = begin - std::min(begin, kDeflateWindow);
        const std::string_view text = data_.substr(begin, end - begin);
        AppendDeflatePiece(text, data_.substr(dict_begin, begin - dict_begin), level_,
                           i + 1 == pieces_.size(), piece.out);
        piece.adler = Adler32(text);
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
    std::uint32_t adler = pieces_[0].adler;
    for (std::size_t i = 1; i < pieces_.size(); ++i) {
      out.append(pieces_[i].out);
      std::string().swap(pieces_[i].out);
      adler = Adler32Combine(adler, pieces_[i].adler, Begin(i + 1) - Begin(i));
    }
    AppendAdler32Trailer(adler, out);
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
