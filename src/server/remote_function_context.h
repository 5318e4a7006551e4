#ifndef VORN_SERVER_REMOTE_FUNCTION_CONTEXT_H_
#define VORN_SERVER_REMOTE_FUNCTION_CONTEXT_H_

#include <atomic>
#include <string>
#include <vector>

#include "pool/iconnection.h"

namespace vorn {

class TDASConnectionPool;

// What the remote functions need from the data module: borrowing a pooled
// database connection for one call and giving it back, and the user names
// "Logon" accepts. Implementations must be thread-safe: every worker thread
// calls them at once.
class TRemoteFunctionContext {
 public:
  virtual ~TRemoteFunctionContext() = default;

  // Lends a connection for the current call and sets `ConnID` to its slot.
  // Returns no connection (and leaves `ConnID` untouched) when every slot is
  // lent; throws the database error when a new connection cannot be opened.
  [[nodiscard]] virtual IConnectionPtr GetConn(int& ConnID) = 0;
  // Gives back the connection of slot `ConnID`.
  virtual void LeaveConnection(int ConnID) = 0;
  // The user names "Logon" accepts; read-only while serving.
  [[nodiscard]] virtual const std::vector<std::u16string>& ValidUsers() const = 0;
};

// Where the pooled connections attach: the client library to load, the
// server (empty: the embedded engine opens the file), the database file and
// the account. The password is never logged or shown.
struct TDbLocation {
  std::string DLLFile;
  std::string DbIP;
  std::string DbFile;
  std::string usernamedb;
  std::string passworddb;
};

// The data module's GetConn over the process's pool. The pool is attached
// with SetPool after it was created in Start and detached (nullptr) in Stop
// once no call can run any more; GetConn without a pool fails with a clear
// error. Thread-safe.
class TPooledFunctionContext final : public TRemoteFunctionContext {
 public:
  // `location` and `valid_users` are copied; they do not change afterwards.
  explicit TPooledFunctionContext(TDbLocation location,
                                  std::vector<std::u16string> valid_users = {});

  // `pool` must stay alive until it is detached again.
  void SetPool(TDASConnectionPool* pool) { pool_.store(pool, std::memory_order_release); }

  [[nodiscard]] IConnectionPtr GetConn(int& ConnID) override;
  void LeaveConnection(int ConnID) override;
  [[nodiscard]] const std::vector<std::u16string>& ValidUsers() const override {
    return valid_users_;
  }

 private:
  const TDbLocation location_;
  const std::vector<std::u16string> valid_users_;
  std::atomic<TDASConnectionPool*> pool_{nullptr};
};

}  // namespace vorn

#endif  // VORN_SERVER_REMOTE_FUNCTION_CONTEXT_H_
