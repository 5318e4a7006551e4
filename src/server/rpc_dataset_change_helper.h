#ifndef VORN_SERVER_RPC_DATASET_CHANGE_HELPER_H_
#define VORN_SERVER_RPC_DATASET_CHANGE_HELPER_H_

#include <string>
#include <string_view>
#include <unordered_set>

#include "protocol/value/dataset.h"
#include "protocol/value/dataset_changes.h"

// Turns one entry of a client's change list into the INSERT, UPDATE or
// DELETE that applies it, values written as SQL literals. Every name and
// unquoted literal is checked before it is written, so a statement that comes
// back touches only the named table and columns; a name or value that fails
// the check throws RpcError and no text is returned. The routines keep no
// state: thread-safe as long as each call has its own change list.
namespace vorn {

// The column names the catalogue lists for one table. Names are stored
// without their trailing blanks (the catalogue pads them) and compared
// exactly, letter case included. Filled once per call, then only read; no
// locks.
class TTableColumns {
 public:
  void Add(std::u16string_view listed_name);
  [[nodiscard]] bool IsColumn(std::u16string_view field_name) const;
  [[nodiscard]] bool empty() const { return names_.empty(); }

 private:
  std::unordered_set<std::u16string> names_;
};

// The statement for the entry `Changes` is positioned on, or empty text when
// the entry needs none (an insert with no column to write, an update that
// changes no column, rds_None). `TableName` is written with blanks around it
// removed and must then be a plain identifier. `KeyFields` picks the fields of
// the condition (see RowCondition).
[[nodiscard]] std::u16string ChangeToSQL(TRpcDataSetChanges& Changes, const TTableColumns& Columns,
                                         std::u16string_view TableName,
                                         std::u16string_view KeyFields);

// The condition that finds `Row`: its fields joined with " AND ", each as
// "name = literal" or "name IS NULL". With `KeyFields` empty every field
// takes part; otherwise a field takes part when its name followed by ","
// occurs in `KeyFields` + ",", letter case included. Empty text when no
// field takes part.
[[nodiscard]] std::u16string RowCondition(const TRpcDataRow& Row, std::u16string_view KeyFields);

// The value of field number `Field` of `Row` (not null) as an SQL literal,
// chosen by the field's declared type: text and date types quoted with
// inner quotes doubled, ft_Boolean as 1 or 0, every other type as its text,
// which must be a plain number.
[[nodiscard]] std::u16string FieldSQLValue(const TRpcDataRow& Row, int Field);

}  // namespace vorn

#endif  // VORN_SERVER_RPC_DATASET_CHANGE_HELPER_H_
