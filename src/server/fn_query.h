#ifndef VORN_SERVER_FN_QUERY_H_
#define VORN_SERVER_FN_QUERY_H_

#include "protocol/server/rpc_connection.h"
#include "protocol/value/rpc_info.h"
#include "server/remote_function_context.h"

// The query functions. Clients send complete SQL; the server runs it as sent
// and binds only the parameter values given beside it (BindQueryParams).
// Each call borrows its own connection and creates its own statements;
// thread-safe.
namespace vorn {

// "select": runs "table" (a whole statement) with the parameter list
// "qpara"; Result becomes a dataset of all its rows. Commits the
// connection's default transaction after the rows were read.
void fnSelectExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                     TRpcFunctionInfo& Param, TRpcValue& Result);

// "multi_select": runs "sql1", "sql2" and, when present, "sql3" and "sql4"
// (each with "qparaN") on one connection; Result becomes a record "ds1",
// "ds2"[, "ds3"][, "ds4"] of datasets. A separate transaction object is
// started and committed on every path, as clients of this function expect.
void fnMulti_SelectExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                           TRpcFunctionInfo& Param, TRpcValue& Result);

}  // namespace vorn

#endif  // VORN_SERVER_FN_QUERY_H_
