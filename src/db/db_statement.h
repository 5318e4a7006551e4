#ifndef VORN_DB_DB_STATEMENT_H_
#define VORN_DB_DB_STATEMENT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/column_types.h"
#include "db/db_connection.h"
#include "db/db_param.h"
#include "db/prepared_statement.h"
#include "db/sql_params.h"

namespace Firebird {
class IStatement;
class IMessageMetadata;
class IResultSet;
class ITransaction;
}  // namespace Firebird

namespace vorn::db {

class EDbError;
class FbStatus;

// What the query, statement and stored-procedure objects share: the SQL text
// with its named parameters, preparing on a connection, and running in the
// connection's default transaction. Owned by one call; no locks; used on the
// thread that uses its connection.
class TDbStatement {
 public:
  TDbStatement();
  virtual ~TDbStatement();
  TDbStatement(const TDbStatement&) = delete;
  TDbStatement& operator=(const TDbStatement&) = delete;

  // `connection` must outlive its use by this object; nullptr detaches.
  void SetConnection(TDbConnection* connection);
  [[nodiscard]] TDbConnection* Connection() const { return connection_; }

  // Makes the parameters known; throws EDbError with Firebird's text when
  // the database rejects the statement.
  void Prepare();
  [[nodiscard]] bool Prepared() const { return static_cast<bool>(prepared_); }
  // Whether the prepared statement yields rows (a select, a selectable
  // procedure). Needs Prepared().
  [[nodiscard]] bool ReturnsCursor() const { return prepared_.returns_cursor(); }
  // Frees the prepared statement (or gives it back to the connection's
  // cache); parameters keep their values.
  void Unprepare() noexcept;

  // With true, the statement is taken from its connection's cache of
  // prepared statements when one of the same text is kept there, and given
  // back to it when this object lets go of it, so that a text run call
  // after call is prepared once per connection. Meant for statements that
  // run very often on objects that clients' DDL leaves alone: a kept
  // statement holds metadata locks on what it names. A statement that met
  // an error is freed, not kept. Off by default; changing it unprepares.
  void SetReusePrepared(bool value);
  [[nodiscard]] bool ReusePrepared() const { return reuse_prepared_; }
  // A value stamped on the prepared statement, which stays with it while
  // its connection keeps it: lets the user of a kept statement tell whether
  // what it was prepared against has changed since. Empty on a statement
  // prepared afresh, and when none is prepared.
  [[nodiscard]] std::optional<std::int64_t> PreparedStamp() const { return prepared_.stamp(); }
  // Needs Prepared().
  void SetPreparedStamp(std::int64_t value);
  // Frees the prepared statement instead of keeping it for reuse: the next
  // run prepares afresh.
  void DiscardPrepared() noexcept;

  // The parameter of that name (ASCII letter case ignored), or nullptr.
  [[nodiscard]] TDbParam* FindParam(std::u16string_view name);
  // Throws EDbError when there is no parameter of that name.
  [[nodiscard]] TDbParam& ParamByName(std::u16string_view name);
  // What the statement expects at the first marker of `param`, one of its
  // own parameters, described as a column of that type would be; lets a
  // caller convert a value before it is sent. Prepares when needed; throws
  // EDbError when that fails.
  [[nodiscard]] ColumnInfo ParamInfo(const TDbParam& param);
  [[nodiscard]] int ParamCount() const { return static_cast<int>(params_.size()); }
  [[nodiscard]] TDbParam& Params(int index) { return *params_[static_cast<std::size_t>(index)]; }

 protected:
  // Sets the text; the parameters are taken from it at once.
  void SetStatementText(std::u16string_view sql);
  // Sets a text whose markers the caller has named already.
  void SetParsedText(std::u16string_view sql, ParsedSql parsed);
  [[nodiscard]] const std::u16string& StatementText() const { return sql_; }

  // Prepares when needed, again when the connection was reopened.
  void EnsurePrepared();
  // Runs a statement that returns no cursor; output values, if any, are
  // discarded unless `out_buffer` is given (it must hold OutputMetadata()).
  void ExecutePrepared(unsigned char* out_buffer = nullptr);
  // Runs a statement with outputs without a cursor, a select included, and
  // writes its one row to `out_buffer` (it must hold OutputMetadata()): one
  // round trip to a server. False when a select yields no row; Firebird's
  // error for a second row is thrown as it stands.
  [[nodiscard]] bool ExecuteSingletonPrepared(unsigned char* out_buffer);
  // Opens a cursor on a statement that returns rows.
  [[nodiscard]] Firebird::IResultSet* OpenPrepared();
  [[nodiscard]] Firebird::IMessageMetadata* OutputMetadata() const { return prepared_.out_meta(); }
  [[nodiscard]] unsigned OutputCount() const { return prepared_.out_count(); }
  // The output layout kept with the prepared statement, or nullptr when no
  // query has made one for it yet.
  [[nodiscard]] const PreparedStatement::OutputLayout* PreparedOutputLayout() const {
    return prepared_.output_layout();
  }
  void KeepOutputLayout(PreparedStatement::OutputLayout layout) {
    prepared_.set_output_layout(std::move(layout));
  }
  [[nodiscard]] std::uint64_t AffectedRecords();
  [[nodiscard]] FbStatus& status();
  // Throws the last error of `status()` after noting it on the connection.
  // The prepared statement is not kept for reuse after an error.
  [[noreturn]] void Fail();
  [[noreturn]] void Fail(const EDbError& error);
  // For failures met outside Fail: the prepared statement is freed rather
  // than kept for reuse.
  void DontKeepPrepared() noexcept { keep_prepared_ = false; }
  [[nodiscard]] TDbConnection& RequireConnection() const;
  // Whether the prepared handles belong to the live attachment of
  // `connection` (false when that connection object is gone).
  [[nodiscard]] bool PreparedOn(const TDbConnection* connection) const;

  // Called when the prepared statement goes, so that derived objects drop
  // what they built from it.
  virtual void OnUnprepare() noexcept {}
  // The text to prepare; derived objects may build it on demand.
  virtual void BeforePrepare() {}

 private:
  // Lets go of the prepared statement: back to the connection when its
  // attachment still lives (kept there or freed), else only released.
  void DropHandles() noexcept;
  void BuildInputMessage();
  [[nodiscard]] Firebird::ITransaction* Transaction();
  [[nodiscard]] unsigned char* InputBuffer();

  TDbConnection* connection_ = nullptr;
  std::u16string sql_;
  ParsedSql parsed_;
  std::vector<std::unique_ptr<TDbParam>> params_;
  std::vector<TDbParam*> marker_params_;  // one per marker, nullptr for a bare `?`

  std::unique_ptr<FbStatus> status_;
  PreparedStatement prepared_;
  bool reuse_prepared_ = false;
  bool keep_prepared_ = false;  // no error met since it was prepared
  // The attachment the statement was prepared on; the connection object
  // itself may be gone by the time this object lets go of its handles.
  std::shared_ptr<const TDbConnection::Life> prepared_life_;
  std::uint64_t prepared_generation_ = 0;

  // The input message of the next execution.
  Firebird::IMessageMetadata* send_meta_ = nullptr;
  std::vector<unsigned char> send_buffer_;
  std::vector<unsigned char> discard_buffer_;
};

}  // namespace vorn::db

#endif  // VORN_DB_DB_STATEMENT_H_
