#ifndef VORN_DB_DB_SQL_H_
#define VORN_DB_DB_SQL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "db/db_statement.h"

namespace vorn::db {

// A statement run for its effect (INSERT, UPDATE, DELETE, DDL, EXECUTE
// PROCEDURE ...); rows or output values it may return are discarded.
// Owned by one call; no locks.
class TDbSQL : public TDbStatement {
 public:
  void SetSQL(std::u16string_view sql) { SetStatementText(sql); }
  [[nodiscard]] const std::u16string& SQL() const { return StatementText(); }

  // Prepares when needed and runs the statement in the connection's default
  // transaction. Throws EDbError with Firebird's text.
  void Execute();
  // Rows inserted, updated or deleted by the last Execute.
  [[nodiscard]] std::int64_t RowsAffected() const { return rows_affected_; }

 private:
  std::int64_t rows_affected_ = 0;
};

}  // namespace vorn::db

#endif  // VORN_DB_DB_SQL_H_
