#ifndef VORN_DB_PREPARED_STATEMENT_H_
#define VORN_DB_PREPARED_STATEMENT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/row_layout.h"

namespace Firebird {
class IStatement;
class IMessageMetadata;
}  // namespace Firebird

namespace vorn::db {

class FbStatus;

// One statement prepared on an attachment, with what Firebird told of it
// when it was prepared. Move-only; it is lent to one statement object at a
// time. Dropping it only releases the handles, which never needs the
// attachment any more; Free also frees the statement on the server. Owned
// by one object at a time; no locks.
class PreparedStatement {
 public:
  PreparedStatement() = default;
  ~PreparedStatement() { Release(); }
  PreparedStatement(PreparedStatement&& other) noexcept;
  PreparedStatement& operator=(PreparedStatement&& other) noexcept;
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  // What Firebird said of a statement when it was prepared.
  struct Description {
    unsigned type = 0;  // isc_info_sql_stmt_*
    unsigned in_count = 0;
    unsigned out_count = 0;
  };
  // Takes over `statement` and its metadata (one reference each).
  // `generation` is the attachment's (TDbConnection::generation), and
  // `schema_epoch` the process's schema epoch read before preparing.
  PreparedStatement(std::string sql, std::uint64_t generation, std::uint64_t schema_epoch,
                    Firebird::IStatement* statement, Firebird::IMessageMetadata* in_meta,
                    Firebird::IMessageMetadata* out_meta, Description description);

  [[nodiscard]] explicit operator bool() const { return statement_ != nullptr; }
  // The text as it was prepared (UTF-8, positional markers).
  [[nodiscard]] const std::string& sql() const { return sql_; }
  // The attachment generation (TDbConnection::generation) it was prepared on.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }
  // The schema epoch (TDbConnection::SchemaEpoch) it was prepared in.
  [[nodiscard]] std::uint64_t schema_epoch() const { return schema_epoch_; }
  [[nodiscard]] Firebird::IStatement* statement() const { return statement_; }
  [[nodiscard]] Firebird::IMessageMetadata* in_meta() const { return in_meta_; }
  [[nodiscard]] Firebird::IMessageMetadata* out_meta() const { return out_meta_; }
  [[nodiscard]] unsigned in_count() const { return description_.in_count; }
  [[nodiscard]] unsigned out_count() const { return description_.out_count; }
  // A select: its rows come through a cursor.
  [[nodiscard]] bool returns_cursor() const;
  // A statement that changes the schema (CREATE, ALTER, DROP ...).
  [[nodiscard]] bool changes_schema() const;
  // Its output columns laid out for reading rows: made by the first query
  // that reads them and kept with the statement, so that a kept statement is
  // not described afresh at every use. Null until then.
  struct OutputLayout {
    std::vector<ColumnLayout> columns;
    unsigned message_length = 0;
  };
  [[nodiscard]] const OutputLayout* output_layout() const { return output_layout_.get(); }
  void set_output_layout(OutputLayout layout) {
    output_layout_ = std::make_unique<const OutputLayout>(std::move(layout));
  }
  // A value its user stamped on it, which stays with it between lends: what
  // its first run found, say, for later runs to compare with. Empty on a
  // statement prepared afresh.
  [[nodiscard]] const std::optional<std::int64_t>& stamp() const { return stamp_; }
  void set_stamp(std::int64_t value) { stamp_ = value; }

  // Frees the statement on the server, then lets go of the handles. `st`
  // belongs to the attachment, which must still be the one it was prepared
  // on. Never throws; a failure only means the handles are released.
  void Free(FbStatus& st) noexcept;
  // Lets go of the handles; the server frees the statement with its
  // attachment.
  void Release() noexcept;

 private:
  std::string sql_;
  std::uint64_t generation_ = 0;
  std::uint64_t schema_epoch_ = 0;
  Firebird::IStatement* statement_ = nullptr;
  Firebird::IMessageMetadata* in_meta_ = nullptr;
  Firebird::IMessageMetadata* out_meta_ = nullptr;
  Description description_;
  std::unique_ptr<const OutputLayout> output_layout_;
  std::optional<std::int64_t> stamp_;
};

}  // namespace vorn::db

#endif  // VORN_DB_PREPARED_STATEMENT_H_
