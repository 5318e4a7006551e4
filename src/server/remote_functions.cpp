/*
 * Registers the remote functions: Add wraps each free handler in a lambda holding the context by
 * reference and the function pointer by value, adapting the three-argument call the group makes to
 * the handler's four arguments. Logon is registered separately and receives only the user names,
 * not the context.
 */
#include "server/remote_functions.h"

#include "server/fn_keys.h"
#include "server/fn_logon.h"
#include "server/fn_logon2.h"
#include "server/fn_query.h"
#include "server/fn_statement.h"
#include "server/fn_uid.h"

namespace vorn {
namespace {

using Handler = void (*)(TRemoteFunctionContext&, TRpcConnection&, TRpcFunctionInfo&, TRpcValue&);

void Add(TRpcFunctionGroup& group, TRemoteFunctionContext& context, std::u16string name,
         Handler handler) {
  // Only the reference to the context is stored, so each call sees the context's current pool.
  group.AddFunction(std::move(name),
                    [&context, handler](TRpcConnection& Sender, TRpcFunctionInfo& Param,
                                        TRpcValue& Result) { handler(context, Sender, Param, Result); });
}

}  // namespace

void RegisterRemoteFunctions(TRpcFunctionGroup& Group, TRemoteFunctionContext& Context) {
  AddLogonFunction(Group, Context.ValidUsers());
  Add(Group, Context, u"select", fnSelectExecute);
  Add(Group, Context, u"UID", fnUIDExecute);
  Add(Group, Context, u"getid", fnGetIDExecute);
  Add(Group, Context, u"Logon2", fnLogon2Execute);
  Add(Group, Context, u"GETMAXTS", fnGETMAXTSExecute);
  Add(Group, Context, u"ExecProc", fnExecProcExecute);
  Add(Group, Context, u"multi_select", fnMulti_SelectExecute);
  Add(Group, Context, u"runsql", rpcRunSQLExecute);
}

}  // namespace vorn
