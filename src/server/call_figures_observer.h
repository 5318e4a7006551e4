#ifndef VORN_SERVER_CALL_FIGURES_OBSERVER_H_
#define VORN_SERVER_CALL_FIGURES_OBSERVER_H_

#include "figures/registry.h"
#include "protocol/server/call_observer.h"

namespace vorn {

// Counts every remote call into the figures: per function its calls, errors
// and time, the calls in flight and the slowest calls; and lends the
// registry what the protocol keeps itself (sessions, compression). One per
// data module. Thread-safe; no lock on a call's path.
class TCallFiguresObserver final : public TRpcCallObserver {
 public:
  explicit TCallFiguresObserver(figures::Registry& registry);

  [[nodiscard]] std::size_t CallStarted() override;
  void CallEnded(std::size_t token, const TRpcCommandInfo& info, std::u16string_view function_name,
                 std::chrono::nanoseconds duration, const std::u16string* error) override;

 private:
  figures::Registry& registry_;
  figures::Registry::Source source_;
};

}  // namespace vorn

#endif  // VORN_SERVER_CALL_FIGURES_OBSERVER_H_
