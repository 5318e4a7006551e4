#ifndef VORN_SERVER_REMOTE_FUNCTIONS_H_
#define VORN_SERVER_REMOTE_FUNCTIONS_H_

#include "protocol/server/function_group.h"
#include "server/remote_function_context.h"

namespace vorn {

// Adds the nine remote functions to `group`, in this order: "Logon",
// "select", "UID", "getid", "Logon2", "GETMAXTS", "ExecProc",
// "multi_select", "runsql". Each handler borrows its connections through
// `Context` and reads "Logon"'s user names from it; `Context` must outlive
// the group's use (stop the listener first). Call once, before serving.
void RegisterRemoteFunctions(TRpcFunctionGroup& Group, TRemoteFunctionContext& Context);

}  // namespace vorn

#endif  // VORN_SERVER_REMOTE_FUNCTIONS_H_
