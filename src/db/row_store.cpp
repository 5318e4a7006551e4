/*
 * Packs fetched row messages into compact records held in large chunks, and unpacks them back into
 * the full message layout. Append first measures a row's record from each column's null flag and
 * type, takes that many bytes from the current chunk through Allocate, then writes a null bitmap
 * followed by the non-null values in column order. Load walks the same column order to rebuild the
 * message, so both depend on the column list given at construction staying unchanged while rows
 * are held. Clear drops every row and chunk at once.
 */
#include "db/row_store.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <cstring>

namespace vorn::db {
namespace {

// Each new chunk is at least this big; a record larger than this gets a chunk of its own exact
// size.
constexpr std::size_t kChunkBytes = 256 * 1024;

inline std::int16_t NullFlag(const unsigned char* msg, const ColumnLayout& c) {
  std::int16_t flag;
  std::memcpy(&flag, msg + c.null_offset, sizeof flag);
  return flag;
}

inline std::uint16_t VarLength(const unsigned char* p) {
  std::uint16_t n;
  std::memcpy(&n, p, sizeof n);
  return n;
}

// Bytes of a CHAR value without its trailing blanks; the blank is the pad
// of every character set but OCTETS, which keeps its value whole.
inline std::size_t FixedUsed(const unsigned char* p, const ColumnLayout& c) {
  std::size_t n = c.meta.length;
  if (c.meta.charset == kCharsetOctets) return n;
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

}  // namespace

RowStore::RowStore(const std::vector<ColumnLayout>* columns) : columns_(columns) {}

// Bump allocation: when the current chunk lacks room, its remainder is abandoned and a new chunk
// started; e.g. with 100 bytes left and 300 needed, a 256 KiB chunk is made and the first 300
// bytes of it returned.
unsigned char* RowStore::Allocate(std::size_t bytes) {
  if (bytes > chunk_left_) {
    std::size_t size = std::max(kChunkBytes, bytes);
    chunks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size));  // pages untouched until used
    held_ += size;
    chunk_next_ = chunks_.back().get();
    chunk_left_ = size;
  }
  unsigned char* p = chunk_next_;
  chunk_next_ += bytes;
  chunk_left_ -= bytes;
  return p;
}

void RowStore::Append(const unsigned char* msg) {
  const auto& cols = *columns_;
  // One bit per column, rounded up to whole bytes: 9 columns need 2 bytes.
  const std::size_t bitmap = (cols.size() + 7) / 8;
  std::size_t size = bitmap;
  for (const ColumnLayout& c : cols) {
    if (NullFlag(msg, c) != 0) continue;
    const unsigned char* p = msg + c.offset;
    switch (c.meta.sql_type) {
      // A VARCHAR keeps its own 2-byte length prefix and only its used bytes.
      case SQL_VARYING: size += 2 + VarLength(p); break;
      // A CHAR gets a 2-byte length written ahead of its unpadded bytes, since its message slot
      // carries none.
      case SQL_TEXT: size += 2 + FixedUsed(p, c); break;
      default: size += c.meta.length; break;
    }
  }
  unsigned char* out = Allocate(size);
  std::memset(out, 0, bitmap);
  unsigned char* w = out + bitmap;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const ColumnLayout& c = cols[i];
    if (NullFlag(msg, c) != 0) {
      // Bit i%8 of byte i/8 marks column i null; e.g. column 10 sets bit 2 of byte 1. A null
      // column takes no bytes after the bitmap.
      out[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
      continue;
    }
    const unsigned char* p = msg + c.offset;
    switch (c.meta.sql_type) {
      case SQL_VARYING: {
        std::size_t n = 2 + VarLength(p);
        std::memcpy(w, p, n);
        w += n;
        break;
      }
      case SQL_TEXT: {
        auto n = static_cast<std::uint16_t>(FixedUsed(p, c));
        std::memcpy(w, &n, 2);
        std::memcpy(w + 2, p, n);
        w += 2 + n;
        break;
      }
      default:
        std::memcpy(w, p, c.meta.length);
        w += c.meta.length;
        break;
    }
  }
  // Only the record's start is kept; its length follows from the bitmap and the columns when it is
  // read back.
  rows_.push_back(out);
}

void RowStore::Load(std::size_t index, unsigned char* msg) const {
  const auto& cols = *columns_;
  const unsigned char* row = rows_[index];
  const std::size_t bitmap = (cols.size() + 7) / 8;
  const unsigned char* r = row + bitmap;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const ColumnLayout& c = cols[i];
    const bool is_null = (row[i / 8] >> (i % 8)) & 1;
    // Every column's null flag is written, -1 for null, so a message reused from an earlier row
    // carries no stale flags; the value bytes of a null column are left as they were.
    const std::int16_t flag = is_null ? -1 : 0;
    std::memcpy(msg + c.null_offset, &flag, sizeof flag);
    if (is_null) continue;
    unsigned char* p = msg + c.offset;
    switch (c.meta.sql_type) {
      case SQL_VARYING: {
        std::size_t n = 2 + VarLength(r);
        std::memcpy(p, r, n);
        r += n;
        break;
      }
      case SQL_TEXT: {
        std::uint16_t n = VarLength(r);
        std::memcpy(p, r + 2, n);
        // Restores the blanks stripped by Append up to the declared length; e.g. length 10 with 3
        // stored bytes gets 7 blanks. For OCTETS the stored length equals the declared one, so
        // nothing is added.
        std::memset(p + n, ' ', c.meta.length - n);
        r += 2 + n;
        break;
      }
      default:
        std::memcpy(p, r, c.meta.length);
        r += c.meta.length;
        break;
    }
  }
}

// Frees every chunk, so pointers to earlier records become invalid; shrink_to_fit also releases
// the row index itself.
void RowStore::Clear() {
  rows_.clear();
  rows_.shrink_to_fit();
  chunks_.clear();
  chunk_left_ = 0;
  chunk_next_ = nullptr;
  held_ = 0;
}

}  // namespace vorn::db
