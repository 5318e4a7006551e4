/*
 * Keeps prepared statements in one vector, ordered from the most recently used. Take moves a match
 * out, so only one caller holds it at a time. Put inserts at the front and pushes out the back
 * entry when the cache overflows; the caller frees whatever Put or TakeAll returns.
 */
#include "db/statement_cache.h"

#include <algorithm>
#include <utility>

namespace vorn::db {

StatementCache::StatementCache(std::size_t capacity) : capacity_(capacity) {
  // Put inserts before it trims, so the vector briefly holds capacity_ + 1 entries.
  entries_.reserve(capacity_ + 1);
}

PreparedStatement StatementCache::Take(std::string_view sql) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->sql() == sql) {
      PreparedStatement found = std::move(*it);
      entries_.erase(it);
      return found;
    }
  }
  return {};
}

PreparedStatement StatementCache::Put(PreparedStatement statement) {
  // An empty statement, or any statement when capacity_ is 0, goes straight back to the caller.
  if (!statement || capacity_ == 0) return statement;
  for (const PreparedStatement& kept : entries_) {
    if (kept.sql() == statement.sql()) return statement;
  }
  entries_.insert(entries_.begin(), std::move(statement));
  // With capacity 16, the seventeenth insert leaves 17 entries, so the back one is handed out.
  if (entries_.size() <= capacity_) return {};
  PreparedStatement oldest = std::move(entries_.back());
  entries_.pop_back();
  return oldest;
}

std::vector<PreparedStatement> StatementCache::TakeAll() {
  std::vector<PreparedStatement> all = std::move(entries_);
  entries_.clear();
  entries_.reserve(capacity_ + 1);
  return all;
}

}  // namespace vorn::db
