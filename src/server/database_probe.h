#ifndef VORN_SERVER_DATABASE_PROBE_H_
#define VORN_SERVER_DATABASE_PROBE_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "figures/registry.h"
#include "server/remote_function_context.h"

namespace vorn {

// Tells the figures' health whether the database answers, every few
// seconds on a thread of its own: a call that touched the database recently
// is answer enough; otherwise it borrows a free pool slot and runs a trivial
// query. It never waits for a slot: with every slot lent it reports the pool
// busy. Thread-safe; stops (and joins) on destruction.
class TDatabaseProbe {
 public:
  static constexpr std::chrono::seconds kInterval{2};
  // A call's database work this recent spares the probe its own query.
  static constexpr std::chrono::seconds kRecent{5};

  // Starts probing at once. `context` and `registry` outlive the probe.
  TDatabaseProbe(TRemoteFunctionContext& context, figures::Registry& registry,
                 std::chrono::milliseconds interval = kInterval);
  ~TDatabaseProbe();
  TDatabaseProbe(const TDatabaseProbe&) = delete;
  TDatabaseProbe& operator=(const TDatabaseProbe&) = delete;

  // One probe on the calling thread; leaves its verdict in the health.
  static void ProbeOnce(TRemoteFunctionContext& context, figures::Registry& registry);

 private:
  void Loop();

  TRemoteFunctionContext& context_;
  figures::Registry& registry_;
  const std::chrono::milliseconds interval_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;  // Guarded by mu_
  std::thread thread_;
};

}  // namespace vorn

#endif  // VORN_SERVER_DATABASE_PROBE_H_
