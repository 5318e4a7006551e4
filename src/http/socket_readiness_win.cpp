#include "http/socket_readiness.h"

namespace vorn::http {

// Windows completes a read when data comes instead of trying it first, and
// its sockets stay with the loop's completion port.
std::unique_ptr<SocketReadiness> SocketReadiness::Make(boost::asio::io_context&) { return nullptr; }

}  // namespace vorn::http
