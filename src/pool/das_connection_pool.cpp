#include "pool/das_connection_pool.h"

#include <algorithm>
#include <string>
#include <utility>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "figures/registry.h"
#include "log/log.h"

namespace vorn {
namespace {

void LogToDailyLog(std::string_view line) { WriteLog(line); }

}  // namespace

TDASConnectionPool::TDASConnectionPool(int PoolSize, int CleanupDelayMinutes,
                                       std::chrono::milliseconds call_limit)
    : TDASConnectionPool(PoolSize, CleanupDelayMinutes, std::chrono::minutes(1), LogToDailyLog,
                         call_limit) {}

TDASConnectionPool::TDASConnectionPool(int PoolSize, int CleanupDelay,
                                       std::chrono::milliseconds delay_unit, PoolLogFn log,
                                       std::chrono::milliseconds call_limit)
    : CriticalSection(std::make_shared<std::recursive_mutex>()),
      FPool(static_cast<std::size_t>(PoolSize > 0 ? PoolSize : 0)),
      modules_(FPool.size(), nullptr),
      FCleanupDelay(CleanupDelay),
      delay_unit_(delay_unit),
      log_(std::move(log)),
      call_limit_(std::max(call_limit, std::chrono::milliseconds::zero())),
      detach_limit_(call_limit_ > std::chrono::milliseconds::zero() ? call_limit_ : kCallLimit),
      cancel_grace_(std::min(detach_limit_, std::chrono::milliseconds(kCancelGrace))) {
  figures::Registry::Global().pool.max.Add(static_cast<std::int64_t>(FPool.size()));
  CleanupThread = std::thread([this] { CleanupLoop(); });
  watchdog_ = std::thread([this] { WatchLoop(); });
}

TDASConnectionPool::~TDASConnectionPool() {
  {
    std::lock_guard<std::mutex> guard(wake_mu_);
    stop_ = true;
  }
  wake_.notify_all();
  CleanupThread.join();
  watchdog_.join();
  std::vector<IConnectionPtr> slots;
  {
    std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
    slots = std::move(FPool);
    FPool.clear();
    modules_.clear();
  }
  slots.clear();  // a count reaching 0 closes its connection, outside the lock
  figures::PoolFigures& counts = figures::Registry::Global().pool;
  counts.max.Add(-static_cast<std::int64_t>(slots_count_));
  counts.in_use.Add(-lent_.exchange(0));
}

IConnectionPtr TDASConnectionPool::GetConnection(std::string_view DLLFile, std::string_view DbIP,
                                                 std::string_view DbFile,
                                                 std::string_view usernamedb,
                                                 std::string_view passworddb, int& ConnID) {
  figures::PoolFigures& counts = figures::Registry::Global().pool;
  const auto asked = std::chrono::steady_clock::now();
  IConnectionPtr result;
  TConnectionModule* chosen = nullptr;
  int slot = -1;
  bool fresh = false;
  bool check = false;
  {
    std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
    for (std::size_t i = 0; i < FPool.size(); ++i) {
      TConnectionModule* module = modules_[i];
      if (module == nullptr) {
        if (log_) log_("Create conn");
        module = new TConnectionModule(DLLFile, DbIP, DbFile, usernamedb, passworddb,
                                       CriticalSection);
        FPool[i] = IConnectionPtr(module);
        modules_[i] = module;
        fresh = true;
      } else if (module->InUse()) {
        continue;
      } else {
        check = module->NeedsCheck() || module->Connection()->ConnectionLost();
      }
      // Marked lent before the lock goes, so the slot is this call's alone
      // while it is opened or checked.
      module->SetInUse(true);
      module->SetTag(static_cast<int>(i));
      chosen = module;
      slot = static_cast<int>(i);
      result = FPool[i];
      break;
    }
  }
  if (chosen == nullptr) {
    counts.busy_refused.Add();
    return {};
  }
  Arm(*chosen);
  try {
    if (fresh) {
      // A connection the module could not open is tried once more; its
      // failure goes to the caller and the slot keeps the closed connection.
      try {
        Open(*chosen);
      } catch (const RpcError&) {
      }
      Open(*chosen);
    } else if (check) {
      Revive(*chosen);
    }
  } catch (...) {
    chosen->Disarm();
    std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
    chosen->SetInUse(false);
    if (!fresh) chosen->SetNeedsCheck(true);
    throw;
  }
  counts.wait.ObserveDuration(std::chrono::steady_clock::now() - asked);
  counts.in_use.Add(1);
  lent_.fetch_add(1, std::memory_order_relaxed);
  ConnID = slot;
  return result;
}

void TDASConnectionPool::Arm(TConnectionModule& module) {
  if (call_limit_ == std::chrono::milliseconds::zero()) {
    module.Arm(IConnection::Clock::time_point::max(), cancel_grace_);
    return;
  }
  module.Arm(IConnection::Clock::now() + call_limit_, cancel_grace_);
}

void TDASConnectionPool::ArmDetach(TConnectionModule& module) {
  module.Arm(IConnection::Clock::now() + detach_limit_, cancel_grace_);
}

void TDASConnectionPool::Revive(TConnectionModule& module) {
  db::TDbConnection* conn = module.Connection();
  const bool lost = conn->ConnectionLost();
  // A connection the clean-up closed reopens by itself at its next statement.
  if (!lost && (!conn->Connected() || conn->Ping())) {
    module.SetNeedsCheck(false);
    return;
  }
  // While every attempt fails the same way, the log said why already.
  const bool failing = open_failures_.Failing();
  if (log_ && !failing) log_("Reconnect conn");
  figures::Registry::Global().pool.reconnects.Add();
  conn->Disconnect();
  Open(module);
  if (log_ && failing) log_("Reconnect conn");
  module.SetNeedsCheck(false);
}

void TDASConnectionPool::Open(TConnectionModule& module) {
  try {
    module.Connection()->Connect();
  } catch (const RpcError& e) {
    open_failures_.Failed(e.what());
    throw;
  }
  open_failures_.Opened();
}

void TDASConnectionPool::LeaveConnection(int ConnID) {
  // The watch ends before the slot is free, so that no cancel reaches the
  // next borrower; it may wait on a cancel under way, so not under the lock.
  // Modules stay in their slots until the pool goes, so plain pointers do.
  std::vector<TConnectionModule*> leaving;
  {
    std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
    for (TConnectionModule* module : modules_) {
      if (module != nullptr && module->Tag() == ConnID) leaving.push_back(module);
    }
  }
  if (leaving.empty()) return;
  bool reached = true;  // the lend's work reached the database
  for (TConnectionModule* module : leaving) {
    module->Disarm();
    // A connection lent closed opens at its first statement, out of the
    // pool's sight; how that went is told here.
    const db::TDbConnection& conn = *module->Connection();
    if (conn.Connected()) {
      open_failures_.Opened();
    } else if (!conn.LastConnectError().empty()) {
      open_failures_.Failed(conn.LastConnectError());
      reached = false;
    }
  }

  std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
  bool lost = false;
  std::int64_t left = 0;
  for (TConnectionModule* module : leaving) {
    if (module->InUse()) ++left;
    module->SetInUse(false);
    lost = lost || module->Connection()->ConnectionLost();
  }
  figures::Registry& registry = figures::Registry::Global();
  registry.pool.in_use.Add(-left);
  lent_.fetch_sub(left, std::memory_order_relaxed);
  if (!lost) {
    // A call that could not even open its connection says nothing of the
    // database's health: the probe is left to ask.
    if (reached) registry.health.DatabaseTouched();
    return;
  }
  // When one attachment is gone the server may have dropped the others too:
  // each is checked before it is lent again.
  for (TConnectionModule* module : modules_) {
    if (module != nullptr) module->SetNeedsCheck(true);
  }
}

IConnectionPtr TDASConnectionPool::Slot(int index) const {
  std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
  if (index < 0 || static_cast<std::size_t>(index) >= FPool.size()) return {};
  return FPool[static_cast<std::size_t>(index)];
}

void TDASConnectionPool::CleanupLoop() {
  std::unique_lock<std::mutex> lock(wake_mu_);
  for (;;) {
    const auto delay = delay_unit_ * std::max(FCleanupDelay, 1);
    if (wake_.wait_for(lock, delay, [this] { return stop_; })) return;
    lock.unlock();
    CleanupPass();
    lock.lock();
  }
}

void TDASConnectionPool::CleanupPass() {
  // Idle connections are taken as if lent, then closed outside the lock:
  // a detach waits on the server.
  std::vector<TConnectionModule*> idle;
  {
    std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
    const auto now = IConnection::Clock::now();
    for (TConnectionModule* module : modules_) {
      if (module == nullptr) continue;
      // Whole units since the last use, strictly more than the delay.
      const auto idle_units = (now - module->LastAccess()) / delay_unit_;
      if (module->RefCount() == 1 && idle_units > FCleanupDelay && !module->InUse() &&
          module->Connection()->Connected()) {
        module->SetInUse(true);
        idle.push_back(module);
      }
    }
  }
  for (TConnectionModule* module : idle) {
    ArmDetach(*module);
    module->Connection()->Disconnect();
    module->Disarm();
  }
  std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
  for (TConnectionModule* module : idle) module->SetInUse(false);
}

void TDASConnectionPool::WatchLoop() {
  const auto tick = std::clamp<std::chrono::milliseconds>(detach_limit_ / 4, std::chrono::milliseconds(10),
                                                          std::chrono::seconds(1));
  std::unique_lock<std::mutex> lock(wake_mu_);
  for (;;) {
    if (wake_.wait_for(lock, tick, [this] { return stop_; })) return;
    lock.unlock();
    // Modules stay in their slots until the pool goes, after this thread.
    std::vector<TConnectionModule*> lent;
    {
      std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
      for (TConnectionModule* module : modules_) {
        if (module != nullptr && module->InUse()) lent.push_back(module);
      }
    }
    const auto now = IConnection::Clock::now();
    for (TConnectionModule* module : lent) {
      if (module->CancelIfOverdue(now)) {
        figures::Registry::Global().pool.cancelled.Add();
        if (log_) log_("Cancel conn " + std::to_string(module->Tag()) + ": call limit passed");
      }
    }
    lock.lock();
  }
}

}  // namespace vorn
