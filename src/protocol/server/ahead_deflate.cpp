#include "protocol/server/ahead_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "protocol/deflate/deflate_piece.h"
#include "protocol/deflate/helper_threads.h"
#include "protocol/server/rpc_connection.h"
#include "protocol/value/dataset.h"
#include "protocol/value/value_holder.h"

namespace vorn {

namespace {

// The pieces the code is deflated in, as it is written: long enough that
// starting each afresh costs little of the ratio, short enough that the
// last, deflated once every row is in, holds up the reply little.
constexpr std::size_t kPieceBytes = 64 * 1024;
// The code left when the rows are sealed is cut in two, the caller's and a
// helper's, unless that makes pieces shorter than this.
constexpr std::size_t kMinPieceBytes = 16 * 1024;

// The level a piece is deflated at, from zlib's default, once the deflate
// falls behind the rows or the reply waits for it: about half level 5's time
// for a fifth more output, so that compressing keeps the fetch's pace
// instead of holding up the reply after the last row. A level asked for by
// number is kept.
int CatchUpLevel(int zlib_level) { return zlib_level == Z_DEFAULT_COMPRESSION ? 1 : zlib_level; }

// The code back from a stream this deflater made of it.
std::string Inflated(std::string_view stream, std::size_t code_size) {
  std::string code;
  if (!ZlibDecompress(stream, code_size, code)) {
    throw std::logic_error("AheadDeflater: the rows' own stream does not inflate");
  }
  return code;
}

}  // namespace

AheadDeflater::AheadDeflater(int zlib_level)
    : level_(zlib_level), job_(std::make_shared<PieceDeflateJob>(zlib_level, CatchUpLevel(zlib_level))) {}

AheadDeflater::~AheadDeflater() { RowsCleared(); }

std::size_t AheadDeflater::StretchBytes() const { return kPieceBytes; }

void AheadDeflater::CodeReady(std::string_view code, bool sealed) {
  std::size_t pieces = std::max<std::size_t>(1, code.size() / kPieceBytes);
  if (sealed && pieces < 2 && code.size() >= 2 * kMinPieceBytes) pieces = 2;
  const std::size_t length = (code.size() + pieces - 1) / pieces;
  for (std::size_t at = 0; at < code.size(); at += length) {
    job_->Add(code.substr(at, length), false);
    try {
      // An offer only: should the helper come to it after Finish, it finds
      // nothing left and just lets go of the job.
      HelperThreads::Post([job = job_] { job->WorkOne(); }, 1);
    } catch (...) {
      // No memory for the offer: Finish deflates the piece itself.
    }
  }
}

void AheadDeflater::RowsCleared() {
  job_->Cancel();
  finished_ = false;
}

void AheadDeflater::TakeChunk(std::string&& chunk) { job_->Own(std::move(chunk), &TRpcCodedRows::ReuseChunk); }

std::string AheadDeflater::GiveBackCode() { return Inflated(Finish({}), std::numeric_limits<std::size_t>::max()); }

bool AheadDeflater::Started() const { return !job_->Empty(); }

std::string AheadDeflater::Finish(std::string_view head) {
  if (finished_) throw std::logic_error("AheadDeflater: the stream was made already");
  finished_ = true;
  return job_->Finish(head);
}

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
    if (MarkIfShorter(stream, size)) return stream;
    // Code that does not compress: the stream holds it, and most of the
    // rows' chunks are gone with their pieces.
    return Inflated(stream, size);
  }
  TRpcHugeString code;
  result.WriteCodeAndRelease(code);
  return code.Take();
}

}  // namespace vorn
