#ifndef VORN_POOL_CONNECTION_MODULE_H_
#define VORN_POOL_CONNECTION_MODULE_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "db/db_connection.h"
#include "pool/iconnection.h"

namespace vorn {

// Where the pool writes its log lines (UTF-8).
using PoolLogFn = std::function<void(std::string_view line)>;

// One pooled connection: a Firebird connection (UTF8, dialect 3) with its
// slot number, lent flag and reference count, all under the pool's lock,
// and the deadline of its current lend under a lock of its own. Freed when
// its count drops to 0. Thread-safe.
class TConnectionModule final : public IConnection {
 public:
  // Creates and configures the connection without opening it. `DLLFile` is
  // the client library to load, `DBIP` the server address (empty: embedded
  // engine). `lock` is the pool's lock, shared so that it outlives the pool
  // while borrowers still hold references.
  TConnectionModule(std::string_view DLLFile, std::string_view DBIP, std::string_view DbFile,
                    std::string_view UserNameDB, std::string_view PasswordDB,
                    std::shared_ptr<std::recursive_mutex> lock);

  int AddRef() override;
  int Release() override;
  [[nodiscard]] db::TDbConnection* Connection() const override;
  [[nodiscard]] int Tag() const override;
  void SetConnection(std::unique_ptr<db::TDbConnection> connection) override;
  [[nodiscard]] int RefCount() const override;
  [[nodiscard]] Clock::time_point LastAccess() const override;
  [[nodiscard]] bool InUse() const override;
  void SetInUse(bool value) override;
  void SetTag(int value) override;

  // Whether the connection must be checked before it is lent again: it met
  // a lost-connection error, or another connection of the pool did. Guarded
  // by the pool lock.
  [[nodiscard]] bool NeedsCheck() const;
  void SetNeedsCheck(bool value);

  // The watch over one lend: Arm when the connection is lent, Disarm before
  // it is given back. A lend still running at its deadline is interrupted;
  // one still running `grace` later has its channel closed (and again each
  // `grace` after). Called without the pool lock, since a cancel calls into
  // the client library.
  void Arm(Clock::time_point deadline, Clock::duration grace);
  void Disarm();
  // Cancels the lend's work when its deadline has passed; true when it did.
  bool CancelIfOverdue(Clock::time_point now);

 private:
  ~TConnectionModule() override;

  std::shared_ptr<std::recursive_mutex> lock_;
  std::unique_ptr<db::TDbConnection> fConn;  // Guarded by *lock_ (the pointer, not its use)
  bool FInUse = false;                       // Guarded by *lock_
  int FTag = 0;                              // Guarded by *lock_
  int FRefCount = 0;                         // Guarded by *lock_
  Clock::time_point FLastAccess{};           // Guarded by *lock_
  bool needs_check_ = false;                 // Guarded by *lock_

  std::mutex watch_mu_;
  bool armed_ = false;                  // Guarded by watch_mu_
  Clock::time_point deadline_{};        // Guarded by watch_mu_
  Clock::duration grace_{};             // Guarded by watch_mu_
  bool interrupted_ = false;            // Guarded by watch_mu_
};

}  // namespace vorn

#endif  // VORN_POOL_CONNECTION_MODULE_H_
