#ifndef VORN_DB_STATEMENT_CACHE_H_
#define VORN_DB_STATEMENT_CACHE_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "db/prepared_statement.h"

namespace vorn::db {

// Prepared statements of one attachment kept for reuse, found by their exact
// text, at most `capacity` of them; the least recently used goes first. A
// statement taken out is lent to its taker alone until it is put back.
// Owned by its connection; no locks.
class StatementCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 16;

  explicit StatementCache(std::size_t capacity = kDefaultCapacity);

  // The statement kept for `sql`, moved out of the cache; an empty one when
  // none is kept.
  [[nodiscard]] PreparedStatement Take(std::string_view sql);
  // Keeps `statement` as the most recently used. Returns what no longer has
  // a place, for the caller to free: the least recently used when the cache
  // was full, or `statement` itself when a statement of the same text is
  // kept already. Empty when nothing has to go.
  [[nodiscard]] PreparedStatement Put(PreparedStatement statement);
  // Empties the cache, handing every statement over for freeing.
  [[nodiscard]] std::vector<PreparedStatement> TakeAll();

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_;
  std::vector<PreparedStatement> entries_;  // the most recently used first
};

}  // namespace vorn::db

#endif  // VORN_DB_STATEMENT_CACHE_H_
