#ifndef VORN_SERVER_FN_LOGON_H_
#define VORN_SERVER_FN_LOGON_H_

#include <string>
#include <vector>

#include "protocol/server/function_group.h"
#include "protocol/server/rpc_connection.h"
#include "protocol/value/rpc_info.h"

namespace vorn {

// The "Logon" remote function: marks the caller's session as logged on
// ("Action" ON and "Who" in `ValidUsers`: result 1, session "Who" = the
// name) or off (any other action: result 1; ON with an unknown name:
// result 0; session "Who" = "" in both). Names and actions are trimmed and
// upper-cased in ASCII. Fails when the request has no session. Thread-safe:
// writes only the caller's own session; `ValidUsers` is only read.
void fnLogonExecute(const std::vector<std::u16string>& ValidUsers, TRpcConnection& Sender,
                    TRpcFunctionInfo& Param, TRpcValue& Result);

// Adds the function "Logon" to `group`, reading `valid_users`, which must
// outlive the group's use.
TRpcFunction& AddLogonFunction(TRpcFunctionGroup& group,
                               const std::vector<std::u16string>& valid_users);

}  // namespace vorn

#endif  // VORN_SERVER_FN_LOGON_H_
