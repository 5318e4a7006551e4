#ifndef VORN_SERVER_BORROWED_CONNECTION_H_
#define VORN_SERVER_BORROWED_CONNECTION_H_

#include <string_view>

#include "db/db_connection.h"
#include "pool/iconnection.h"
#include "server/remote_function_context.h"

namespace vorn {

// The error a call fails with when the pool has no free connection.
inline constexpr std::u16string_view kNoFreeConnectionMessage =
    u"Máy chủ bận: không còn kết nối cơ sở dữ liệu trống.";

// A pooled connection borrowed for one remote call. The constructor borrows
// (a call that gets none fails and gives nothing back); the destructor gives
// the connection back and drops the reference, on every path. Database
// objects attached to it must be destroyed first, so declare the guard
// before them. Owned by one call; no locks.
class TBorrowedConnection {
 public:
  // Throws RpcError(kNoFreeConnectionMessage) when every slot is lent, and
  // the database error when a new connection cannot be opened. `context`
  // must outlive the guard.
  explicit TBorrowedConnection(TRemoteFunctionContext& context);
  ~TBorrowedConnection();
  TBorrowedConnection(const TBorrowedConnection&) = delete;
  TBorrowedConnection& operator=(const TBorrowedConnection&) = delete;

  // The borrowed database connection.
  [[nodiscard]] db::TDbConnection& Connection() const { return *connection_->Connection(); }
  [[nodiscard]] int ConnID() const { return conn_id_; }

 private:
  TRemoteFunctionContext& context_;
  IConnectionPtr connection_;
  int conn_id_ = -1;
};

}  // namespace vorn

#endif  // VORN_SERVER_BORROWED_CONNECTION_H_
