#ifndef VORN_SERVER_ERROR_MESSAGE_H_
#define VORN_SERVER_ERROR_MESSAGE_H_

#include <exception>
#include <string>

#include "protocol/text/rpc_errors.h"

namespace vorn {

// The message a failure carries, as the client will see it: the system's
// own text for RpcError and its kin, what() read as UTF-8 otherwise.
[[nodiscard]] inline std::u16string ErrorMessage(const std::exception& e) {
  if (const auto* rpc = dynamic_cast<const RpcError*>(&e)) return rpc->message();
  return Utf16FromUtf8(e.what());
}

}  // namespace vorn

#endif  // VORN_SERVER_ERROR_MESSAGE_H_
