#ifndef VORN_SERVER_FN_LOGON2_H_
#define VORN_SERVER_FN_LOGON2_H_

#include "protocol/server/rpc_connection.h"
#include "protocol/value/rpc_info.h"
#include "server/remote_function_context.h"

namespace vorn {

// The "Logon2" remote function: checks a unit ("MA_DV2", trimmed), a user
// name ("UName", trimmed and upper-cased in ASCII) and a password ("UPass",
// trimmed, compared as plain text, letter case included) against dmdv and
// USERS. On success Result becomes a one-row dataset TEN1, TEN2, HO_TEN,
// USERADMIN, DEV, USERID and the log gets "++++ addr:port-unit-ten_dv2
// [n open]"; the password is never logged. The refusals ("Không có đơn vị: ",
// "Không có người sử dụng ", "Mật khẩu không đúng") are raised after the
// connection went back to the pool. Thread-safe: each call has its own query
// and connection.
void fnLogon2Execute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                     TRpcFunctionInfo& Param, TRpcValue& Result);

}  // namespace vorn

#endif  // VORN_SERVER_FN_LOGON2_H_
