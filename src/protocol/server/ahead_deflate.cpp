#include "protocol/server/ahead_deflate.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "protocol/server/deflate_piece.h"
#include "protocol/server/helper_threads.h"
#include "protocol/server/rpc_connection.h"
#include "protocol/value/dataset.h"
#include "protocol/value/value_holder.h"

namespace vorn {

namespace {

// The size of the pieces a sealed chunk is cut into.
constexpr std::size_t kPieceBytes = 64 * 1024;

}  // namespace

// The sealed chunks and their deflated pieces, shared by the deflater and
// the helper tasks it has posted, which may run after it is gone.
// Thread-safe.
class AheadDeflater::Job {
 public:
  explicit Job(int level) : level_(level) {}

  // `text` and `dictionary` must stay readable until Cancel returns.
  void Add(std::string_view text, std::string_view dictionary) {
    std::lock_guard<std::mutex> lock(mu_);
    Piece& piece = pieces_.emplace_back();
    piece.text = text;
    piece.dictionary = dictionary;
  }

  // Claims the first piece nobody has claimed and deflates it; false when
  // there was none.
  bool WorkOne() {
    Piece* piece = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (next_ == pieces_.size()) return false;
      piece = &pieces_[next_++];  // a deque: the element stays put as others are added
    }
    try {
      AppendDeflatePiece(piece->text, piece->dictionary, level_, false, piece->out);
      piece->adler = Adler32(piece->text);
    } catch (...) {
      piece->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++done_;
    }
    done_cv_.notify_all();
    return true;
  }

  bool Empty() {
    std::lock_guard<std::mutex> lock(mu_);
    return pieces_.empty();
  }

  // Drops the pieces nobody has claimed, waits for the claimed ones, and
  // forgets them all: no chunk is read after this returns.
  void Cancel() {
    std::unique_lock<std::mutex> lock(mu_);
    const std::size_t claimed = next_;
    next_ = pieces_.size();
    done_cv_.wait(lock, [&] { return done_ == claimed; });
    pieces_.clear();
    next_ = 0;
    done_ = 0;
  }

  // The stream: header, `head` and the pieces in order, final block, check
  // value. Works with the helpers until every piece is done.
  std::string Finish(std::string_view head) {
    std::string out;
    AppendZlibHeader(level_, out);
    AppendDeflatePiece(head, {}, level_, false, out);
    std::uint32_t adler = Adler32(head);
    while (WorkOne()) {
    }
    std::unique_lock<std::mutex> lock(mu_);
    done_cv_.wait(lock, [&] { return done_ == pieces_.size(); });
    std::size_t total = out.size() + 2 + 4 + 1;  // final block, check value, marker
    for (const Piece& piece : pieces_) {
      if (piece.error) std::rethrow_exception(piece.error);
      total += piece.out.size();
    }
    out.reserve(total);
    for (Piece& piece : pieces_) {
      out.append(piece.out);
      std::string().swap(piece.out);
      adler = Adler32Combine(adler, piece.adler, piece.text.size());
    }
    AppendFinalBlock(out);
    AppendAdler32Trailer(adler, out);
    return out;
  }

 private:
  struct Piece {
    std::string_view text;
    std::string_view dictionary;
    std::string out;  // written by the claimer, read once done
    std::uint32_t adler = 0;
    std::exception_ptr error;
  };

  const int level_;
  std::mutex mu_;
  std::condition_variable done_cv_;
  std::deque<Piece> pieces_;  // Guarded by mu_ (a claimed piece's outcome: by its claimer)
  std::size_t next_ = 0;      // Guarded by mu_; pieces before it are claimed
  std::size_t done_ = 0;      // Guarded by mu_; claimed pieces finished
};

AheadDeflater::AheadDeflater(int zlib_level)
    : level_(zlib_level), job_(std::make_shared<Job>(zlib_level)) {}

AheadDeflater::~AheadDeflater() { RowsCleared(); }

void AheadDeflater::ChunkSealed(std::string_view chunk, std::string_view before) {
  // Pieces smaller than a chunk cost no more to deflate (each is primed with
  // the input before it, and code compresses a little better in short
  // blocks), and the last chunk's pieces can be shared out at Finish.
  for (std::size_t at = 0; at < chunk.size(); at += kPieceBytes) {
    const std::string_view dictionary = at == 0 ? before : chunk.substr(0, at);
    job_->Add(chunk.substr(at, kPieceBytes), dictionary);
    try {
      // An offer only: should the helper come to it after Finish, it finds
      // nothing left and just lets go of the job.
      HelperThreads::Post([job = job_] { job->WorkOne(); }, 1);
    } catch (...) {
      // No memory for the offer: Finish deflates the piece itself.
    }
  }
}

void AheadDeflater::RowsCleared() { job_->Cancel(); }

bool AheadDeflater::Started() const { return !job_->Empty(); }

std::string AheadDeflater::Finish(std::string_view head) { return job_->Finish(head); }

void DeflateRowsAhead(const TRpcConnection& Sender, TRpcDataSet& dataset) {
  const TRpcCompressLevel level = Sender.ResultCompression();
  if (level == TRpcCompressLevel::cNone) return;
  dataset.CodedRows().SetListener(std::make_unique<AheadDeflater>(ZlibLevel(level)));
}

std::optional<std::string> AheadDeflatedReply(TRpcValueObject& result, TRpcCompressLevel level) {
  if (level == TRpcCompressLevel::cNone) return std::nullopt;
  // A call read from a body comes in a holder, and its result in one more.
  TRpcValueObject* held = &result;
  while (held != nullptr && held->shape() == RpcShape::kHolder) {
    held = static_cast<TRpcValue*>(held)->asObject();
  }
  if (held == nullptr || held->shape() != RpcShape::kDataSet) return std::nullopt;
  auto& dataset = static_cast<TRpcDataSet&>(*held);
  if (!dataset.RowsCoded()) return std::nullopt;
  auto* deflater = dynamic_cast<AheadDeflater*>(dataset.CodedRows().Listener());
  if (deflater == nullptr || deflater->zlib_level() != ZlibLevel(level)) return std::nullopt;
  // Rows that fit one chunk are deflated in one call, as any other result,
  // rather than handed to a helper only to be waited for at once.
  if (!deflater->Started()) return std::nullopt;

  const std::string head = dataset.CodeHead();
  const std::size_t size = head.size() + dataset.CodedRows().Bytes();
  if (size >= kCompressThreshold) {
    dataset.CodedRows().Seal();
    std::string stream = deflater->Finish(head);
    if (stream.size() < size - 1) {
      stream.push_back('\0');
      return stream;
    }
  }
  TRpcHugeString code;
  result.WriteCodeAndRelease(code);
  return code.Take();
}

}  // namespace vorn
