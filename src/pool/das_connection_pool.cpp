#include "pool/das_connection_pool.h"

#include <algorithm>
#include <string>
#include <utility>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "log/log.h"

namespace vorn {
namespace {

void LogToDailyLog(std::string_view line) { WriteLog(line); }

}  // namespace

TDASConnectionPool::TDASConnectionPool(int PoolSize, int CleanupDelayMinutes)
    : TDASConnectionPool(PoolSize, CleanupDelayMinutes, std::chrono::minutes(1), LogToDailyLog) {}

TDASConnectionPool::TDASConnectionPool(int PoolSize, int CleanupDelay,
                                       std::chrono::milliseconds delay_unit, PoolLogFn log)
    : CriticalSection(std::make_shared<std::recursive_mutex>()),
      FPool(static_cast<std::size_t>(PoolSize > 0 ? PoolSize : 0)),
      modules_(FPool.size(), nullptr),
      FCleanupDelay(CleanupDelay),
      delay_unit_(delay_unit),
      log_(std::move(log)) {
  CleanupThread = std::thread([this] { CleanupLoop(); });
}

TDASConnectionPool::~TDASConnectionPool() {
  {
    std::lock_guard<std::mutex> guard(wake_mu_);
    stop_ = true;
  }
  wake_.notify_all();
  CleanupThread.join();
  std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
  for (IConnectionPtr& slot : FPool) slot.reset();  // a count reaching 0 closes its connection
  FPool.clear();
  modules_.clear();
}

IConnectionPtr TDASConnectionPool::GetConnection(std::string_view DLLFile, std::string_view DbIP,
                                                 std::string_view DbFile,
                                                 std::string_view usernamedb,
                                                 std::string_view passworddb, int& ConnID) {
  IConnectionPtr result;
  TConnectionModule* chosen = nullptr;
  int slot = -1;
  bool check = false;
  {
    std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
    for (std::size_t i = 0; i < FPool.size(); ++i) {
      if (!FPool[i]) {
        if (log_) log_("Create conn");
        auto* module = new TConnectionModule(DLLFile, DbIP, DbFile, usernamedb, passworddb,
                                             CriticalSection, log_);
        FPool[i] = IConnectionPtr(module);
        modules_[i] = module;
        // A connection the module could not open is tried once more; its
        // failure goes to the caller and the slot keeps the closed connection.
        module->Connection()->Connect();
        module->SetInUse(true);
        module->SetTag(static_cast<int>(i));
        ConnID = static_cast<int>(i);
        return FPool[i];
      }
      TConnectionModule* module = modules_[i];
      if (!module->InUse()) {
        module->SetInUse(true);
        module->SetTag(static_cast<int>(i));
        check = module->NeedsCheck() || module->Connection()->ConnectionLost();
        chosen = module;
        slot = static_cast<int>(i);
        result = FPool[i];
        break;
      }
    }
  }
  if (chosen == nullptr) return {};
  if (check) {
    try {
      Revive(*chosen);
    } catch (...) {
      std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
      chosen->SetInUse(false);
      chosen->SetNeedsCheck(true);
      throw;
    }
  }
  ConnID = slot;
  return result;
}

void TDASConnectionPool::Revive(TConnectionModule& module) {
  db::TDbConnection* conn = module.Connection();
  const bool lost = conn->ConnectionLost();
  // A connection the clean-up closed reopens by itself at its next statement.
  if (!lost && (!conn->Connected() || conn->Ping())) {
    module.SetNeedsCheck(false);
    return;
  }
  if (log_) log_("Reconnect conn");
  conn->Disconnect();
  try {
    conn->Connect();
  } catch (const RpcError& e) {
    if (log_) log_(std::string("Error:") + e.what());
    throw;
  }
  module.SetNeedsCheck(false);
}

void TDASConnectionPool::LeaveConnection(int ConnID) {
  std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
  bool lost = false;
  for (TConnectionModule* module : modules_) {
    if (module == nullptr || module->Tag() != ConnID) continue;
    module->SetInUse(false);
    lost = lost || module->Connection()->ConnectionLost();
  }
  if (!lost) return;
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
  std::lock_guard<std::recursive_mutex> guard(*CriticalSection);
  const auto now = IConnection::Clock::now();
  for (TConnectionModule* module : modules_) {
    if (module == nullptr) continue;
    // Whole units since the last use, strictly more than the delay.
    const auto idle_units = (now - module->LastAccess()) / delay_unit_;
    if (module->RefCount() == 1 && idle_units > FCleanupDelay && !module->InUse()) {
      module->Connection()->Disconnect();
    }
  }
}

}  // namespace vorn
