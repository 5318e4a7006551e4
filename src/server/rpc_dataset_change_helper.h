#ifndef VORN_SERVER_RPC_DATASET_CHANGE_HELPER_H_
#define VORN_SERVER_RPC_DATASET_CHANGE_HELPER_H_

#include <string>
#include <string_view>
#include <unordered_map>

#include "protocol/value/dataset.h"
#include "protocol/value/dataset_changes.h"

// Turns one entry of a client's change list into the INSERT, UPDATE or
// DELETE that applies it, values written as SQL literals. Every name and
// unquoted literal is checked before it is written, so a statement that comes
// back touches only the named table and columns; a name or value that fails
// the check throws RpcError and no text is returned. The routines keep no
// state: thread-safe as long as each call has its own change list.
namespace vorn {

// The column names the catalogue lists for one table, each with whether the
// column is BOOLEAN (which takes TRUE/FALSE, not 1/0). Names are stored
// without their trailing blanks (the catalogue pads them) and compared
// exactly, letter case included. Filled once per call, then only read; no
// locks.
class TTableColumns {
 public:
  void Add(std::u16string_view listed_name, bool is_boolean = false);
  [[nodiscard]] bool IsColumn(std::u16string_view field_name) const;
  [[nodiscard]] bool IsBooleanColumn(std::u16string_view field_name) const;
  [[nodiscard]] bool empty() const { return names_.empty(); }

 private:
  std::unordered_map<std::u16string, bool> names_;  // name -> BOOLEAN column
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
// field takes part. `Columns`, when given, says which fields are BOOLEAN
// columns (see FieldSQLValue); it picks no field.
[[nodiscard]] std::u16string RowCondition(const TRpcDataRow& Row, std::u16string_view KeyFields,
                                          const TTableColumns* Columns = nullptr);

// The value of field number `Field` of `Row` (not null) as an SQL literal,
// chosen by the field's declared type:
// - text types quoted, inner quotes doubled;
// - date types: a date-time value as the database reads it exactly,
//   'yyyy-mm-dd', 'yyyy-mm-dd hh:mm:ss.zzz' (a time of day present) or, for
//   ft_Time, 'hh:mm:ss.zzz'; any other value as its quoted text;
// - ft_Boolean: TRUE/FALSE where `Columns` lists the field as a BOOLEAN
//   column, else 1/0 (flags kept in numeric columns);
// - every other type as its text, which must be a plain number.
[[nodiscard]] std::u16string FieldSQLValue(const TRpcDataRow& Row, int Field,
                                           const TTableColumns* Columns = nullptr);

}  // namespace vorn

#endif  // VORN_SERVER_RPC_DATASET_CHANGE_HELPER_H_
