#ifndef VORN_DB_ROW_STORE_H_
#define VORN_DB_ROW_STORE_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "db/row_layout.h"

namespace vorn::db {

// The rows a cached query has fetched, each kept as a compact copy of its
// row message: a null bitmap, then the non-null values, with VARCHARs at
// their used length and CHARs without their padding. Rows live in large
// chunks, so storing one costs no allocation of its own. Owned by one query;
// no locks.
class RowStore {
 public:
  // `columns` must outlive the store and keep its contents while rows are held.
  explicit RowStore(const std::vector<ColumnLayout>* columns);

  void Append(const unsigned char* message);
  // Writes row `index` back into the full message layout.
  void Load(std::size_t index, unsigned char* message) const;
  [[nodiscard]] std::size_t size() const { return rows_.size(); }
  void Clear();
  // Bytes held by the chunks (for tests and measurements).
  [[nodiscard]] std::size_t capacity_bytes() const { return held_; }

 private:
  unsigned char* Allocate(std::size_t bytes);

  const std::vector<ColumnLayout>* columns_;
  std::vector<std::unique_ptr<unsigned char[]>> chunks_;
  std::size_t chunk_left_ = 0;
  unsigned char* chunk_next_ = nullptr;
  std::size_t held_ = 0;
  std::vector<const unsigned char*> rows_;
};

}  // namespace vorn::db

#endif  // VORN_DB_ROW_STORE_H_
