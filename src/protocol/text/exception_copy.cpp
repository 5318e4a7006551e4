/*
 * Rethrows the exception being handled and sorts it by catch clause into a function that throws a
 * new object of that family, keeping only the message. Outside a handler the bare throw calls
 * std::terminate.
 */
#include "protocol/text/exception_copy.h"

#include <new>
#include <stdexcept>
#include <string>

#include "protocol/text/rpc_errors.h"

namespace vorn {

std::function<void()> CopyOfCurrentException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return [] { throw std::bad_alloc(); };
  } catch (const RpcError& e) {
    // Subclasses such as EConvertError come back as plain RpcError.
    return [message = e.message()] { throw RpcError(message); };
  } catch (const std::logic_error& e) {
    return [message = std::string(e.what())] { throw std::logic_error(message); };
  } catch (const std::exception& e) {
    return [message = std::string(e.what())] { throw std::runtime_error(message); };
  } catch (...) {
    return [] { throw std::runtime_error("unknown exception"); };
  }
}

}  // namespace vorn
