/*
 * Holds one prepared Firebird statement with its input and output metadata, its SQL text, a
 * generation, a schema epoch, its description, an output layout and a stamp. A move hands the
 * interface pointers over and nulls them in the source, so the source no longer refers to them.
 * Free asks the server to drop the statement before dropping everything else, while Release only
 * lets go of the local references and clears the remaining state.
 */
#include "db/prepared_statement.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <utility>

#include "db/fb_status.h"

namespace vorn::db {

PreparedStatement::PreparedStatement(std::string sql, std::uint64_t generation,
                                     std::uint64_t schema_epoch, Firebird::IStatement* statement,
                                     Firebird::IMessageMetadata* in_meta,
                                     Firebird::IMessageMetadata* out_meta, Description description)
    : sql_(std::move(sql)),
      generation_(generation),
      schema_epoch_(schema_epoch),
      statement_(statement),
      in_meta_(in_meta),
      out_meta_(out_meta),
      description_(description) {}

// Each pointer is exchanged for nullptr, so releasing the moved-from object touches nothing.
PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : sql_(std::move(other.sql_)),
      generation_(other.generation_),
      schema_epoch_(other.schema_epoch_),
      statement_(std::exchange(other.statement_, nullptr)),
      in_meta_(std::exchange(other.in_meta_, nullptr)),
      out_meta_(std::exchange(other.out_meta_, nullptr)),
      description_(std::exchange(other.description_, Description{})),
      output_layout_(std::move(other.output_layout_)),
      stamp_(std::exchange(other.stamp_, std::nullopt)) {}

PreparedStatement& PreparedStatement::operator=(PreparedStatement&& other) noexcept {
  if (this != &other) {
    // The target's own interfaces are released before it takes over the other's.
    Release();
    sql_ = std::move(other.sql_);
    generation_ = other.generation_;
    schema_epoch_ = other.schema_epoch_;
    statement_ = std::exchange(other.statement_, nullptr);
    in_meta_ = std::exchange(other.in_meta_, nullptr);
    out_meta_ = std::exchange(other.out_meta_, nullptr);
    description_ = std::exchange(other.description_, Description{});
    output_layout_ = std::move(other.output_layout_);
    stamp_ = std::exchange(other.stamp_, std::nullopt);
  }
  return *this;
}

bool PreparedStatement::returns_cursor() const {
  // Both plain SELECT and SELECT FOR UPDATE produce a cursor.
  return description_.type == isc_info_sql_stmt_select ||
         description_.type == isc_info_sql_stmt_select_for_upd;
}

bool PreparedStatement::changes_schema() const {
  return description_.type == isc_info_sql_stmt_ddl;
}

void PreparedStatement::Free(FbStatus& st) noexcept {
  if (statement_ != nullptr) {
    statement_->free(st());
    // When free() succeeds it has already released the interface, so the pointer is cleared here.
    // When it fails, the pointer stays set and Release below releases it.
    if (!st.failed()) statement_ = nullptr;  // free() released it
  }
  Release();
}

void PreparedStatement::Release() noexcept {
  if (in_meta_ != nullptr) in_meta_->release();
  if (out_meta_ != nullptr) out_meta_->release();
  if (statement_ != nullptr) statement_->release();
  // Cleared pointers make a second Release, or a Free after Release, do nothing further.
  in_meta_ = out_meta_ = nullptr;
  statement_ = nullptr;
  description_ = Description{};
  output_layout_.reset();
  stamp_.reset();
}

}  // namespace vorn::db
