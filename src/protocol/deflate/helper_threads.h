#ifndef VORN_PROTOCOL_DEFLATE_HELPER_THREADS_H_
#define VORN_PROTOCOL_DEFLATE_HELPER_THREADS_H_

#include <cstddef>
#include <functional>

// A small process-wide set of helper threads for work that a caller splits
// into pieces and also works on itself (the pieces of one large deflate).
// Callers never wait for a helper to become free: a posted task is only an
// offer of help, and the caller must finish every piece nobody has claimed.
// Thread-safe.
namespace vorn {

class HelperThreads {
 public:
  HelperThreads() = delete;

  // How many helpers there are: one fewer than the hardware threads, at
  // least one. Fixed for the life of the process.
  [[nodiscard]] static std::size_t Count();

  // Queues `task` to be run once by each of up to `copies` helpers, in
  // order with tasks posted before it. The helpers start on first use and
  // are stopped and joined when the process exits (after main returns);
  // from then on, or when no helper could be started, nothing is queued and
  // false is returned. `task` must stay harmless to run late: a helper may
  // reach it after the caller has finished on its own.
  static bool Post(const std::function<void()>& task, std::size_t copies);
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_DEFLATE_HELPER_THREADS_H_
