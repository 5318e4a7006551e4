/*
 * Keeps dataset rows as code. TRpcRowCode writes one row's cells straight into array code, and
 * TRpcCodedRows appends rows into reserved chunks that are never filled past their capacity, so
 * bytes already told of stay at the same address. A listener is told of each finished stretch and
 * of the rest of each chunk at sealing, and may take sealed chunks over. AppendCodeTo, MoveCodeTo,
 * Decode and SetListener first call TakeBack, which gets taken code back and drops the listener.
 * Freed chunks of ordinary size go to a shared pool for later results.
 */
#include "protocol/value/coded_rows.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "protocol/value/array.h"
#include "protocol/value/code_internal.h"
#include "protocol/value/code_reader.h"
#include "protocol/value/kept_buffers.h"
#include "protocol/value/value_object.h"

namespace vorn {
namespace {

// Chunks of rows already sent, kept for the next result; about what a busy
// server's selects hold at once.
KeptBuffers<std::string>& KeptChunks() {
  static auto* kept = new KeptBuffers<std::string>(16);  // never destroyed: used until the process ends
  return *kept;
}

std::string TakeChunk() {
  std::string chunk = KeptChunks().Take();
  // A kept chunk already has this capacity, and a fresh one gets it here.
  chunk.reserve(TRpcCodedRows::kChunkBytes);
  return chunk;
}

// Keeps `chunk` for a later result if it is of the ordinary size.
void GiveChunk(std::string&& chunk) {
  // Only capacities from kChunkBytes up to just below twice that are kept, while others, such as
  // the empty slots of taken chunks, are freed.
  if (chunk.capacity() < TRpcCodedRows::kChunkBytes || chunk.capacity() >= 2 * TRpcCodedRows::kChunkBytes) {
    return;
  }
  chunk.clear();
  KeptChunks().Give(std::move(chunk));
}

}  // namespace

void TRpcRowCode::Clear() {
  members_.clear();
  count_ = 0;
  types_.clear();
}

void TRpcRowCode::Put(int field, const TRpcValueObject& cell) {
  const std::size_t before = members_.size();
  const int count_before = count_;
  try {
    // Skipped fields are padded with null elements so that member numbers equal fields. For
    // example, count_ 1 and field 3 append two "X=;".
    for (; count_ < field; ++count_) members_.append("X=;");
    char buffer[kShortCodeBytes];
    // A null end means the cell's code does not fit kShortCodeBytes and needs the full writer.
    if (const char* end = cell.WriteShortCode(buffer)) {
      members_.append(buffer, static_cast<std::size_t>(end - buffer));
    } else {
      TRpcHugeString code;
      cell.to_Code(code);
      members_.append(code.view());
    }
  } catch (const RpcError& e) {
    // Restoring the size and the count undoes both the padding and any partial code.
    members_.resize(before);
    count_ = count_before;
    code_internal::RethrowLocated(e, "idx#", field, ": ");
  } catch (...) {
    members_.resize(before);
    count_ = count_before;
    throw;
  }
  count_ = field + 1;
  types_.push_back({field, cell.GetType()});
}

void TRpcRowCode::PutText(int field, std::string_view wire_utf8) {
  for (; count_ < field; ++count_) members_.append("X=;");
  if (wire_utf8.empty()) {
    members_.append("T=;");
  } else {
    // The head is "T=<byte count>\"", and an empty text takes the short form instead.
    char head[24] = "T=";
    char* end = std::to_chars(head + 2, head + sizeof head - 1, wire_utf8.size()).ptr;
    *end++ = '"';
    members_.append(head, static_cast<std::size_t>(end - head));
    members_.append(wire_utf8);
    members_.append("\";");
  }
  count_ = field + 1;
  types_.push_back({field, rpc_Text});
}

std::string_view TRpcRowCode::Code() {
  // The code is rebuilt on each call, and the view stays valid only until Code runs again.
  code_.clear();
  if (count_ == 0) {
    code_.append("X=;");
    return code_;
  }
  code_.append("AR=");
  code_internal::AppendDecimal(code_, count_);
  code_.push_back(';');
  code_.append(members_);
  return code_;
}

void TRpcCodedRows::Append(const TRpcArray& row) {
  // Only the scratch contents are cleared, so its buffer is reused from row to row.
  scratch_.bytes().clear();
  if (row.Count() == 0) {
    scratch_.Append("X=;");
  } else {
    row.to_Code(scratch_);
  }
  AppendCode(scratch_.view());
}

void TRpcCodedRows::Append(const TRpcRowCode& row) {
  if (row.Count() == 0) {
    AppendCode("X=;");
    return;
  }
  char head[32] = "AR=";
  char* end = std::to_chars(head + 3, head + sizeof head - 1, row.Count()).ptr;
  *end++ = ';';
  const std::string_view members = row.Members();
  const std::size_t size = static_cast<std::size_t>(end - head) + members.size();
  // A new chunk starts when none is open or the open one lacks room, so a row never passes a
  // chunk's reserved capacity or splits across chunks.
  if (sealed_ == chunks_.size() || chunks_.back().capacity() - chunks_.back().size() < size) {
    StartChunk(size);
  }
  std::string& chunk = chunks_.back();
  chunk.append(head, static_cast<std::size_t>(end - head));
  chunk.append(members);
  bytes_ += size;
  ++count_;
  // told_ counts this chunk's bytes already told, so a stretch goes out once StretchBytes more
  // have gathered.
  if (listener_ && stretch_ != 0 && chunk.size() - told_ >= stretch_) TellRest(false);
}

void TRpcCodedRows::AppendCode(std::string_view code) {
  if (sealed_ == chunks_.size() || chunks_.back().capacity() - chunks_.back().size() < code.size()) {
    StartChunk(code.size());
  }
  std::string& chunk = chunks_.back();
  chunk.append(code);
  bytes_ += code.size();
  ++count_;
  if (listener_ && stretch_ != 0 && chunk.size() - told_ >= stretch_) TellRest(false);
}

TRpcCodedRows::~TRpcCodedRows() {
  // The listener may still read the chunks; it goes before they are reused.
  listener_.reset();
  ReleaseChunks();
}

void TRpcCodedRows::StartChunk(std::size_t size) {
  // Sealing the open chunk first tells the listener the rest of it and may hand it over.
  SealChunk(false);
  told_ = 0;
  if (size <= kChunkBytes) {
    chunks_.push_back(TakeChunk());
  } else {
    // A row bigger than a chunk gets one of its own size; the next row
    // starts a fresh chunk after it.
    chunks_.emplace_back();
    chunks_.back().reserve(size);
  }
}

void TRpcCodedRows::ReleaseChunks() {
  for (std::string& chunk : chunks_) GiveChunk(std::move(chunk));
  chunks_.clear();
  chunks_.shrink_to_fit();
  // The records of taken chunks go too, since the slots they name are gone.
  taken_.clear();
}

void TRpcCodedRows::ReuseChunk(std::string&& chunk) { GiveChunk(std::move(chunk)); }

void TRpcCodedRows::TakeBack() const {
  if (taken_.empty()) return;
  // Walking the chunks in order, each one's share of the code is its recorded size if it was
  // taken, its size if sealed, and told_ if open. For example, a taken chunk of 100 bytes, a
  // sealed one of 40 and 30 told bytes of the open one need at least 170 bytes.
  const std::string code = listener_->GiveBackCode();
  // The listener was told of every chunk in full but the open one.
  std::size_t at = 0;
  auto next = taken_.begin();
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const bool taken = next != taken_.end() && next->index == i;
    const std::size_t told = taken ? next->bytes : i < sealed_ ? chunks_[i].size() : told_;
    if (code.size() - at < told) throw std::logic_error("TRpcCodedRows: the listener gave back less code than it took");
    if (taken) {
      chunks_[i].assign(code, at, told);
      ++next;
    }
    at += told;
  }
  taken_.clear();
  // Dropping the listener makes later reads skip this step.
  listener_.reset();
  stretch_ = 0;
}

