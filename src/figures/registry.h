#ifndef VORN_FIGURES_REGISTRY_H_
#define VORN_FIGURES_REGISTRY_H_

#include <array>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "figures/call_figures.h"
#include "figures/counter.h"
#include "figures/health.h"
#include "figures/histogram.h"
#include "figures/slow_calls.h"
#include "figures/snapshot.h"

namespace vorn::figures {

// The client port's HTTP traffic.
struct HttpFigures {
  std::array<StripedCounter, 5> requests_by_class;  // index: status / 100 - 1
  StripedCounter received_bytes;
  StripedCounter sent_bytes;
  Counter connections_accepted;
  Gauge connections_open;

  void CountStatus(int status) {
    if (status >= 100 && status < 600) requests_by_class[static_cast<std::size_t>(status / 100 - 1)].Add();
  }
};

struct PoolFigures {
  Gauge max;
  Gauge in_use;
  Counter busy_refused;  // every slot lent: "Máy chủ bận"
  Counter reconnects;
  Counter cancelled;     // by the call limit
  Histogram wait{kPoolWaitBounds};
};

struct GetidFigures {
  Histogram group_size{kGroupSizeBounds};  // one observation per commit group
  Histogram commit{kLatencyBounds};
};

struct LogFigures {
  Counter lines;
  Counter write_failures;
};

// The live figures of the process: one registry that every layer updates
// and every view reads through Take(). Figures live in memory only and start
// at zero with the process. Updates are relaxed atomics (no lock on the
// request path); Take() and the sources take a lock of their own.
class Registry {
 public:
  // Fills what other layers keep themselves (sessions, compression) into a
  // snapshot being taken.
  using Fill = std::function<void(Snapshot&)>;

  // Keeps a source registered for its life. Move-only.
  class Source {
   public:
    Source() = default;
    Source(Source&& other) noexcept;
    Source& operator=(Source&& other) noexcept;
    ~Source();

   private:
    friend class Registry;
    Source(Registry* registry, std::list<Fill>::iterator it) : registry_(registry), it_(it) {}
    void Reset();
    Registry* registry_ = nullptr;
    std::list<Fill>::iterator it_;
  };

  // The process's registry.
  [[nodiscard]] static Registry& Global();

  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  [[nodiscard]] Source AddSource(Fill fill);
  // Every figure now, the process's included.
  [[nodiscard]] Snapshot Take() const;

  void SetVersion(std::string version);

  HttpFigures http;
  std::array<FunctionFigures, kFunctionNames.size()> functions;
  CallsInFlight in_flight;
  SlowCalls slow_calls;
  PoolFigures pool;
  GetidFigures getid;
  LogFigures log;
  Health health;

 private:
  mutable std::mutex mu_;
  std::list<Fill> sources_;  // Guarded by mu_
  std::string version_;      // Guarded by mu_
};

}  // namespace vorn::figures

#endif  // VORN_FIGURES_REGISTRY_H_
