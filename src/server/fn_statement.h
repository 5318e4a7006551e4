#ifndef VORN_SERVER_FN_STATEMENT_H_
#define VORN_SERVER_FN_STATEMENT_H_

#include "protocol/server/rpc_connection.h"
#include "protocol/value/rpc_info.h"
#include "server/remote_function_context.h"

// The statement and procedure functions: "runsql" runs a statement the
// client sends whole, "ExecProc" a stored procedure it names. Both answer
// true once their work is committed. Each call borrows its own connection
// and statement; thread-safe.
namespace vorn {

// "runsql": runs "table" with the parameter list "qpara" in the
// connection's default transaction and commits it. A failing statement is
// reported with the database's message and not rolled back.
void rpcRunSQLExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                      TRpcFunctionInfo& Param, TRpcValue& Result);

// "ExecProc": runs the stored procedure "procname" with its input
// parameters from "qpara". The name must be a procedure the catalogue lists
// (looked up with a bound parameter), so no unknown name reaches SQL text.
// Failures before the procedure runs (no free connection, unknown procedure,
// a parameter item whose value its parameter can't take, read as that
// parameter's type when it is bound) raise "Lỗi3: " + name + trace +
// message without a rollback; a failing run or commit is rolled back and
// raised as "Lỗi: " + message.
void fnExecProcExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                       TRpcFunctionInfo& Param, TRpcValue& Result);

}  // namespace vorn

#endif  // VORN_SERVER_FN_STATEMENT_H_
