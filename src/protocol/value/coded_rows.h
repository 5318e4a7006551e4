#ifndef VORN_PROTOCOL_VALUE_CODED_ROWS_H_
#define VORN_PROTOCOL_VALUE_CODED_ROWS_H_

// Dataset rows held as their code instead of as objects.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/value/code_buffer.h"
#include "protocol/value/value_types.h"

namespace vorn {

class TRpcArray;
class TRpcValueObject;

// One dataset row's code, written cell by cell as the code of an array
// holding the same cells at the same numbers would be, without the array:
// a cell can be made on the stack and dropped once it is written. Owned by
// one writer; no locks.
class TRpcRowCode {
 public:
  TRpcRowCode() = default;
  TRpcRowCode(const TRpcRowCode&) = delete;
  TRpcRowCode& operator=(const TRpcRowCode&) = delete;

  // Starts an empty (null) row.
  void Clear();
  // Writes `cell`, a scalar, as member `field`, after nulls for the members
  // skipped. Fields must come in increasing order. A cell whose code fails rethrows
  // as the array's writer does ("idx#<field>: ..."), and the row is left as
  // it was before the call.
  void Put(int field, const TRpcValueObject& cell);
  // Writes a text cell as member `field`, as a TRpcTextValue holding it
  // would write itself. `wire_utf8` must already be the text's wire form,
  // one to three bytes for each UTF-16 unit (see IsWireUtf8).
  void PutText(int field, std::string_view wire_utf8);

  // Members written: one past the last cell put, 0 for a null row.
  [[nodiscard]] int Count() const { return count_; }
  // The row's code: "AR=<count>;" and the members, or the null element.
  [[nodiscard]] std::string_view Code();
  // The members' code alone (empty for a null row).
  [[nodiscard]] std::string_view Members() const { return members_; }
  // The field number and value type of each cell put, in order.
  struct CellType {
    int field;
    TRpcValueTypes type;
  };
  [[nodiscard]] const std::vector<CellType>& CellTypes() const { return types_; }

 private:
  std::string members_;  // the members' code, nulls included
  std::string code_;     // Code()'s result
  int count_ = 0;
  std::vector<CellType> types_;
};

// Told of a dataset's row code, in order, in stretches that no longer
// change, so that work on the code (the reply's deflate) can start while
// later rows are still being made: a stretch as soon as the rows finished
// since the last one reach StretchBytes, and the rest of a chunk when it is
// sealed. Called on the thread that appends the rows.
class TRpcCodedRowsListener {
 public:
  virtual ~TRpcCodedRowsListener() = default;

  // Bytes of finished rows worth telling of before their chunk is sealed;
  // 0: whole chunks only.
  [[nodiscard]] virtual std::size_t StretchBytes() const = 0;
  // `code` comes right after the stretch told before it. It stays as it is,
  // at the same address, until RowsCleared or the listener's destruction,
  // whichever comes first. `sealed`: told because the owner sealed the rows
  // (TRpcCodedRows::Seal), mostly after the last of them.
  virtual void CodeReady(std::string_view code, bool sealed) = 0;
  // The rows are about to be freed: no code told of may be read once this
  // returns.
  virtual void RowsCleared() = 0;

  // Whether the listener takes over each chunk filled while it listens
  // (TakeChunk), so that a big result is not held whole as code on top of
  // what the listener makes of it, and gives all the code back when the
  // rows are read (GiveBackCode).
  [[nodiscard]] virtual bool TakesChunks() const { return false; }
  // A chunk told of in full, now the listener's. Throws (std::bad_alloc)
  // only before taking it.
  virtual void TakeChunk(std::string&& chunk) { (void)chunk; }
  // Every byte told of since the rows were last cleared, in order. The
  // rows drop the listener right after.
  [[nodiscard]] virtual std::string GiveBackCode() { return {}; }
};

// The rows of a dataset as the bytes its code writes for them (each an
// array's code, or the null element for a null row), in chunks of about
// kChunkBytes so that growing never copies what is already held. A big
// result costs its code's size rather than an object per cell, and writing
// it out is one copy. A row's code never straddles two chunks. Owned by one
// dataset; no locks.
class TRpcCodedRows {
 public:
  // 256 KiB less room for the string's terminator and the allocator's
  // header, so that a chunk takes whole pages.
  static constexpr std::size_t kChunkBytes = 256 * 1024 - 64;

  TRpcCodedRows() = default;
  ~TRpcCodedRows();
  TRpcCodedRows(const TRpcCodedRows&) = delete;
  TRpcCodedRows& operator=(const TRpcCodedRows&) = delete;

  [[nodiscard]] std::size_t Count() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  // Bytes of code held: exactly what AppendCodeTo appends.
  [[nodiscard]] std::size_t Bytes() const { return bytes_; }

  // Appends the code of `row`; an array with no members is a null row.
  void Append(const TRpcArray& row);
  // Appends a row already written as code.
  void AppendCode(std::string_view code);
  // Appends the row `row` holds, its head written straight into the chunk.
  void Append(const TRpcRowCode& row);
  // Appends every row's code, in order.
  void AppendCodeTo(std::string& out) const;
  // Keeps a chunk a listener took, once done with it, for later rows.
  // Thread-safe.
  static void ReuseChunk(std::string&& chunk);
  // The same, freeing each chunk once it is copied; no rows are left.
  void MoveCodeTo(std::string& out);
  // Reads every row back with the code reader, as a dataset read from code
  // would hold it, and appends them to `rows` in order (nullptr for a null
  // row). On failure `rows` is as it was and the exception passes on.
  void Decode(std::vector<std::unique_ptr<TRpcArray>>& rows) const;
  // Drops every row and frees the chunks. A listener stays, told first.
  void Clear();

  // Replaces any listener before it with `listener`, which is told at once
  // of the chunks already sealed, then of the code as it is written.
  void SetListener(std::unique_ptr<TRpcCodedRowsListener> listener);
  [[nodiscard]] TRpcCodedRowsListener* Listener() const { return listener_.get(); }
  // Ends the current chunk, so that the listener has been told of all the
  // code held; a later row starts a new chunk.
  void Seal();

 private:
  // Tells the listener of the current chunk's code not yet told of.
  void TellRest(bool sealed);
  // Ends the current chunk; `by_owner`: Seal() was called.
  void SealChunk(bool by_owner);
  // Starts a chunk with room for `size` bytes at least.
  void StartChunk(std::size_t size);
  // Frees every chunk, handing the ordinary ones back for reuse.
  void ReleaseChunks();
  // Puts the code of the chunks the listener took back in them and drops
  // the listener, which then no longer has a whole stream to make.
  void TakeBack() const;

  struct TakenChunk {
    std::size_t index;  // in chunks_, left empty
    std::size_t bytes;
  };

  // Mutable: reading rows whose chunks a listener took brings them back.
  // A deque, so that a chunk's bytes never move while more are added.
  mutable std::deque<std::string> chunks_;  // each filled up to its reserved capacity at most
  mutable std::vector<TakenChunk> taken_;   // in order
  std::size_t sealed_ = 0;          // chunks_[0, sealed_) take no more rows
  std::size_t told_ = 0;            // bytes of the last chunk the listener was told of
  mutable std::size_t stretch_ = 0;  // the listener's StretchBytes
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  TRpcHugeString scratch_;  // one row's code on its way into a chunk
  // Declared last: destroyed first, while the chunks it may read still exist.
  mutable std::unique_ptr<TRpcCodedRowsListener> listener_;
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_CODED_ROWS_H_
