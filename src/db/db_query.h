#ifndef VORN_DB_DB_QUERY_H_
#define VORN_DB_DB_QUERY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_dataset.h"
#include "db/db_statement.h"
#include "db/row_layout.h"
#include "db/row_store.h"

namespace Firebird {
class IResultSet;
}

namespace vorn::db {

class FbField;

// A statement that returns rows, read through the dataset interface. A
// cached query (the default) keeps the rows it has fetched, so First and
// Locate can go back; a uni-directional one keeps only the current row.
// Rows are fetched as the query moves on. Owned by one call; no locks.
class TDbQuery : public TDbStatement, public TDbDataSet {
 public:
  TDbQuery();
  ~TDbQuery() override;

  // Closes the query and forgets the prepared statement.
  void SetSQL(std::u16string_view sql);
  [[nodiscard]] const std::u16string& SQL() const { return StatementText(); }

  // Set while closed.
  void SetUniDirectional(bool value);
  [[nodiscard]] bool UniDirectional() const { return uni_directional_; }

  // Runs the statement and moves to its first row. Statements that return
  // one row without a cursor (EXECUTE PROCEDURE with outputs, RETURNING)
  // give that row. Throws EDbError for a statement that returns no rows.
  void Open();
  // Opens a statement that returns rows, runs any other.
  void Execute();
  // For a statement the caller knows yields at most one row (a select from
  // RDB$DATABASE, EXECUTE PROCEDURE with outputs): runs it without a cursor,
  // in one round trip to a server (the embedded engine reads a select's row
  // through a cursor, its cheaper way), and makes its row the current one, read
  // through Fields(i) as after Open. A select that yields no row leaves the
  // query open at its end. Firebird's error for more than one row passes on
  // as it stands. Throws EDbError for a statement without outputs.
  void ExecuteSingleton();
  // Ends the cursor and drops the fetched rows; the statement stays prepared.
  void Close() noexcept;
  [[nodiscard]] bool Active() const { return active_; }

  // TDbDataSet. Field readers read the current row: a query without rows
  // reads every field as null.
  [[nodiscard]] int FieldCount() const override { return static_cast<int>(fields_.size()); }
  [[nodiscard]] TDbField& Fields(int index) override;
  [[nodiscard]] TDbField* FindField(std::u16string_view name) override;
  // On a uni-directional query only while still on the first row.
  void First() override;
  void Next() override;
  [[nodiscard]] bool Eof() const override { return eof_; }
  // A cached query stops keeping rows until it is closed; going back then
  // fails as on a uni-directional query.
  void ReadRestOnce() override;

  // Moves to the first row whose field equals `value` exactly (text
  // compared with letter case); stays put and answers false when no row
  // does. Cached queries only.
  [[nodiscard]] bool Locate(std::u16string_view field_name, const Variant& value);

  // For the fields: the current row message, or nullptr when there is none.
  [[nodiscard]] const unsigned char* CurrentRow() const { return row_; }
  // Bytes of one row message.
  [[nodiscard]] unsigned MessageLength() const { return message_length_; }
  // Whether the rest of the rows is read once, forward only (uni-directional,
  // or after ReadRestOnce).
  [[nodiscard]] bool ReadsOnce() const { return uni_directional_ || read_once_; }
  // On a query that ReadsOnce: fetches the next row's message straight into
  // `message` (MessageLength() bytes) instead of making it the current row,
  // so that a reader can keep several rows at once. False at the end; the
  // query is then at its end with no current row.
  [[nodiscard]] bool FetchInto(unsigned char* message);

 protected:
  void OnUnprepare() noexcept override;

 private:
  // Fields over the prepared statement's output layout, described once per
  // prepared statement.
  void BuildFields();
  [[nodiscard]] PreparedStatement::OutputLayout DescribeOutput();
  // The next row's message into `message`; false at the end of the cursor,
  // which is then closed.
  [[nodiscard]] bool FetchRow(unsigned char* message);
  void EndCursor();                 // closes the cursor, if open, and marks it done
  [[nodiscard]] bool FetchNext();  // into next_, swapped into cur_ on success
  void ReadTheOneRow();             // ExecuteSingleton on the embedded engine
  void RequireActive() const;
  [[nodiscard]] bool MoveTo(std::size_t index);  // cached queries

  bool uni_directional_ = false;
  bool read_once_ = false;  // ReadRestOnce until Close
  bool active_ = false;
  bool eof_ = true;
  std::vector<ColumnLayout> columns_;
  std::vector<std::unique_ptr<FbField>> fields_;
  unsigned message_length_ = 0;
  std::vector<unsigned char> cur_;
  std::vector<unsigned char> next_;
  const unsigned char* row_ = nullptr;
  Firebird::IResultSet* cursor_ = nullptr;
  bool cursor_done_ = true;
  RowStore store_;
  std::size_t index_ = 0;      // cached: index of the current row
  std::uint64_t advanced_ = 0;  // uni-directional: rows moved past the first
};

}  // namespace vorn::db

#endif  // VORN_DB_DB_QUERY_H_
