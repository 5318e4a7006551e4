#ifndef VORN_PROTOCOL_SERVER_CALL_OBSERVER_H_
#define VORN_PROTOCOL_SERVER_CALL_OBSERVER_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/server/rpc_function.h"

namespace vorn {

// Told about every call a function group runs, so that a layer above can
// keep figures without the protocol knowing them. Called on the request's
// thread, around the handler; implementations must be cheap and
// thread-safe.
class TRpcCallObserver {
 public:
  virtual ~TRpcCallObserver() = default;
  // A call starts; what this returns is handed back to CallEnded.
  [[nodiscard]] virtual std::size_t CallStarted() = 0;
  // The call of `function_name` ended after `duration`; `error` is its
  // failure's message, nullptr when it succeeded.
  virtual void CallEnded(std::size_t token, const TRpcCommandInfo& info, std::u16string_view function_name,
                         std::chrono::nanoseconds duration, const std::u16string* error) = 0;
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_SERVER_CALL_OBSERVER_H_
