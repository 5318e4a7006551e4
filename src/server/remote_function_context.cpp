/*
 * Serves GetConn and LeaveConnection from whichever pool SetPool last stored; the acquire loads
 * pair with SetPool's release store, so a pool that is seen is also fully set up.
 */
#include "server/remote_function_context.h"

#include <utility>

#include "pool/das_connection_pool.h"
#include "protocol/text/rpc_errors.h"

namespace vorn {

TPooledFunctionContext::TPooledFunctionContext(TDbLocation location,
                                               std::vector<std::u16string> valid_users)
    : location_(std::move(location)), valid_users_(std::move(valid_users)) {}

IConnectionPtr TPooledFunctionContext::GetConn(int& ConnID) {
  TDASConnectionPool* pool = pool_.load(std::memory_order_acquire);
  // Without a pool GetConn throws an RpcError, while LeaveConnection below quietly does nothing.
  if (pool == nullptr) {
    throw RpcError(u"Máy chủ chưa sẵn sàng: chưa mở kết nối cơ sở dữ liệu.");
  }
  return pool->GetConnection(location_.DLLFile, location_.DbIP, location_.DbFile,
                             location_.usernamedb, location_.passworddb, ConnID);
}

void TPooledFunctionContext::LeaveConnection(int ConnID) {
  if (TDASConnectionPool* pool = pool_.load(std::memory_order_acquire)) pool->LeaveConnection(ConnID);
}

}  // namespace vorn
