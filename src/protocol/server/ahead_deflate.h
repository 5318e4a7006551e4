#ifndef VORN_PROTOCOL_SERVER_AHEAD_DEFLATE_H_
#define VORN_PROTOCOL_SERVER_AHEAD_DEFLATE_H_

// Deflate of a large dataset result while it is still being fetched: each
// full chunk of row code goes to a helper thread at once, so that by the time
// the last row is in, most of the reply is compressed already and fetching
// and compressing have shared the cores instead of taking turns.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/deflate/deflate_piece.h"
#include "protocol/deflate/rpc_compression.h"
#include "protocol/value/coded_rows.h"

namespace vorn {

class TRpcConnection;
class TRpcDataSet;
class TRpcValueObject;

// A listener on a dataset's coded rows that deflates each stretch of code as
// a piece of the reply's zlib stream, on a helper thread when one is free.
// Owned by the coded rows; called on the thread that appends rows.
class AheadDeflater final : public TRpcCodedRowsListener {
 public:
  explicit AheadDeflater(int zlib_level);
  ~AheadDeflater() override;  // RowsCleared()
  AheadDeflater(const AheadDeflater&) = delete;
  AheadDeflater& operator=(const AheadDeflater&) = delete;

  [[nodiscard]] std::size_t StretchBytes() const override;
  void CodeReady(std::string_view code, bool sealed) override;
  // Waits for the pieces a helper has started and drops the rest.
  void RowsCleared() override;
  // A filled chunk is held only until its pieces are deflated; reading the
  // rows before the reply inflates the stream back.
  [[nodiscard]] bool TakesChunks() const override { return true; }
  void TakeChunk(std::string&& chunk) override;
  [[nodiscard]] std::string GiveBackCode() override;

  [[nodiscard]] int zlib_level() const { return level_; }
  // Whether any code has been told of since the rows were last cleared.
  [[nodiscard]] bool Started() const;

  // The zlib stream of `head` followed by every chunk sealed so far, in
  // order. Deflates `head` and the pieces no helper has claimed on the
  // calling thread and waits for the others. Rethrows a piece's failure.
  // Once only, unless the rows are cleared in between.
  [[nodiscard]] std::string Finish(std::string_view head);

 private:
  const int level_;
  bool finished_ = false;  // Finish has used the pieces up
  std::shared_ptr<PieceDeflateJob> job_;  // shared with the helpers' tasks
};

// Has the rows of `dataset` deflated while they are appended when the
// result of the call `Sender` is running is to be sent compressed on its own
// (TRpcConnection::ResultCompression). Call before the first row goes in.
void DeflateRowsAhead(const TRpcConnection& Sender, TRpcDataSet& dataset);

// The reply body for `result` by the compression rule at `level` when
// `result` holds a dataset whose coded rows are being deflated ahead at that
// level and have filled a chunk at least: its code compressed with its
// marker, or the plain code when that is no shorter. Nothing (and `result`
// untouched) otherwise.
[[nodiscard]] std::optional<std::string> AheadDeflatedReply(TRpcValueObject& result,
                                                            TRpcCompressLevel level);

}  // namespace vorn

#endif  // VORN_PROTOCOL_SERVER_AHEAD_DEFLATE_H_
