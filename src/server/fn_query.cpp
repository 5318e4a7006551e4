#include "server/fn_query.h"

#include <string>

#include "db/copy_dataset_to_rpc.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "db/db_transaction.h"
#include "protocol/server/ahead_deflate.h"
#include "server/bind_query_params.h"
#include "server/borrowed_connection.h"

namespace vorn {
namespace {

// Fills `target` from the open `query` and closes it, also when copying fails.
void CopyAndClose(db::TDbQuery& query, TRpcDataSet& target) {
  try {
    CopyDataSetToRpc(query, target, true, true);
  } catch (...) {
    query.Close();
    throw;
  }
  query.Close();
}

// Runs one of statements 2 to 4 forward-only into field `ds_name` of `result`.
void RunForwardOnly(db::TDbConnection& connection, TRpcFunctionInfo& Param,
                    const std::u16string& sql, std::u16string_view list_name,
                    std::u16string_view ds_name, TRpcRecord& result) {
  db::TDbQuery query;
  query.SetUniDirectional(true);
  query.SetConnection(&connection);
  query.SetSQL(sql);
  BindQueryParams(Param, list_name, query);
  query.Open();
  CopyAndClose(query, *result.NewDataSet(ds_name));
}

// Runs "table" on `connection` into a fresh dataset of `Result`.
void SelectInto(db::TDbConnection& connection, TRpcConnection& Sender, TRpcFunctionInfo& Param,
                TRpcValue& Result, bool read_only) {
  db::TDbQuery query;
  query.SetConnection(&connection);
  query.SetSQL(Param.asText(u"table"));
  BindQueryParams(Param, u"qpara", query);
  if (read_only) {
    query.Prepare();
    // A statement that yields no rows is a write: it runs where writes go.
    if (!query.ReturnsCursor()) connection.Rollback();
  }
  query.Open();
  TRpcDataSet& rows = *Result.NewDataSet();
  DeflateRowsAhead(Sender, rows);
  CopyAndClose(query, rows);
}

void RollbackQuietly(db::TDbConnection& connection) noexcept {
  try {
    connection.Rollback();
  } catch (...) {
  }
}

}  // namespace

void fnSelectExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                     TRpcFunctionInfo& Param, TRpcValue& Result) {
  if (!Param.CheckType(u"table", rpc_Text)) throw RpcError(u"Table parameter required");

  TBorrowedConnection conn(Context);
  db::TDbConnection& connection = conn.Connection();
  if (!connection.InTransaction()) {
    // Committing a read writes and syncs the transaction's end for nothing;
    // a read-only transaction ends without touching the database. Nothing
    // else is pending on the connection, so ending it on failure loses
    // nothing. A row source that writes (a selectable procedure) is refused
    // there and runs again in the ordinary transaction.
    connection.StartReadOnlyTransaction();
    try {
      SelectInto(connection, Sender, Param, Result, true);
      connection.Commit();
      return;
    } catch (const db::EDbError& e) {
      RollbackQuietly(connection);
      if (!e.IsReadOnlyRefusal()) throw;
    } catch (...) {
      RollbackQuietly(connection);
      throw;
    }
  }
  SelectInto(connection, Sender, Param, Result, false);
  connection.Commit();
}

void fnMulti_SelectExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                           TRpcFunctionInfo& Param, TRpcValue& Result) {
  if (!Param.CheckType(u"sql1", rpc_Text)) throw RpcError(u"sql1 parameter required");
  if (!Param.CheckType(u"sql2", rpc_Text)) throw RpcError(u"sql2 parameter required");

  TBorrowedConnection conn(Context);
  db::TDbTransaction transaction;
  transaction.AddConnection(&conn.Connection());
  transaction.StartTransaction();
  db::TDbQuery query1;  // freed before the transaction object, then the connection goes back
  try {
    query1.SetConnection(&conn.Connection());
    query1.SetSQL(Param.asText(u"sql1"));
    BindQueryParams(Param, u"qpara1", query1);
    TRpcRecord* result = Result.NewRecord();
    query1.Open();
    try {
      CopyDataSetToRpc(query1, *result->NewDataSet(u"ds1"), true, true);
      RunForwardOnly(conn.Connection(), Param, Param.asText(u"sql2"), u"qpara2", u"ds2", *result);
      if (!Param.isNull(u"sql3")) {
        RunForwardOnly(conn.Connection(), Param, Param.asText(u"sql3"), u"qpara3", u"ds3", *result);
      }
      if (!Param.isNull(u"sql4")) {
        RunForwardOnly(conn.Connection(), Param, Param.asText(u"sql4"), u"qpara4", u"ds4", *result);
      }
    } catch (...) {
      query1.Close();
      throw;
    }
    query1.Close();
  } catch (...) {
    // The call's own failure is what the client must see; the commit is
    // still attempted so that the transaction ends on this path too.
    try {
      transaction.Commit();
    } catch (...) {
    }
    throw;
  }
  transaction.Commit();
}

}  // namespace vorn
