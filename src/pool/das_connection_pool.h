#ifndef VORN_POOL_DAS_CONNECTION_POOL_H_
#define VORN_POOL_DAS_CONNECTION_POOL_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "pool/connection_module.h"
#include "pool/iconnection.h"
#include "pool/open_failure_log.h"

namespace vorn {

// The process's Firebird connections: a fixed number of slots, filled from
// slot 0 upwards as calls need connections, each lent to one call at a time
// and given back with LeaveConnection. A clean-up thread closes connections
// idle for longer than the clean-up delay; the next statement reopens them.
// A connection that met a lost-connection error (server gone, attachment
// killed) is reopened before it is lent again, and every other idle
// connection is checked with a ping at its next lend.
//
// No lend lasts for ever: a watchdog interrupts the statement of a lend
// still running after the call limit, and closes the connection's channel
// when that has not ended it `kCancelGrace` later; the call then fails with
// Firebird's message and the connection is opened afresh at its next lend.
// Opening a connection is bounded by TDbConnection::kConnectTimeoutSeconds.
// Nothing calls into the client library while holding the pool lock.
//
// Thread-safe: one lock guards the slots and every connection's count, flag
// and time.
class TDASConnectionPool {
 public:
  // How long one lend (all the database work of one call) may run before
  // its statement is interrupted by default (a call limit of 0 lets a lend
  // run as long as its work does), and how long after that its channel is
  // closed.
  static constexpr std::chrono::milliseconds kCallLimit{std::chrono::seconds(120)};
  static constexpr std::chrono::milliseconds kCancelGrace{std::chrono::seconds(10)};

  // The server's pool: `CleanupDelayMinutes` minutes between clean-ups, log
  // lines to the daily log.
  TDASConnectionPool(int PoolSize, int CleanupDelayMinutes,
                     std::chrono::milliseconds call_limit = kCallLimit);
  // The same with the clean-up's time unit, the log sink and the call limit
  // chosen by the caller (tests use milliseconds and a capturing sink); the
  // grace before a channel is closed is the call limit's, at most
  // kCancelGrace.
  TDASConnectionPool(int PoolSize, int CleanupDelay, std::chrono::milliseconds delay_unit,
                     PoolLogFn log, std::chrono::milliseconds call_limit = kCallLimit);
  // Stops the clean-up thread and drops the pool's reference to every
  // connection. A connection still borrowed lives on until its borrower
  // lets go of it.
  ~TDASConnectionPool();
  TDASConnectionPool(const TDASConnectionPool&) = delete;
  TDASConnectionPool& operator=(const TDASConnectionPool&) = delete;

  // Lends the lowest free connection, creating one in the first empty slot
  // when every existing one is lent ("Create conn" log line). Returns no
  // connection, and leaves ConnID untouched, when every slot is lent.
  // Throws EDbError when a new or broken connection cannot be opened. The
  // lend's call limit starts here.
  // `DLLFile` is the client library, `DbIP` the server address (empty:
  // embedded engine); the password is never logged.
  [[nodiscard]] IConnectionPtr GetConnection(std::string_view DLLFile, std::string_view DbIP,
                                             std::string_view DbFile, std::string_view usernamedb,
                                             std::string_view passworddb, int& ConnID);
  // Gives back the connection of slot ConnID; unknown numbers do nothing.
  void LeaveConnection(int ConnID);

  [[nodiscard]] int PoolSize() const { return static_cast<int>(FPool.size()); }
  // The connection in slot `index` (no connection for an empty slot).
  [[nodiscard]] IConnectionPtr Slot(int index) const;

 private:
  void CleanupLoop();
  void CleanupPass();
  void WatchLoop();
  // Starts the watch over a lend (without the pool lock).
  void Arm(TConnectionModule& module);
  // Starts the watch over the clean-up's detach: bounded even when calls
  // are not.
  void ArmDetach(TConnectionModule& module);
  // Pings or reopens a connection flagged for checking; runs outside the
  // lock on a connection already marked in use.
  void Revive(TConnectionModule& module);
  // Opens the module's connection; a failure is told to open_failures_ and
  // raised. Outside the lock: an attach may take seconds.
  void Open(TConnectionModule& module);

  const std::shared_ptr<std::recursive_mutex> CriticalSection;
  std::vector<IConnectionPtr> FPool;           // Guarded by *CriticalSection
  std::vector<TConnectionModule*> modules_;    // Guarded by *CriticalSection; FPool's objects
  const int FCleanupDelay;
  const std::chrono::milliseconds delay_unit_;
  const PoolLogFn log_;
  OpenFailureLog open_failures_{log_};
  const std::chrono::milliseconds call_limit_;   // 0: none
  const std::chrono::milliseconds detach_limit_;  // the call limit, or kCallLimit when there is none
  const std::chrono::milliseconds cancel_grace_;

  // For the figures: the slots this pool added to the process's count, and
  // its lends not yet given back.
  const std::size_t slots_count_ = FPool.size();
  std::atomic<std::int64_t> lent_{0};

  std::mutex wake_mu_;
  std::condition_variable wake_;
  bool stop_ = false;  // Guarded by wake_mu_
  std::thread CleanupThread;
  std::thread watchdog_;
};

}  // namespace vorn

#endif  // VORN_POOL_DAS_CONNECTION_POOL_H_
