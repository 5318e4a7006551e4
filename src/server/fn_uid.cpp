#include "server/fn_uid.h"

#include <cstdint>
#include <string>

#include "db/db_query.h"
#include "db/db_sql.h"
#include "server/borrowed_connection.h"
#include "server/error_message.h"
#include "server/rpc_dataset_change_helper.h"
#include "server/sql_identifier.h"

namespace vorn {
namespace {

std::u16string_view FailurePrefix(TRpcDataSetAction action) {
  switch (action) {
    case rds_Insert:
      return u"Không thể thêm được: ";
    case rds_Update:
      return u"Không thể ghi được: ";
    case rds_Delete:
      return u"Không thể xóa được: ";
    default:
      return u"";
  }
}

// rdb$fields.rdb$field_type of a BOOLEAN column.
constexpr std::int64_t kBooleanFieldType = 23;

// Reads the table's column names, and which of them are BOOLEAN, once per
// call.
TTableColumns ReadColumns(db::TDbQuery& catalogue) {
  TTableColumns columns;
  catalogue.Open();
  for (; !catalogue.Eof(); catalogue.Next()) {
    const db::TDbField& type = catalogue.Fields(1);
    columns.Add(catalogue.Fields(0).AsString(),
                !type.IsNull() && type.AsLargeInt() == kBooleanFieldType);
  }
  catalogue.Close();
  return columns;
}

}  // namespace

void fnUIDExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                  TRpcFunctionInfo& Param, TRpcValue& Result) {
  if (!Param.CheckType(u"table", rpc_Text)) throw RpcError(u"TableName parameter is required");
  if (Param.isNull(u"change_data")) throw RpcError(u"change_data parameter is required");
  const std::u16string table = Param.asText(u"table");
  const std::u16string key_fields = Param.asText(u"KeyFields");
  if (!IsPlainIdentifier(TrimBlanks(table))) {
    throw RpcError(u"Tên bảng không hợp lệ: \"" + table + u"\"");
  }
  TRpcDataSetChanges changes(Param.asObject(u"change_data"));

  {
    TBorrowedConnection conn(Context);
    db::TDbConnection& connection = conn.Connection();
    db::TDbSQL statement;
    statement.SetConnection(&connection);
    db::TDbQuery catalogue;
    catalogue.SetUniDirectional(true);
    catalogue.SetConnection(&connection);
    catalogue.SetSQL(
        u"select rf.rdb$field_name AS fld_name, f.rdb$field_type AS fld_type "
        u"from rdb$relation_fields rf "
        u"left join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        u"where rf.rdb$relation_name=:PTABLE_NAME order by rf.rdb$field_name");
    catalogue.Prepare();
    // The statements name the table unquoted, so the database reads it in
    // capitals, and so must the catalogue search: looked up as given, a name
    // in small letters would find no column, and its inserts and updates
    // would be skipped while the call answers true.
    catalogue.ParamByName(u"PTABLE_NAME").SetAsString(UpperAscii(TrimBlanks(table)));

    bool columns_read = false;
    TTableColumns columns;
    for (changes.First(); !changes.Eof(); changes.Next()) {
      if (!columns_read) {
        columns = ReadColumns(catalogue);
        columns_read = true;
      }
      const TRpcDataSetAction action = changes.Action();
      if (columns.empty() && (action == rds_Insert || action == rds_Update)) {
        // No statement could name a column: reported, not skipped as done.
        throw RpcError(std::u16string(FailurePrefix(action)) + u"\"" + table +
                       u"\" trên Server. Không có bảng này trong cơ sở dữ liệu.");
      }
      const std::u16string sql = ChangeToSQL(changes, columns, table, key_fields);
      if (sql.empty()) continue;
      statement.SetSQL(sql);
      if (!connection.InTransaction()) connection.StartTransaction();
      try {
        statement.Execute();
        connection.CommitRetaining();
      } catch (const std::exception& e) {
        const std::u16string message = ErrorMessage(e);
        try {
          connection.Rollback();
        } catch (...) {
          // The statement's own failure is the one to report.
        }
        throw RpcError(std::u16string(FailurePrefix(action)) + u"\"" + table +
                       u"\" trên Server. " + message);
      }
      if (statement.RowsAffected() < 1) {
        throw RpcError(action == rds_Insert ? u"Không ghi được dữ liệu trên máy chủ."
                                            : u"Không thấy dữ liệu trên máy chủ.");
      }
    }
  }
  Result.SetAsBoolean(true);
}

}  // namespace vorn
