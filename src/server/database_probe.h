#ifndef VORN_SERVER_DATABASE_PROBE_H_
#define VORN_SERVER_DATABASE_PROBE_H_

#include <chrono>

#include "figures/registry.h"
#include "server/remote_function_context.h"

namespace vorn {

// Tells the figures' health whether the database answers, when asked every
// kInterval (on the data module's periodic jobs): a call that touched the
// database recently is answer enough; otherwise it borrows a free pool slot
// and runs a trivial query. It never waits for a slot: with every slot lent
// it reports the pool busy. Thread-safe.
class TDatabaseProbe {
 public:
  static constexpr std::chrono::seconds kInterval{2};
  // A call's database work this recent spares the probe its own query.
  static constexpr std::chrono::seconds kRecent{5};

  TDatabaseProbe() = delete;

  // One probe on the calling thread; leaves its verdict in the health.
  static void ProbeOnce(TRemoteFunctionContext& context, figures::Registry& registry);
};

}  // namespace vorn

#endif  // VORN_SERVER_DATABASE_PROBE_H_
