#ifndef VORN_PROTOCOL_TEXT_EXCEPTION_COPY_H_
#define VORN_PROTOCOL_TEXT_EXCEPTION_COPY_H_

#include <functional>

namespace vorn {

// Within a handler: returns a function that throws a copy of the exception
// being handled, with the same message and family (RpcError, logic_error,
// bad_alloc, any other std::exception as runtime_error). For handing a
// failure to another thread: the caught object itself stays on the thread
// that caught it, since as an exception_ptr its life would hang on a
// reference count inside the C++ runtime that no lock of ours orders.
[[nodiscard]] std::function<void()> CopyOfCurrentException();

}  // namespace vorn

#endif  // VORN_PROTOCOL_TEXT_EXCEPTION_COPY_H_
