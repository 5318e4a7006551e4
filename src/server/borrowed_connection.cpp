/*
 * Borrows a pooled connection through the call context on construction and returns its slot by ID
 * on destruction.
 */
#include "server/borrowed_connection.h"

#include "protocol/text/rpc_errors.h"

namespace vorn {

TBorrowedConnection::TBorrowedConnection(TRemoteFunctionContext& context) : context_(context) {
  connection_ = context_.GetConn(conn_id_);
  if (!connection_) throw RpcError(std::u16string(kNoFreeConnectionMessage));
}

TBorrowedConnection::~TBorrowedConnection() {
  context_.LeaveConnection(conn_id_);
  connection_.reset();
}

}  // namespace vorn