void TRpcCodedRows::AppendCodeTo(std::string& out) const {
  TakeBack();
  for (const std::string& chunk : chunks_) out.append(chunk);
}

void TRpcCodedRows::MoveCodeTo(std::string& out) {
  TakeBack();
  // After TakeBack a listener is left only when no chunk was taken.
  if (listener_) listener_->RowsCleared();
  for (std::string& chunk : chunks_) {
    out.append(chunk);
    GiveChunk(std::move(chunk));
  }
  Clear();
}

void TRpcCodedRows::Decode(std::vector<std::unique_ptr<TRpcArray>>& rows) const {
  TakeBack();
  std::vector<std::unique_ptr<TRpcArray>> decoded;
  // Rows are decoded into a separate vector first, so `rows` is untouched if a read throws.
  decoded.reserve(count_);
  for (const std::string& chunk : chunks_) {
    // Each chunk is read from position 0, since no row spans two chunks.
    std::int64_t position = 0;
    while (static_cast<std::size_t>(position) < chunk.size()) {
      std::unique_ptr<TRpcValueObject> row = ReadValueObject(chunk, position);
      if (row != nullptr && row->shape() != RpcShape::kArray) {
        // Only this class writes these bytes; anything else is a fault here.
        code_internal::ThrowInfo("TRpcDataSet: a coded row is not an Array.");
      }
      decoded.emplace_back(static_cast<TRpcArray*>(row.release()));
    }
  }
  if (rows.empty()) {
    rows = std::move(decoded);
    return;
  }
  rows.reserve(rows.size() + decoded.size());
  for (auto& row : decoded) rows.push_back(std::move(row));
}

