#include "server/fn_statement.h"

#include <optional>
#include <string>

#include "db/db_query.h"
#include "db/db_sql.h"
#include "db/db_stored_proc.h"
#include "server/bind_query_params.h"
#include "server/borrowed_connection.h"
#include "server/error_message.h"
#include "server/sql_identifier.h"

namespace vorn {
namespace {

// Whether `name` could be written unquoted; the access layer then looks it
// up in capitals, as Firebird stores unquoted names.
bool IsUnquotedName(std::u16string_view name) {
  if (name.empty()) return false;
  for (char16_t c : name) {
    const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                    (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
    if (!ok) return false;
  }
  return true;
}

// Refuses a procedure the catalogue does not list, under the name the
// access layer will execute. The parameter is widened so that a name longer
// than any procedure's is simply not found.
void RequireStoredProcedure(db::TDbConnection& connection, std::u16string_view name) {
  db::TDbQuery catalogue;
  catalogue.SetUniDirectional(true);
  catalogue.SetConnection(&connection);
  catalogue.SetSQL(
      u"select 1 from rdb$procedures "
      u"where rdb$procedure_name = cast(:name as varchar(8191)) and rdb$package_name is null");
  catalogue.Prepare();
  catalogue.ParamByName(u"name").SetAsString(IsUnquotedName(name) ? UpperAscii(name)
                                                                  : std::u16string(name));
  catalogue.Open();
  const bool known = !catalogue.Eof();
  catalogue.Close();
  if (!known) {
    throw RpcError(u"Không có thủ tục \"" + std::u16string(name) + u"\" trên máy chủ");
  }
}

}  // namespace

void rpcRunSQLExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                      TRpcFunctionInfo& Param, TRpcValue& Result) {
  if (!Param.CheckType(u"table", rpc_Text)) throw RpcError(u"Table parameter required");
  {
    TBorrowedConnection conn(Context);
    db::TDbSQL statement;
    statement.SetConnection(&conn.Connection());
    statement.SetSQL(Param.asText(u"table"));
    BindQueryParams(Param, u"qpara", statement);
    try {
      statement.Execute();
    } catch (const std::exception& e) {
      throw RpcError(ErrorMessage(e));
    }
    conn.Connection().Commit();
  }
  Result.SetAsBoolean(true);
}

void fnExecProcExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                       TRpcFunctionInfo& Param, TRpcValue& Result) {
  if (!Param.CheckType(u"procname", rpc_Text)) {
    throw RpcError(u"Stored Procedure parameter required");
  }
  const std::u16string procname = Param.asText(u"procname");
  std::u16string trace;
  std::optional<TBorrowedConnection> conn;
  db::TDbStoredProc proc;  // freed before the connection goes back
  try {
    conn.emplace(Context);
    db::TDbConnection& connection = conn->Connection();
    proc.SetConnection(&connection);
    if (!connection.InTransaction()) connection.StartTransaction();
    RequireStoredProcedure(connection, procname);
    proc.SetStoredProcName(procname);
    // Each value is read as its parameter's type here, so that one the
    // parameter can't take is reported with its item, before anything runs.
    BindQueryParams(Param, u"qpara", proc, &trace, TParamValues::kToParamType);
  } catch (const std::exception& e) {
    throw RpcError(u"Lỗi3: " + procname + trace + ErrorMessage(e));
  }
  try {
    proc.Execute();
    conn->Connection().Commit();
    Result.SetAsBoolean(true);
  } catch (const std::exception& e) {
    std::u16string message = ErrorMessage(e);
    try {
      conn->Connection().Rollback();
    } catch (...) {
      // The procedure's own failure is the one to report.
    }
    throw RpcError(u"Lỗi: " + message);
  }
}

}  // namespace vorn
