/*
 * Runs a statement for its effect and records how many rows it changed.
 */
#include "db/db_sql.h"

namespace vorn::db {

void TDbSQL::Execute() {
  rows_affected_ = 0;
  ExecutePrepared();
  rows_affected_ = static_cast<std::int64_t>(AffectedRecords());
}

}  // namespace vorn::db