void TRpcCodedRows::Clear() {
  if (listener_) listener_->RowsCleared();
  ReleaseChunks();
  sealed_ = 0;
  told_ = 0;
  count_ = 0;
  bytes_ = 0;
  scratch_ = TRpcHugeString();
}

void TRpcCodedRows::SetListener(std::unique_ptr<TRpcCodedRowsListener> listener) {
  // The old listener gives back any chunks it took before it is replaced.
  TakeBack();
  listener_ = std::move(listener);
  stretch_ = listener_ ? listener_->StretchBytes() : 0;
  told_ = 0;
  if (!listener_) return;
  // Sealed chunks are told with sealed set to false.
  for (std::size_t i = 0; i < sealed_; ++i) listener_->CodeReady(chunks_[i], false);
  // The open chunk's rows are told of with the ones that follow them.
}

void TRpcCodedRows::Seal() { SealChunk(true); }

void TRpcCodedRows::SealChunk(bool by_owner) {
  // Nothing is open, either because there is no chunk yet or because the last one is already
  // sealed.
  if (sealed_ == chunks_.size()) return;
  sealed_ = chunks_.size();
  if (!listener_) return;
  TellRest(by_owner);
  if (!by_owner && listener_->TakesChunks()) {
    // Reserving first means the push_back after the hand-over cannot throw, so a taken chunk is
    // always recorded.
    taken_.reserve(taken_.size() + 1);
    const std::size_t bytes = chunks_.back().size();
    listener_->TakeChunk(std::move(chunks_.back()));
    // The slot stays, empty, at its index, so TakeBack can refill it.
    chunks_.back() = std::string();
    taken_.push_back({chunks_.size() - 1, bytes});
  }
}

void TRpcCodedRows::TellRest(bool sealed) {
  const std::string& chunk = chunks_.back();
  if (chunk.size() == told_) return;
  const std::size_t from = told_;
  told_ = chunk.size();
  // The view points into the chunk's own buffer. It does not move, because appends stay within the
  // reserved capacity and deque push_back never relocates elements.
  listener_->CodeReady(std::string_view(chunk).substr(from), sealed);
}

}  // namespace vorn
