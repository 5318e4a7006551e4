#ifndef VORN_SERVER_FN_UID_H_
#define VORN_SERVER_FN_UID_H_

#include "protocol/server/rpc_connection.h"
#include "protocol/value/rpc_info.h"
#include "server/remote_function_context.h"

namespace vorn {

// The "UID" remote function: applies a client's change list ("change_data")
// to the table "table", entry by entry, each as one generated statement
// (ChangeToSQL) committed at once with a retaining commit. "KeyFields"
// (comma-separated) picks the fields that find a row; empty means every
// field of the old row. The first failing entry stops the call: a statement
// the database rejects is rolled back and reported with the action's
// message; one that changes no row is reported without a rollback; the
// entries before it stay committed. A table name, field name or unquoted
// value that could change the statement is refused before anything runs
// for it. The table's columns are looked up as the database reads the
// unquoted name, in capitals; inserts and updates of a table it doesn't list
// fail. The same catalogue read says which columns are BOOLEAN, so that
// their booleans are written TRUE/FALSE. Answers true. Thread-safe: each call has its own reader,
// statements and connection.
void fnUIDExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                  TRpcFunctionInfo& Param, TRpcValue& Result);

}  // namespace vorn

#endif  // VORN_SERVER_FN_UID_H_
